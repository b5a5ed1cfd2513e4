#pragma once

#include <string>
#include <vector>

namespace lumenveil::testing {

// Where a compositor of the tests runs: this machine, or a Debian root made by
// scripts/debian-root (a newer GNOME, KWin or sway than this machine's). Inside a root the
// compositor sees this machine's /tmp and the project's trees at their own paths, so sockets,
// logs and files handed over by path mean the same on both sides; the program and the tests'
// tools run on this machine.
class DebianRoot {
public:
    // This machine itself.
    DebianRoot() = default;
    // The root of that name, under $LUMENVEIL_ROOTS or the default place.
    static DebianRoot named(const std::string& name);

    bool isHost() const { return name_.empty(); }
    // "" for this machine.
    const std::string& name() const { return name_; }
    // Empty when the root is made and can be entered.
    std::string whyNotReady() const;
    // The command as it runs inside the root (as it is, on this machine).
    std::vector<std::string> command(const std::vector<std::string>& arguments) const;
    // A path of the root's as this machine sees it.
    std::string file(const std::string& path) const { return directory_ + path; }

private:
    std::string name_;
    std::string directory_;
};

} // namespace lumenveil::testing
