#pragma once

#include <cstdint>
#include <map>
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
    // What the running program that keeps the record at that path holds; nothing when none runs.
    static std::optional<Held> heldByRunningProgram(const std::string& path);

    // A hotkey service's record at that path (none when empty). It is claimed at the first
    // answer, so a probe's trial, which answers nothing, never keeps one.
    explicit HeldShortcutsRecord(std::string path);
    ~HeldShortcutsRecord();
    HeldShortcutsRecord(const HeldShortcutsRecord&) = delete;
    HeldShortcutsRecord& operator=(const HeldShortcutsRecord&) = delete;

    const std::string& path() const { return path_; }

    // A registration's answer. The service keeps nothing of a refused one, so its refusal is
    // kept here until the combination is had.
    void answered(std::uint32_t keyCode, std::uint32_t modifiers, int status);
    // Writes what the service holds now, with the refusals; nothing while another process keeps
    // the record.
    void write(const Held& holding);

private:
    std::string path_;
    int lock_ = -1;
    bool claimed_ = false;
    Held refused_;
};

} // namespace lumenveil
