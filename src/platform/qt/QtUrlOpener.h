#pragma once

#include "platform/UrlOpener.h"

namespace lumenveil {

// Hands web addresses to the desktop's browser through Qt. Only http and https addresses are
// passed on: the addresses are configuration, and nothing else should be launched.
class QtUrlOpener final : public UrlOpener {
public:
    bool openURL(const std::string& url) override;
};

} // namespace lumenveil
