/*
 * Turns the start at login on and off by writing or removing one desktop entry, and reads the
 * state back from that file, so nothing is cached between calls. setEnabled() builds the text with
 * execValue(), writes it beside the entry and renames it into place.
 */
#include "platform/qt/XdgAutostart.h"

#include "platform/qt/XdgConfigHome.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace lumenveil {

XdgAutostart::XdgAutostart(std::filesystem::path entry, std::string program)
    : entry_(std::move(entry))
    , program_(std::move(program)) {}

XdgAutostart XdgAutostart::forCurrentUser() {
    const std::filesystem::path base = xdgConfigHome();
    std::error_code error;
    // The link gives the full path of the running binary; where it cannot be read, the bare name
    // is left to the session's PATH.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return XdgAutostart(base / "autostart" / "lumenveil.desktop",
                        error ? std::string("lumenveil") : self.string());
}

// For example, /opt/a$b becomes "/opt/a\\$b": reading the string value takes one backslash away,
// the quoting the other.
std::string XdgAutostart::execValue(const std::string& program) {
    std::string quoted = "\"";
    for (const char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            // Escaped for the quoting, and the backslash once more for the string value.
            quoted += "\\\\";
        }
        quoted += c;
    }
    return quoted + "\"";
}

bool XdgAutostart::isEnabled() {
    std::ifstream in(entry_);
    if (!in) {
        return false;
    }
    // An entry the user (or a desktop's session settings) switched off does not start.
    for (std::string line; std::getline(in, line);) {
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") {
            return false;
        }
    }
    return true;
}

bool XdgAutostart::setEnabled(bool enabled) {
    std::error_code error;
    if (!enabled) {
        // Removing an entry that does not exist sets no error, so switching off twice succeeds.
        std::filesystem::remove(entry_, error);
        return !error;
    }
    std::filesystem::create_directories(entry_.parent_path(), error);
    if (error) {
        return false;
    }
    const std::string text = "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Lumenveil\n"
                             "Comment=Dims everything but the windows you work in\n"
                             "Exec=" +
                             execValue(program_) +
                             "\n"
                             "Icon=lumenveil\n"
                             "Terminal=false\n"
                             "X-GNOME-Autostart-enabled=true\n";
    const auto temporary = entry_.string() + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    // A short write counts as a failure. The sync comes before the rename, so that a crash does
    // not leave the entry's name on unwritten data.
    const bool written =
        ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
        ::fsync(fd) == 0;
    ::close(fd);
    if (!written || std::rename(temporary.c_str(), entry_.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace lumenveil
