#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace lumenveil {

class Appearance;
class FileBookmarks;
class HotkeyController;
class KeyboardLayout;
class KeyboardShortcuts;
class LoginItem;
class OverlayEngine;
class Screens;
class SettingsStore;
class SystemVersion;
class Wallpaper;
class BackgroundWork;
class ImageCodec;
class WindowServer;

// What the settings pages reach.
struct SettingsServices {
    SettingsStore& settings;
    const SystemVersion& systemVersion;
    OverlayEngine& engine;
    LoginItem& loginItem;
    WindowServer& windowServer;
    FileBookmarks& fileBookmarks;
    Wallpaper& wallpaper;
    Screens& screens;
    std::int32_t ownPID = 0;
    // Asks the user for an image file; nothing when cancelled. Empty: a file dialog.
    std::function<std::optional<QString>()> chooseImageFile;
    Appearance& appearance;
    HotkeyController& hotkeys;
    KeyboardShortcuts& shortcuts;
    KeyboardLayout& keyboardLayout;
    // The Carbon key code of the key with this native (X) key code.
    std::function<std::optional<std::uint32_t>(std::uint32_t)> carbonKeyForScanCode;
    // Where lookups that may wait (the first look for the wallpaper, decoding a chosen
    // picture) run; null: here.
    BackgroundWork* backgroundWork = nullptr;
    // Decodes a chosen picture as the overlay will; null: Qt's reader as it is.
    ImageCodec* imageCodec = nullptr;
};

} // namespace lumenveil
