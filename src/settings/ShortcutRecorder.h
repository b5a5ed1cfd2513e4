#pragma once

#include "controls/KeyboardShortcuts.h"

#include <QPushButton>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumenveil {

class HotkeyController;
class KeyboardLayout;

// Records one named global shortcut. It shows the stored shortcut as menus do; a click starts
// recording, and the next key press with Ctrl, Alt or Super (or a function key alone) becomes
// the shortcut. Backspace or Delete clear it, Escape cancels. While it records, the global
// shortcuts are paused so that the combination reaches it. A combination that another of our
// shortcuts uses, or that another program holds, is refused with a message and the old one
// kept.
class ShortcutRecorder final : public QPushButton {
    Q_OBJECT
public:
    struct Services {
        KeyboardShortcuts& shortcuts;
        HotkeyController& hotkeys;
        KeyboardLayout& layout;
        // The Carbon key code of the key with this native (X) key code.
        std::function<std::optional<std::uint32_t>(std::uint32_t)> carbonKeyFor;
        // The other names and their row labels, to say which one uses a combination.
        std::vector<std::pair<std::string, QString>> others;
        // Told the outcome: empty when it worked, else why not.
        std::function<void(const QString&)> report;
    };

    ShortcutRecorder(Services services, std::string name, const QString& label,
                     QWidget* parent = nullptr);
    ~ShortcutRecorder() override;

    bool isRecording() const { return recording_; }
    void startRecording();
    void refresh();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void stopRecording();
    void store(std::optional<Shortcut> shortcut);

    Services services_;
    std::string name_;
    bool recording_ = false;
};

} // namespace lumenveil
