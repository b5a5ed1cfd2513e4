// Colour texts as the settings file holds them: any text parses to some colour, and what the
// program writes back parses to the same colour.
#include "base/Colors.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumenveil;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Color color = parseHexColor(text, Color{0.5, 0.5, 0.5, 1});
    const std::string written = formatHexColor(color);
    if (formatHexColor(parseHexColor(written, Color{})) != written) {
        std::abort();
    }
    return 0;
}
