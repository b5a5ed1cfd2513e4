// The settings file as any program may have written it: read by the store as at start-up, its
// preferences taken from it, and written back on the first save.
#include "platform/fake/FakeMainLoop.h"
#include "platform/fake/FakeSystemVersion.h"
#include "prefs/AppDefaults.h"
#include "prefs/Preferences.h"
#include "prefs/SettingsStore.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// One scratch folder per process, made on first use.
const std::filesystem::path& scratchFile() {
    static const std::filesystem::path file = [] {
        std::string folder = (std::filesystem::temp_directory_path() / "lumenveil-fuzz-XXXXXX");
        if (!::mkdtemp(folder.data())) {
            std::abort();
        }
        return std::filesystem::path(folder) / "settings.json";
    }();
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumenveil;
    const auto& file = scratchFile();
    std::error_code ignored;
    std::filesystem::remove_all(file.parent_path(), ignored);
    std::filesystem::create_directories(file.parent_path(), ignored);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    FakeMainLoop loop;
    FakeSystemVersion system;
    {
        SettingsStore store(loop, file, [](const std::string&) {});
        registerAppDefaults(store, system);
        (void)readPreferences(store, system);
        store.setBool("focusModeEnabled", !store.boolForKey("focusModeEnabled"));
        loop.runUntilIdle();
    }
    return 0;
}
