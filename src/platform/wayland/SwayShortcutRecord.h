#pragma once

#include "platform/wayland/SwayBindings.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace lumenveil::sway {

// Which combinations the running program holds as sway bindings, for a probe or the doctor
// beside it: sway cannot list the bindings made at run time, and trying one would take it
// from the program (and its removal would leave the key dead). The program keeps a lock on a
// file in the user's runtime directory for as long as it runs and writes its combinations
// beside it; the lock ends with the process, however it ends.
class ShortcutRecord {
public:
    // By key code and modifiers, which name a combination in every layout; true when bound.
    using Held = std::map<std::pair<std::uint32_t, std::set<std::string>>, bool>;

    // The record for the sway at that socket; nothing when another process keeps it.
    static std::unique_ptr<ShortcutRecord> claim(const std::string& swaySocket);
    // What the running program that keeps the record holds; nothing when none runs.
    static std::optional<Held> heldByRunningProgram(const std::string& swaySocket);

    ~ShortcutRecord();
    ShortcutRecord(const ShortcutRecord&) = delete;
    ShortcutRecord& operator=(const ShortcutRecord&) = delete;

    void write(const Held& held);

private:
    ShortcutRecord(std::string path, int lock)
        : path_(std::move(path))
        , lock_(lock) {}

    std::string path_;
    int lock_;
};

} // namespace lumenveil::sway
