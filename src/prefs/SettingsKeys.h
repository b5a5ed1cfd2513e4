#pragma once

#include <string_view>

// The names under which settings are stored. Stored files depend on them: never rename one.
namespace lumenveil::keys {

inline constexpr std::string_view fnToggleEnabled = "fnToggleEnabled";
inline constexpr std::string_view hideDockInFocus = "hideDockInFocus";
inline constexpr std::string_view hideMenuBarInFocus = "hideMenuBarInFocus";
inline constexpr std::string_view backgroundMode = "backgroundMode";
inline constexpr std::string_view focusModeEnabled = "focusModeEnabled";
inline constexpr std::string_view dimmingEnabled = "dimmingEnabled";
inline constexpr std::string_view desktopCoverEnabled = "desktopCoverEnabled";
inline constexpr std::string_view isolateCount = "isolateCount";
inline constexpr std::string_view isolateMode = "isolateMode";
inline constexpr std::string_view allDisplays = "allDisplays";
inline constexpr std::string_view excludedBundleIDs = "excludedBundleIDs";
inline constexpr std::string_view dimIntensityLight = "dimIntensityLight";
inline constexpr std::string_view dimIntensityDark = "dimIntensityDark";
inline constexpr std::string_view dimColorLight = "dimColorLight";
inline constexpr std::string_view dimColorDark = "dimColorDark";
inline constexpr std::string_view fadeDuration = "fadeDuration";
inline constexpr std::string_view holeCornerRadius = "holeCornerRadius";
inline constexpr std::string_view coverStyle = "coverStyle";
inline constexpr std::string_view coverColor = "coverColor";
inline constexpr std::string_view coverOpacity = "coverOpacity";
inline constexpr std::string_view coverAboveIcons = "coverAboveIcons";
inline constexpr std::string_view coverImageBookmark = "coverImageBookmark";
inline constexpr std::string_view blurBackgroundEnabled = "blurBackgroundEnabled";
inline constexpr std::string_view activeWindowBorderEnabled = "activeWindowBorderEnabled";
inline constexpr std::string_view activeWindowBorderColor = "activeWindowBorderColor";
inline constexpr std::string_view activeWindowBorderWidth = "activeWindowBorderWidth";
inline constexpr std::string_view activeWindowBorderCornerRadius = "activeWindowBorderCornerRadius";
inline constexpr std::string_view dragRefreshMode = "dragRefreshMode";
inline constexpr std::string_view keepFullScreenSharp = "keepFullScreenSharp";
inline constexpr std::string_view keepAlwaysOnTopSharp = "keepAlwaysOnTopSharp";
inline constexpr std::string_view briefDimEnabled = "briefDimEnabled";
inline constexpr std::string_view briefDimDelay = "briefDimDelay";
// Not part of the Preferences snapshot either.
inline constexpr std::string_view allOffSnapshot = "allOffSnapshot";

} // namespace lumenveil::keys
