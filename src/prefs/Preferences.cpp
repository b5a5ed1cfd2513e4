#include "prefs/Preferences.h"

#include "platform/SystemVersion.h"
#include "prefs/SettingsKeys.h"
#include "prefs/SettingsStore.h"

#include <algorithm>
#include <cctype>

namespace lumenveil {
namespace {

// Compares the stored text with rawValue of each listed case. A new enumerator therefore has to be
// added to its array in the header as well as to rawValue; left out of the array, its stored
// string would decode to the fallback.
template <class Enum, std::size_t N>
Enum decode(const std::array<Enum, N>& cases, std::optional<std::string_view> raw, Enum fallback) {
    if (raw) {
        for (const Enum value : cases) {
            if (rawValue(value) == *raw) {
                return value;
            }
        }
    }
    return fallback;
}

// A stored integer is accepted too, so 1 reads as 1.0. A Boolean or a string counts as no value
// and leaves the choice to the caller's value_or.
std::optional<double> readDouble(const SettingsStore& store, std::string_view key) {
    const auto value = store.object(key);
    return value ? numberValue(*value) : std::nullopt;
}

std::string readString(const SettingsStore& store, std::string_view key,
                       std::string_view fallback) {
    // The fallback covers a missing key or a value that is not a string; a stored empty string is
    // returned as it is.
    return store.stringForKey(key).value_or(std::string(fallback));
}

// The comparisons are written so that a value that is not a number lands on the lower bound.
double clampLowBiased(double value, double low, double high) {
    // With bounds 0 and 40, 55 gives 40 and -3 gives 0.
    return value > low ? std::min(value, high) : low;
}

bool isTrimmable(char c) {
    // isspace is undefined for negative arguments, which bytes of non-ASCII text are where char is
    // signed, hence the cast.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

} // namespace

std::string_view rawValue(BackgroundMode mode) {
    switch (mode) {
    case BackgroundMode::color:
        return "color";
    case BackgroundMode::image:
        return "image";
    case BackgroundMode::wallpaper:
        return "wallpaper";
    }
    // Reached only by a value outside the enumerators; it gives the same case that
    // decodeBackgroundMode falls back to.
    return "color";
}

std::string_view rawValue(CoverStyle style) {
    switch (style) {
    case CoverStyle::solid:
        return "solid";
    case CoverStyle::wallpaper:
        return "wallpaper";
    case CoverStyle::image:
        return "image";
    }
    return "solid";
}

std::string_view rawValue(IsolateMode mode) {
    return mode == IsolateMode::activeApp ? "activeApp" : "topN";
}

std::string_view rawValue(DragRefreshMode mode) {
    switch (mode) {
    case DragRefreshMode::standard:
        return "standard";
    case DragRefreshMode::high:
        return "high";
    case DragRefreshMode::maximum:
        return "maximum";
    }
    return "high";
}

BackgroundMode decodeBackgroundMode(std::optional<std::string_view> raw) {
    return decode(kBackgroundModes, raw, BackgroundMode::color);
}
CoverStyle decodeCoverStyle(std::optional<std::string_view> raw) {
    return decode(kCoverStyles, raw, CoverStyle::solid);
}
IsolateMode decodeIsolateMode(std::optional<std::string_view> raw) {
    return decode(kIsolateModes, raw, IsolateMode::topN);
}
DragRefreshMode decodeDragRefreshMode(std::optional<std::string_view> raw) {
    return decode(kDragRefreshModes, raw, DragRefreshMode::high);
}

double defaultHoleCornerRadius(const SystemVersion& system) {
    // The radius reported by the system wins; the version only decides when there is none.
    if (const auto radius = system.windowCornerRadius()) {
        return *radius;
    }
    return system.majorVersion() < 26 ? 10.0 : 16.0;
}

std::vector<std::string> splitExcludedBundleIDs(std::string_view text) {
    std::vector<std::string> result;
    while (true) {
        // Each round takes the text before the next comma: " a.b , ,c.d" gives "a.b", then an
        // empty piece that is dropped, then "c.d".
        const auto comma = text.find(',');
        // Without a further comma this is substr(0, npos), which is the whole rest.
        std::string_view piece = text.substr(0, comma);
        while (!piece.empty() && isTrimmable(piece.front())) {
            piece.remove_prefix(1);
        }
        while (!piece.empty() && isTrimmable(piece.back())) {
            piece.remove_suffix(1);
        }
        if (!piece.empty()) {
            result.emplace_back(piece);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        // The comma lies inside the text, so comma + 1 is at most its size. After a trailing comma
        // the text is empty, and the next round ends the loop.
        text.remove_prefix(comma + 1);
    }
    return result;
}

Preferences readPreferences(const SettingsStore& store, const SystemVersion& system) {
    Preferences p;
    p.excludedBundleIDs =
        splitExcludedBundleIDs(store.stringForKey(keys::excludedBundleIDs).value_or(""));
    p.backgroundMode = decodeBackgroundMode(store.stringForKey(keys::backgroundMode));
    p.focusModeEnabled = store.boolForKey(keys::focusModeEnabled);
    p.dimmingEnabled = store.boolForKey(keys::dimmingEnabled);
    p.desktopCoverEnabled = store.boolForKey(keys::desktopCoverEnabled);

    std::int64_t count = 1;
    if (const auto value = store.object(keys::isolateCount)) {
        count = integerValue(*value).value_or(1);
    }
    p.isolateCount = std::clamp<std::int64_t>(count, 1, 5);

    p.isolateMode = decodeIsolateMode(store.stringForKey(keys::isolateMode));

    p.allDisplays = true;
    if (const auto value = store.object(keys::allDisplays)) {
        if (const auto* b = std::get_if<bool>(&*value)) {
            p.allDisplays = *b;
        }
    }

    const double strength = readDouble(store, keys::dimIntensityLight).value_or(0.45);
    p.dimIntensityLight = clampLowBiased(strength, 0.0, 1.0);
    p.dimIntensityDark = p.dimIntensityLight;
    p.dimColorLight = readString(store, keys::dimColorLight, "000000FF");
    p.dimColorDark = p.dimColorLight;

    p.fadeDuration = readDouble(store, keys::fadeDuration).value_or(0.25);
    p.holeCornerRadius = clampLowBiased(
        readDouble(store, keys::holeCornerRadius).value_or(defaultHoleCornerRadius(system)), 0.0,
        40.0);

    p.coverStyle = decodeCoverStyle(store.stringForKey(keys::coverStyle));
    p.coverColor = readString(store, keys::coverColor, "1C1C1EFF");
    p.coverOpacity = readDouble(store, keys::coverOpacity).value_or(1.0);
    p.coverAboveIcons = store.boolForKey(keys::coverAboveIcons);
    p.coverImageBookmark = store.dataForKey(keys::coverImageBookmark);

    p.blurBackgroundEnabled = store.boolForKey(keys::blurBackgroundEnabled);
    p.activeWindowBorderEnabled = store.boolForKey(keys::activeWindowBorderEnabled);
    p.activeWindowBorderColor = readString(store, keys::activeWindowBorderColor, "");
    p.activeWindowBorderWidth =
        clampLowBiased(readDouble(store, keys::activeWindowBorderWidth).value_or(3.0), 1.0, 12.0);
    p.activeWindowBorderCornerRadius = clampLowBiased(
        readDouble(store, keys::activeWindowBorderCornerRadius).value_or(0.0), 0.0, 40.0);
    p.dragRefreshMode = decodeDragRefreshMode(store.stringForKey(keys::dragRefreshMode));
    p.keepFullScreenSharp = store.boolForKey(keys::keepFullScreenSharp);
    p.keepAlwaysOnTopSharp = store.boolForKey(keys::keepAlwaysOnTopSharp);
    p.briefDimEnabled = store.boolForKey(keys::briefDimEnabled);
    p.briefDimDelay =
        clampLowBiased(readDouble(store, keys::briefDimDelay).value_or(kDefaultBriefDimDelay),
                       kShortestBriefDimDelay, kLongestBriefDimDelay);
    return p;
}

} // namespace lumenveil
