#pragma once

#include "prefs/SettingValue.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumenveil {

class SettingsStore;
class SystemVersion;

// What fills the Focus-mode panel.
enum class BackgroundMode { color, image, wallpaper };
// What the desktop cover shows.
enum class CoverStyle { solid, wallpaper, image };
// Which windows stay sharp.
enum class IsolateMode { topN, activeApp };
// How often the blur cut-out follows a dragged window.
enum class DragRefreshMode { standard, high, maximum };

// Each enumeration's cases in declaration order, and their stored raw strings.
inline constexpr std::array kBackgroundModes{BackgroundMode::color, BackgroundMode::image,
                                             BackgroundMode::wallpaper};
inline constexpr std::array kCoverStyles{CoverStyle::solid, CoverStyle::wallpaper,
                                         CoverStyle::image};
inline constexpr std::array kIsolateModes{IsolateMode::topN, IsolateMode::activeApp};
inline constexpr std::array kDragRefreshModes{DragRefreshMode::standard, DragRefreshMode::high,
                                              DragRefreshMode::maximum};

std::string_view rawValue(BackgroundMode mode);
std::string_view rawValue(CoverStyle style);
std::string_view rawValue(IsolateMode mode);
std::string_view rawValue(DragRefreshMode mode);

// Exact, case-sensitive matches; anything else (or nothing) decodes to the stated default.
BackgroundMode decodeBackgroundMode(std::optional<std::string_view> raw);
CoverStyle decodeCoverStyle(std::optional<std::string_view> raw);
IsolateMode decodeIsolateMode(std::optional<std::string_view> raw);
DragRefreshMode decodeDragRefreshMode(std::optional<std::string_view> raw);

// Seconds Focus mode's tint waits after a switch of the active window before it fades out.
inline constexpr double kDefaultBriefDimDelay = 2.0;
inline constexpr double kShortestBriefDimDelay = 0.5;
inline constexpr double kLongestBriefDimDelay = 10.0;

// The decoded snapshot of every setting at one moment.
struct Preferences {
    BackgroundMode backgroundMode = BackgroundMode::color;
    bool focusModeEnabled = false;
    bool dimmingEnabled = false;
    bool desktopCoverEnabled = false;
    std::int64_t isolateCount = 1;
    IsolateMode isolateMode = IsolateMode::topN;
    bool allDisplays = true;
    std::vector<std::string> excludedBundleIDs;
    double dimIntensityLight = 0.45;
    // Both appearances read the light key: one strength and one colour serve both.
    double dimIntensityDark = 0.45;
    std::string dimColorLight = "000000FF";
    std::string dimColorDark = "000000FF";
    double fadeDuration = 0.25;
    double holeCornerRadius = 10.0;
    CoverStyle coverStyle = CoverStyle::solid;
    std::string coverColor = "1C1C1EFF";
    double coverOpacity = 1.0;
    bool coverAboveIcons = false;
    std::optional<Bytes> coverImageBookmark;
    bool blurBackgroundEnabled = false;
    bool activeWindowBorderEnabled = false;
    std::string activeWindowBorderColor;
    double activeWindowBorderWidth = 3.0;
    double activeWindowBorderCornerRadius = 0.0;
    DragRefreshMode dragRefreshMode = DragRefreshMode::high;
    // Full-screen windows, and other applications' always-on-top ones, stay sharp beside the
    // chosen windows.
    bool keepFullScreenSharp = false;
    bool keepAlwaysOnTopSharp = false;
    bool briefDimEnabled = false;
    double briefDimDelay = kDefaultBriefDimDelay;

    bool operator==(const Preferences&) const = default;
};

// The cut-out corner radius that suits the system's window corners.
double defaultHoleCornerRadius(const SystemVersion& system);

// Decodes the store with every fallback and clamp; never fails and has no side effects.
Preferences readPreferences(const SettingsStore& store, const SystemVersion& system);

// The comma-separated list of excluded applications, trimmed, without empty pieces.
std::vector<std::string> splitExcludedBundleIDs(std::string_view text);

} // namespace lumenveil
