#include "prefs/AppDefaults.h"

#include "platform/SystemVersion.h"
#include "prefs/Preferences.h"
#include "prefs/SettingsKeys.h"
#include "prefs/SettingsStore.h"

namespace lumenveil {

void registerAppDefaults(SettingsStore& store, const SystemVersion& system) {
    auto entry = [](std::string_view key, SettingValue value) {
        return std::pair<const std::string, SettingValue>(std::string(key), std::move(value));
    };
    store.registerDefaults({
        entry(keys::fnToggleEnabled, false),
        entry(keys::hideDockInFocus, false),
        entry(keys::hideMenuBarInFocus, false),
    });
    store.registerDefaults({
        entry(keys::backgroundMode, std::string("color")),
        entry(keys::focusModeEnabled, false),
        entry(keys::dimmingEnabled, false),
        entry(keys::desktopCoverEnabled, false),
        entry(keys::isolateCount, std::int64_t{1}),
        entry(keys::isolateMode, std::string("topN")),
        entry(keys::allDisplays, true),
        entry(keys::excludedBundleIDs, std::string()),
        entry(keys::dimIntensityLight, 0.45),
        entry(keys::dimIntensityDark, 0.55),
        entry(keys::dimColorLight, std::string("000000FF")),
        entry(keys::dimColorDark, std::string("000000FF")),
        entry(keys::fadeDuration, 0.25),
        entry(keys::holeCornerRadius, defaultHoleCornerRadius(system)),
        entry(keys::coverStyle, std::string("solid")),
        entry(keys::coverColor, std::string("1C1C1EFF")),
        entry(keys::coverOpacity, 1.0),
        entry(keys::coverAboveIcons, false),
        entry(keys::blurBackgroundEnabled, false),
        entry(keys::activeWindowBorderEnabled, false),
        entry(keys::activeWindowBorderColor, std::string()),
        entry(keys::activeWindowBorderWidth, 3.0),
        entry(keys::activeWindowBorderCornerRadius, 0.0),
        entry(keys::dragRefreshMode, std::string("high")),
        entry(keys::keepFullScreenSharp, false),
        entry(keys::keepAlwaysOnTopSharp, false),
        entry(keys::briefDimEnabled, false),
        entry(keys::briefDimDelay, kDefaultBriefDimDelay),
    });
}

} // namespace lumenveil
