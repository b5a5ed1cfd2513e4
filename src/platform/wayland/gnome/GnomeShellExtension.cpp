#include "platform/wayland/gnome/GnomeShellExtension.h"

#include <charconv>

namespace lumenveil::gnome {
namespace {

// The build names these (the project's CMakeLists.txt) for this file alone.
constexpr int kOldest = LUMENVEIL_SHELL_OLDEST;
constexpr int kModulesFrom = LUMENVEIL_SHELL_MODULES_FROM;
constexpr int kNewest = LUMENVEIL_SHELL_NEWEST;
constexpr const char* kModulesUuid = LUMENVEIL_SHELL_UUID;
constexpr const char* kLegacyUuid = LUMENVEIL_SHELL_LEGACY_UUID;

std::string range() {
    return std::to_string(kOldest) + " to " + std::to_string(kNewest);
}

} // namespace

std::string ExtensionProblem::advice() const {
    std::string sentence = todo;
    if (!sentence.empty() && sentence[0] >= 'a' && sentence[0] <= 'z') {
        sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
    }
    return sentence + ".";
}

ShellRange supportedShells() {
    return {kOldest, kNewest};
}

std::optional<int> shellMajor(std::string_view version) {
    int major = 0;
    const auto [end, error] =
        std::from_chars(version.data(), version.data() + version.size(), major);
    if (error != std::errc() || end == version.data()) {
        return std::nullopt;
    }
    return major;
}

std::string extensionUuid(std::optional<int> major) {
    return major && *major < kModulesFrom ? kLegacyUuid : kModulesUuid;
}

std::optional<ExtensionProblem> extensionProblem(std::string_view shellVersion,
                                                 const ExtensionInfo& info) {
    const std::optional<int> major = shellMajor(shellVersion);
    const std::string uuid = extensionUuid(major);
    const std::string shell = "GNOME Shell " + std::string(shellVersion);
    const bool newer = major && *major > kNewest;
    const bool older = major && *major < kOldest;
    const std::string update = "update Lumenveil";
    const std::string onXorg =
        "update GNOME, or log in to the \"GNOME on Xorg\" session, where Lumenveil needs no "
        "extension";
    if (!info.known) {
        // A Shell too old or too new still finds the extension (and calls it out of date), so
        // an unknown one is not installed where the Shell looks, or came after the Shell started.
        return ExtensionProblem{"GNOME Shell does not know the Lumenveil extension " + uuid,
                                "install Lumenveil's package (it puts the extension in "
                                "/usr/share/gnome-shell/extensions/" +
                                    uuid +
                                    "), then log out and in again: GNOME Shell finds "
                                    "extensions only when it starts"};
    }
    if (info.state == ExtensionInfo::failed) {
        const std::string what =
            shell + " could not run the Lumenveil extension (its error: \"" + info.error + "\")";
        if (newer || older) {
            return ExtensionProblem{what + "; this Lumenveil supports GNOME Shell " + range(),
                                    newer ? update : onXorg};
        }
        return ExtensionProblem{what, "log out and in again; if GNOME Shell says it again, "
                                      "reinstall Lumenveil and report that error to Lumenveil"};
    }
    if (info.state != ExtensionInfo::outOfDate) {
        return std::nullopt;
    }
    if (newer) {
        return ExtensionProblem{
            shell + " is newer than this Lumenveil, which supports GNOME Shell " + range(), update};
    }
    if (older) {
        return ExtensionProblem{
            shell + " is older than this Lumenveil, which supports GNOME Shell " + range(), onXorg};
    }
    if (!major) {
        return ExtensionProblem{"GNOME Shell (version \"" + std::string(shellVersion) +
                                    "\") calls the Lumenveil extension out of date; this "
                                    "Lumenveil supports GNOME Shell " +
                                    range(),
                                update};
    }
    // A Shell this Lumenveil supports read a copy that does not declare it: an older
    // Lumenveil's, in the user's own extensions or read before an update.
    return ExtensionProblem{shell + " calls the Lumenveil extension it found" +
                                (info.path.empty() ? "" : " in " + info.path) +
                                " out of date, though this Lumenveil supports GNOME Shell " +
                                range(),
                            "if that copy is not the one Lumenveil's package installed, remove "
                            "it; then log out and in again, so that GNOME Shell reads the "
                            "installed one"};
}

} // namespace lumenveil::gnome
