/*
 * Answers the system version and the window corner radius from values a test sets; the radius is
 * absent until one is assigned.
 */
#pragma once

#include "platform/SystemVersion.h"

namespace lumenveil {

class FakeSystemVersion final : public SystemVersion {
public:
    explicit FakeSystemVersion(int major = 15)
        : major_(major) {}
    int majorVersion() const override { return major_; }
    void setMajorVersion(int major) { major_ = major; }
    std::optional<double> windowCornerRadius() const override { return cornerRadius; }

    std::optional<double> cornerRadius;

private:
    int major_;
};

} // namespace lumenveil
