#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace lumenveil {

// What the running program holds of its shortcuts, for a probe or the doctor run beside it on
// any Wayland compositor: trying a combination there would take it from the program (sway, whose
// removal then leaves the key dead), touch the program's own component (KGlobalAccel) or be
// refused outright (our GNOME Shell extension serves one client). The program keeps a lock on a
// file in the user's runtime directory for as long as it runs and writes its answers beside it;
// the lock ends with the process, however it ends, so a record left behind is never read.
class HeldShortcutsRecord {
public:
    // By Carbon key code and modifiers, which name a combination in every layout: the status
    // the compositor gave the program (0: held).
    using Held = std::map<std::pair<std::uint32_t, std::uint32_t>, int>;

    // The record of the compositor this process is a client of: one per Wayland display, as
    // one program runs per display. Empty when there is no runtime directory to keep it in.
    static std::string sessionPath();

    // The record at that path; nothing when another process keeps it (or the path is empty).
    static std::unique_ptr<HeldShortcutsRecord> claim(const std::string& path);
    // What the running program that keeps the record holds; nothing when none runs.
    static std::optional<Held> heldByRunningProgram(const std::string& path);

    ~HeldShortcutsRecord();
    HeldShortcutsRecord(const HeldShortcutsRecord&) = delete;
    HeldShortcutsRecord& operator=(const HeldShortcutsRecord&) = delete;

    void write(const Held& held);

private:
    HeldShortcutsRecord(std::string path, int lock)
        : path_(std::move(path))
        , lock_(lock) {}

    std::string path_;
    int lock_;
};

} // namespace lumenveil
