#include "platform/wayland/SwayShortcutRecord.h"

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

namespace lumenveil::sway {
namespace {

// One record per sway: its socket's name tells them apart.
std::string recordPath(const std::string& swaySocket) {
    const std::filesystem::path socket(swaySocket);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::filesystem::path directory =
        runtime && *runtime ? std::filesystem::path(runtime) : socket.parent_path();
    return (directory / ("lumenveil-shortcuts-" + socket.filename().string())).string();
}

int openLock(const std::string& path) {
    return ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

} // namespace

std::unique_ptr<ShortcutRecord> ShortcutRecord::claim(const std::string& swaySocket) {
    const std::string path = recordPath(swaySocket);
    const int lock = openLock(path);
    if (lock < 0) {
        return nullptr;
    }
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock);
        return nullptr;
    }
    auto record = std::unique_ptr<ShortcutRecord>(new ShortcutRecord(path, lock));
    record->write({});
    return record;
}

std::optional<ShortcutRecord::Held>
ShortcutRecord::heldByRunningProgram(const std::string& swaySocket) {
    const std::string path = recordPath(swaySocket);
    const int lock = ::open((path + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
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
        int bound = 0;
        if (!(words >> keyCode >> bound)) {
            continue;
        }
        std::set<std::string> modifiers;
        for (std::string modifier; words >> modifier;) {
            modifiers.insert(modifier);
        }
        held[{keyCode, modifiers}] = bound != 0;
    }
    return held;
}

ShortcutRecord::~ShortcutRecord() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    ::close(lock_);
}

// Written whole under another name and renamed over the record, so a reader never sees half.
void ShortcutRecord::write(const Held& held) {
    const std::string partial = path_ + ".new";
    {
        std::ofstream out(partial, std::ios::trunc);
        for (const auto& [combination, bound] : held) {
            out << combination.first << ' ' << (bound ? 1 : 0);
            for (const auto& modifier : combination.second) {
                out << ' ' << modifier;
            }
            out << '\n';
        }
    }
    std::rename(partial.c_str(), path_.c_str());
}

} // namespace lumenveil::sway
