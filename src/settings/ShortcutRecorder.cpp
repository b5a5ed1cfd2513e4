/*
 * Turns a key press into the stored shortcut for one name. startRecording pauses the global
 * shortcuts and grabs the keyboard, keyPressEvent filters presses until one qualifies, and
 * stopRecording undoes both before store checks for duplicates, writes the value and looks at its
 * registration. The button text follows recording_ and the stored value, so refresh runs after
 * either changes. Pausing and resuming must stay paired, which recording_ ensures.
 */
#include "settings/ShortcutRecorder.h"

#include "controls/HotkeyController.h"
#include "controls/ShortcutText.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <algorithm>
#include <array>

namespace lumenveil {
namespace {

// Function keys may stand alone: nobody types with them.
constexpr std::array<std::uint32_t, 12> kFunctionKeys{122, 120, 99,  118, 96,  97,
                                                      98,  100, 101, 109, 103, 111};

// Converts portable text to the form the platform's menus use; no text gives an empty string.
QString shown(const std::optional<std::string>& text) {
    return text
               ? QKeySequence::fromString(QString::fromStdString(*text), QKeySequence::PortableText)
                     .toString(QKeySequence::NativeText)
               : QString();
}

} // namespace

ShortcutRecorder::ShortcutRecorder(Services services, std::string name, const QString& label,
                                   QWidget* parent)
    : QPushButton(parent)
    , services_(std::move(services))
    , name_(std::move(name)) {
    setObjectName(QStringLiteral("settings.shortcut.") + QString::fromStdString(name_));
    setAccessibleName(label);
    setFixedWidth(160);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QPushButton::clicked, this, &ShortcutRecorder::startRecording);
    refresh();
}

ShortcutRecorder::~ShortcutRecorder() {
    // Destroyed in mid-recording, the field must still resume the hotkeys, or they would stay
    // paused.
    if (recording_) {
        services_.hotkeys.resumeAfterMenu();
    }
}

void ShortcutRecorder::refresh() {
    // The prompt wins over the stored value, so a change of the store during a recording does not
    // overwrite it.
    if (recording_) {
        setText(QStringLiteral("Type shortcut…"));
        return;
    }
    const auto shortcut = services_.shortcuts.shortcut(name_);
    // A stored shortcut for which shortcutText gives nothing reads like an unset one below.
    const auto text = shortcut ? shortcutText(*shortcut, services_.layout) : std::nullopt;
    // A combination another program holds does nothing here: it reads as not working.
    const bool refused = services_.hotkeys.isRefused(name_);
    setText(!text     ? QStringLiteral("Record Shortcut")
            : refused ? shown(text) + QStringLiteral(" (taken by another program)")
                      : shown(text));
    setToolTip(
        refused ? QString::fromStdString(HotkeyController::refusalLine(shown(text).toStdString()))
                : QString());
}

void ShortcutRecorder::startRecording() {
    if (recording_) {
        return;
    }
    recording_ = true;
    // The combination must reach this field, not the global grab.
    services_.hotkeys.pauseForMenu();
    // The field needs the focus because losing it is what ends an abandoned recording.
    setFocus(Qt::OtherFocusReason);
    grabKeyboard();
    refresh();
}

void ShortcutRecorder::stopRecording() {
    // keyPressEvent may already have stopped the recording when the focus goes; the guard keeps
    // the hotkeys from being resumed twice.
    if (!recording_) {
        return;
    }
    recording_ = false;
    releaseKeyboard();
    services_.hotkeys.resumeAfterMenu();
    refresh();
}

void ShortcutRecorder::focusOutEvent(QFocusEvent* event) {
    QPushButton::focusOutEvent(event);
    stopRecording();
}

void ShortcutRecorder::keyPressEvent(QKeyEvent* event) {
    if (!recording_) {
        QPushButton::keyPressEvent(event);
        return;
    }
    const int key = event->key();
    if (key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Shift ||
        key == Qt::Key_Meta || key == Qt::Key_Super_L || key == Qt::Key_Super_R ||
        key == Qt::Key_AltGr) {
        return; // a modifier on its own: wait for the key
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Escape, Backspace and Delete have their special meaning only when bare. Ctrl+Escape goes on
    // and can be recorded, while Shift+Escape is dropped by the modifier test further down.
    if (modifiers == Qt::NoModifier && key == Qt::Key_Escape) {
        stopRecording();
        return;
    }
    if (modifiers == Qt::NoModifier && (key == Qt::Key_Backspace || key == Qt::Key_Delete)) {
        stopRecording();
        store(std::nullopt);
        return;
    }
    // The lookup uses the physical key, not the character it types. Without a converter or a match
    // the press is ignored and recording goes on.
    const auto code =
        services_.carbonKeyFor ? services_.carbonKeyFor(event->nativeScanCode()) : std::nullopt;
    if (!code) {
        return;
    }
    std::uint32_t carbonModifiers = 0;
    if (modifiers & Qt::ControlModifier) {
        carbonModifiers |= carbon::controlKey;
    }
    if (modifiers & Qt::AltModifier) {
        carbonModifiers |= carbon::optionKey;
    }
    if (modifiers & Qt::ShiftModifier) {
        carbonModifiers |= carbon::shiftKey;
    }
    // Super arrives as Qt's Meta modifier and is stored as the Carbon command key, as Alt is
    // stored as option.
    if (modifiers & Qt::MetaModifier) {
        carbonModifiers |= carbon::cmdKey;
    }
    const bool functionKey =
        std::find(kFunctionKeys.begin(), kFunctionKeys.end(), *code) != kFunctionKeys.end();
    // Shift is left out because Shift with a letter is still typing. Code 122 is in kFunctionKeys,
    // so it passes with no modifier or with Shift alone; a code outside the list needs Ctrl, Alt
    // or Super.
    const std::uint32_t commanding = carbon::controlKey | carbon::optionKey | carbon::cmdKey;
    if ((carbonModifiers & commanding) == 0 && !functionKey) {
        return; // plain typing is no shortcut; keep listening
    }
    // Recording ends first, so the hotkeys have been resumed by the time store asks for the
    // registration status.
    stopRecording();
    store(Shortcut{*code, carbonModifiers});
}

void ShortcutRecorder::store(std::optional<Shortcut> shortcut) {
    // Read before anything is written, so that a refused combination can be rolled back.
    const auto previous = services_.shortcuts.shortcut(name_);
    if (shortcut) {
        for (const auto& [other, label] : services_.others) {
            // The list may contain this recorder's own name, and recording the same combination
            // again is no conflict. On a real conflict nothing has been written yet, so there is
            // nothing to restore.
            if (other != name_ && services_.shortcuts.shortcut(other) == shortcut) {
                services_.report(QStringLiteral("%1 is used by “%2” already.")
                                     .arg(shown(shortcutText(*shortcut, services_.layout)), label));
                return;
            }
        }
    }
    services_.shortcuts.setShortcut(name_, shortcut);
    // The status is known only after the shortcut is set. A missing status counts as success, and
    // clearing a shortcut skips the test.
    if (shortcut && services_.shortcuts.registrationStatus(name_).value_or(0) != 0) {
        // The X server refused the grab: another program holds the combination.
        services_.shortcuts.setShortcut(name_, previous);
        services_.report(QStringLiteral("Another program already uses %1; the shortcut stays %2.")
                             .arg(shown(shortcutText(*shortcut, services_.layout)),
                                  previous ? shown(shortcutText(*previous, services_.layout))
                                           : QStringLiteral("unset")));
        refresh();
        return;
    }
    // An empty report clears the message of an earlier failed attempt.
    services_.report(QString());
    refresh();
}

} // namespace lumenveil
