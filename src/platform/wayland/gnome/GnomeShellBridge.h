#pragma once

#include "platform/wayland/gnome/GnomeShellExtension.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QString;

namespace lumenveil {

// The way between the program and our GNOME Shell extension, over the session bus
// (data/gnome-shell/extension.js documents the interface). The program says hello with its
// version, and the extension refuses another; the extension's name must belong to the Shell
// itself, so no other program on the bus can pose as it. When the Shell disables and enables
// the extension again (around the lock screen), the bridge says hello again and tells its
// owner, who sends everything anew.
class GnomeShellBridge {
public:
    static constexpr const char* kService = "com.quillmoor.lumenveil.Shell";
    static constexpr const char* kPath = "/com/quillmoor/lumenveil/Shell";
    static constexpr const char* kInterface = "com.quillmoor.lumenveil.Shell1";
    static constexpr unsigned kVersion = 1;

    struct Handlers {
        // Each window report's text, on the main thread.
        std::function<void(std::string_view)> windows;
        // A shortcut by the name it was set under.
        std::function<void(const std::string&)> shortcut;
        // The extension came back after going: everything must be sent again.
        std::function<void()> reconnected;
        // The extension went (disabled, or the Shell ended).
        std::function<void()> lost;
    };

    explicit GnomeShellBridge(Handlers handlers);
    ~GnomeShellBridge();
    GnomeShellBridge(const GnomeShellBridge&) = delete;
    GnomeShellBridge& operator=(const GnomeShellBridge&) = delete;

    // Finds the extension of the running Shell's form, enables it where the Shell allows, and
    // says hello; `opened` is told whether that was done (problem() says why not, for the
    // user): at once, or from the main loop when the Shell enables the extension, once its name
    // came or after kEnableWaitMs without it.
    void open(std::function<void(bool opened)> opened);
    static constexpr int kEnableWaitMs = 3000;
    bool isOpen() const;
    const std::string& problem() const { return problem_; }
    // The problem in two halves, when the Shell answered and the extension is the trouble;
    // nothing when the Shell itself cannot be reached.
    const std::optional<gnome::ExtensionProblem>& extensionProblem() const {
        return extensionProblem_;
    }
    // Another Lumenveil is the extension's client.
    bool busy() const { return busy_; }

    // The Shell's version ("43.9"), the uuid of the extension's form it runs, and the
    // extension's state and version as the Shell says.
    const std::string& shellVersion() const { return shellVersion_; }
    const std::string& uuid() const { return uuid_; }
    std::string extensionState() const;
    std::string extensionVersion() const;
    // Whether the Shell answers on the session bus at all.
    static bool shellAvailable();

    bool watch(bool on);
    std::optional<std::string> report();
    // Sent without waiting for an answer: drawing never waits for the Shell.
    void apply(const std::string& changes);
    // Each name's answer: "ok" or "taken"; nothing when the extension does not answer.
    std::optional<std::map<std::string, std::string>>
    setShortcuts(const std::map<std::string, std::string>& accelerators);

private:
    void enabled();
    bool finishOpen(const QString& shellOwner);
    bool hello();
    bool fail(std::string what, std::string todo);
    struct Connection;
    struct Enabling;
    Handlers handlers_;
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<Enabling> enabling_;
    std::string problem_;
    std::optional<gnome::ExtensionProblem> extensionProblem_;
    std::string shellVersion_;
    std::string uuid_;
    bool busy_ = false;
};

} // namespace lumenveil
