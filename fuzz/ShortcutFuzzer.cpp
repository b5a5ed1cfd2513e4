// A stored shortcut as any program may have written it: decoded, and a decoded one survives
// being written and read again.
#include "controls/KeyboardShortcuts.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumenveil;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto shortcut = decodeShortcut(SettingValue(text));
    if (shortcut && decodeShortcut(SettingValue(encodeShortcut(*shortcut))) != shortcut) {
        std::abort();
    }
    return 0;
}
