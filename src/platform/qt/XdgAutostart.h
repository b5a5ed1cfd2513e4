#pragma once

#include "platform/LoginItem.h"

#include <filesystem>
#include <string>

namespace lumenveil {

// The login item as an XDG autostart entry, $XDG_CONFIG_HOME/autostart/lumenveil.desktop,
// which every freedesktop session starts at login. Written atomically; removed when off.
class XdgAutostart final : public LoginItem {
public:
    // The entry starts this program.
    XdgAutostart(std::filesystem::path entry, std::string program);
    // The user's autostart folder and the running program.
    static XdgAutostart forCurrentUser();

    bool isEnabled() override;
    bool setEnabled(bool enabled) override;
    std::string location() const override { return entry_.string(); }

    // The program as an Exec key's value: quoted, with the characters the desktop entry
    // format reserves escaped.
    static std::string execValue(const std::string& program);

private:
    std::filesystem::path entry_;
    std::string program_;
};

} // namespace lumenveil
