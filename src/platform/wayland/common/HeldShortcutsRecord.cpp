#include "platform/wayland/common/HeldShortcutsRecord.h"

#include "base/RegularFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace lumenveil {
namespace {

int openLock(const std::string& path, int flags) {
    return ::open((path + ".lock").c_str(), flags | O_CLOEXEC, 0600);
}

} // namespace

std::string HeldShortcutsRecord::sessionPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const std::filesystem::path named(display && *display ? display : "wayland-0");
    // A display named by its whole path has its directory; otherwise it lies in the runtime one.
    const std::filesystem::path directory =
        runtime && *runtime ? std::filesystem::path(runtime) : named.parent_path();
    if (directory.empty()) {
        return "";
    }
    return (directory / ("lumenveil-shortcuts-" + named.filename().string())).string();
}

std::optional<HeldShortcutsRecord::Held>
HeldShortcutsRecord::heldByRunningProgram(const std::string& path) {
    if (path.empty()) {
        return std::nullopt;
    }
    const int lock = openLock(path, O_RDONLY);
    if (lock < 0) {
        return std::nullopt;
    }
    // A lock we can have is one nobody keeps: no program runs.
    const bool kept = ::flock(lock, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(lock);
    if (!kept) {
        return std::nullopt;
    }
    Held held;
    const auto contents = readRegularFile(path, std::size_t{1} << 20);
    std::istringstream lines(std::string(contents.bytes.begin(), contents.bytes.end()));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::uint32_t keyCode = 0;
        std::uint32_t modifiers = 0;
        int status = 0;
        if (words >> keyCode >> modifiers >> status) {
            held[{keyCode, modifiers}] = status;
        }
    }
    return held;
}

HeldShortcutsRecord::HeldShortcutsRecord(std::string path)
    : path_(std::move(path)) {}

HeldShortcutsRecord::~HeldShortcutsRecord() {
    if (lock_ >= 0) {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
        ::close(lock_);
    }
}

void HeldShortcutsRecord::answered(std::uint32_t keyCode, std::uint32_t modifiers, int status) {
    if (!claimed_ && !path_.empty()) {
        // Tried once: another process that keeps it now keeps it for as long as it runs.
        claimed_ = true;
        lock_ = openLock(path_, O_RDWR | O_CREAT);
        if (lock_ >= 0 && ::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
            ::close(lock_);
            lock_ = -1;
        }
    }
    if (status == 0) {
        refused_.erase({keyCode, modifiers});
    } else {
        refused_[{keyCode, modifiers}] = status;
    }
}

// Written whole under another name and renamed over the record, so a reader never sees half.
void HeldShortcutsRecord::write(const Held& holding) {
    if (lock_ < 0) {
        return;
    }
    Held held = refused_;
    for (const auto& [combination, status] : holding) {
        held[combination] = status;
    }
    const std::string partial = path_ + ".new";
    {
        std::ofstream out(partial, std::ios::trunc);
        for (const auto& [combination, status] : held) {
            out << combination.first << ' ' << combination.second << ' ' << status << '\n';
        }
    }
    std::rename(partial.c_str(), path_.c_str());
}

} // namespace lumenveil
