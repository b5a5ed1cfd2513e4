#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumenveil::gnome {

// The GNOME Shells this Lumenveil's extension declares, as the build names them.
struct ShellRange {
    int oldest = 0;
    int newest = 0;
};
ShellRange supportedShells();

// The major version of a Shell's version ("43.9" is 43, "49.rc" is 49); nothing when the text
// does not start with one.
std::optional<int> shellMajor(std::string_view version);

// The uuid of the extension's form that a Shell of that major version runs: the Shells before
// ES modules have one of their own. A Shell whose version is unknown gets the newest form.
std::string extensionUuid(std::optional<int> major);

// What the Shell says of an extension (org.gnome.Shell.Extensions.GetExtensionInfo).
struct ExtensionInfo {
    // The Shell's numbers for an extension's state; 45 renamed enabled and disabled to active
    // and inactive and kept the numbers.
    enum State { enabled = 1, disabled = 2, failed = 3, outOfDate = 4, initialized = 6 };
    bool known = false;
    int state = 0;
    std::string error;
    std::string path;
};

// Why the Shell will not run the extension, and what the user does about it.
struct ExtensionProblem {
    std::string what;
    std::string todo;
    // The todo as a sentence of its own, as the doctor advises.
    std::string advice() const;
};

// The problem for the user when the Shell, at that version, refuses the extension or could
// not run it; nothing when it runs or the program may enable it.
std::optional<ExtensionProblem> extensionProblem(std::string_view shellVersion,
                                                 const ExtensionInfo& info);

} // namespace lumenveil::gnome
