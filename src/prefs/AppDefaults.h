#pragma once

namespace lumenveil {

class SettingsStore;
class SystemVersion;

// Registers the default of every setting (never written to the file). Repeating it is harmless;
// the corner-radius default follows the system version at the moment of the call.
void registerAppDefaults(SettingsStore& store, const SystemVersion& system);

} // namespace lumenveil
