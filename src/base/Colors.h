#pragma once

#include <string>
#include <string_view>

namespace lumenveil {

// An sRGB colour with straight (not premultiplied) alpha; components are nominally 0...1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    bool operator==(const Color&) const = default;
};

// Reads "RRGGBBAA" or "RRGGBB", with an optional "#", any case and surrounding white space.
// Blank text gives the fallback; text that is not hexadecimal gives black (see the .cpp).
Color parseHexColor(std::string_view text, Color fallback);
// Eight upper-case hexadecimal digits, RRGGBBAA; components outside 0...1 are clamped.
std::string formatHexColor(const Color& color);

} // namespace lumenveil
