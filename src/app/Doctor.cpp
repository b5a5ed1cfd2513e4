#include "app/Doctor.h"

#include "app/Probes.h"
#include "controls/HotkeyController.h"
#include "controls/ShortcutText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace lumenveil {
namespace {

const char* stateName(DoctorCheck::State state) {
    switch (state) {
    case DoctorCheck::State::ok:
        return "ok";
    case DoctorCheck::State::warning:
        return "warning";
    case DoctorCheck::State::failed:
        return "failed";
    }
    // Reached only by a value outside the enumerators; it then reads as a failure rather than as a
    // pass.
    return "failed";
}

} // namespace

std::string doctorText(const std::vector<DoctorCheck>& checks) {
    std::string text;
    for (const auto& check : checks) {
        std::string state = stateName(check.state);
        // Seven is the length of "warning", the longest state name, so the closing brackets line
        // up.
        state.resize(7, ' ');
        text += "[" + state + "] " + check.name + ": " + check.detail + "\n";
        // The advice is held back for a passed check because some checks fill it in whatever they
        // found. Its ten spaces match the width of "[warning] ", which puts it under the check's
        // name.
        if (check.state != DoctorCheck::State::ok && !check.advice.empty()) {
            text += "          " + check.advice + "\n";
        }
    }
    return text;
}

std::string doctorJson(const std::vector<DoctorCheck>& checks) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& check : checks) {
        // Unlike the text form, this keeps the advice of passed checks too, so a reader of the
        // JSON has to look at the state first.
        list.push_back({{"name", check.name},
                        {"state", stateName(check.state)},
                        {"detail", check.detail},
                        {"advice", check.advice}});
    }
    // Text from other programs (window names, paths) may not be UTF-8.
    return nlohmann::json{{"ok", doctorExitCode(checks) == 0}, {"checks", list}}.dump(
               2, ' ', false, nlohmann::json::error_handler_t::replace) +
           "\n";
}

// An empty list gives 0, since no element of it has failed.
int doctorExitCode(const std::vector<DoctorCheck>& checks) {
    return std::any_of(checks.begin(), checks.end(),
                       [](const DoctorCheck& c) { return c.state == DoctorCheck::State::failed; })
               ? 1
               : 0;
}

DoctorCheck settingsFileCheck(const std::filesystem::path& file) {
    DoctorCheck check{"settings file", DoctorCheck::State::ok, file.string(), ""};
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file is judged by its target. The
    // contents are not opened or parsed here.
    if (::stat(file.c_str(), &info) != 0) {
        // A missing file is normal before the first change, so this one error keeps the state at
        // ok; the others, such as a folder that may not be searched, fail the check.
        if (errno == ENOENT) {
            check.detail += " (not there yet: the defaults apply and it is written at the first "
                            "change)";
            return check;
        }
        check.state = DoctorCheck::State::failed;
        check.detail += ": " + std::string(std::strerror(errno));
        check.advice = "Make the folder readable and writable for your user.";
        return check;
    }
    if (!S_ISREG(info.st_mode)) {
        check.state = DoctorCheck::State::failed;
        check.detail += " is not a regular file";
        check.advice = "Move it aside; the program writes a new one.";
        return check;
    }
    char mode[8];
    // The mask keeps the permission and set-id bits and drops the file type. That leaves at most
    // four octal digits, which fit the buffer with their terminator.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    check.detail += ", " + std::to_string(info.st_size) + " bytes, mode " + mode;
    // Tests the group and other bits: mode 0644 leaves 044 and warns, while 0600 leaves 0 and
    // passes.
    if ((info.st_mode & 077) != 0) {
        check.state = DoctorCheck::State::warning;
        check.advice = "Others can read it; the program writes it as 0600 at the next change.";
    }
    return check;
}

DoctorCheck shortcutsCheck(KeyboardShortcuts& shortcuts, HotkeyService& hotkeys,
                           KeyboardLayout& layout) {
    DoctorCheck check{"shortcuts", DoctorCheck::State::ok, "", ""};
    int refused = 0;
    int total = 0;
    // Beside a running Lumenveil the answers are what it holds, and are said so.
    int heldByRunningProgram = 0;
    // Every shortcut the program would hold, the pin's too when the user set one.
    for (const auto& [shortcut, probe] :
         probeHotkeys(shortcuts, hotkeys, layout, HotkeyController::globalNames())) {
        ++total;
        if (probe.status == 0) {
            heldByRunningProgram += probe.runningProgram ? 1 : 0;
            continue;
        }
        ++refused;
        // Named as the menu names keys; the numbers for a key the layout cannot name.
        const auto keys = shortcutText(shortcut, layout)
                              .value_or("key " + std::to_string(shortcut.keyCode) +
                                        " with modifiers " + std::to_string(shortcut.modifiers));
        check.detail += (check.detail.empty() ? "" : ", ") + keys +
                        (probe.holder.empty() ? "" : " (" + probe.holder + ")");
    }
    const std::string count = std::to_string(total);
    if (refused == 0) {
        check.detail = heldByRunningProgram == total && total > 0
                           ? "the running Lumenveil holds the " + count + " key combinations"
                           : count + " key combinations can be grabbed";
        return check;
    }
    check.state = DoctorCheck::State::warning;
    check.detail = std::to_string(refused) + " of " + count +
                   " combinations are taken by another program: " + check.detail;
    if (heldByRunningProgram > 0) {
        check.detail +=
            "; the running Lumenveil holds the other " + std::to_string(heldByRunningProgram);
    }
    check.advice = "Record other shortcuts in Settings → Shortcuts, or free them in the other "
                   "program.";
    return check;
}

} // namespace lumenveil
