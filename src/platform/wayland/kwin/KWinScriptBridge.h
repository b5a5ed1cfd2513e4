#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace lumenveil {

// The way between our KWin script and the program, over the session bus: the program owns
// the script's service name and an object there that takes its reports, and loads the script
// through KWin's scripting interface while reports are wanted. Only KWin may report: a call
// from any other sender is refused, so no program on the bus can move the holes.
class KWinScriptBridge {
public:
    static constexpr const char* kService = "com.quillmoor.lumenveil";
    static constexpr const char* kPath = "/KWinWindows";
    static constexpr const char* kInterface = "com.quillmoor.lumenveil.KWinWindows1";
    // The name KWin knows the script by.
    static constexpr const char* kPluginName = "lumenveil-windows";

    // `report` runs on the main thread with each report's text.
    KWinScriptBridge(std::string scriptPath, std::function<void(std::string_view)> report);
    ~KWinScriptBridge();
    KWinScriptBridge(const KWinScriptBridge&) = delete;
    KWinScriptBridge& operator=(const KWinScriptBridge&) = delete;

    // Takes the service name and registers the object; false, with a sentence for the user in
    // problem(), when the bus, the name or KWin's scripting is not there.
    bool open();
    // Loads and runs the script (reports start at once), or unloads it.
    bool setRunning(bool on);
    bool running() const;
    bool isOpen() const { return open_; }
    // open() failed because another program (a running Lumenveil) owns the service name.
    bool nameTaken() const { return nameTaken_; }
    const std::string& problem() const;
    const std::string& scriptPath() const;

    // Whether KWin's scripting interface answers on the session bus.
    static bool scriptingAvailable();

private:
    struct Object;
    std::string scriptPath_;
    std::function<void(std::string_view)> report_;
    std::unique_ptr<Object> object_;
    std::string problem_;
    bool running_ = false;
    bool open_ = false;
    bool nameTaken_ = false;
};

} // namespace lumenveil
