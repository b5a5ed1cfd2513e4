#include "base/Colors.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace lumenveil {
namespace {

bool isSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Leading hexadecimal digits as a number, saturating on overflow; an optional "0X" prefix is
// accepted, as the classic hexadecimal scanners do. No digits give 0.
std::uint64_t scanHex(std::string_view text) {
    if (text.size() > 2 && text[0] == '0' && text[1] == 'X' && hexDigit(text[2]) >= 0) {
        text.remove_prefix(2);
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        const int digit = hexDigit(c);
        if (digit < 0) {
            break;
        }
        if (value > (std::numeric_limits<std::uint64_t>::max() >> 4)) {
            return std::numeric_limits<std::uint64_t>::max();
        }
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    return value;
}

double byteAt(std::uint64_t value, int shift) {
    return static_cast<double>((value >> shift) & 0xFF) / 255.0;
}

int toByte(double component) {
    if (std::isnan(component)) {
        return 0;
    }
    // Halves round away from zero, as std::round does.
    return static_cast<int>(std::clamp(std::round(component * 255.0), 0.0, 255.0));
}

} // namespace

Color parseHexColor(std::string_view text, Color fallback) {
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        return fallback;
    }
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    std::string_view digits = upper;
    if (digits.front() == '#') {
        digits.remove_prefix(1);
    }
    const std::uint64_t v = scanHex(digits);
    // The length counts every character, hexadecimal or not, so "ZZZZZZZZ" reads as eight
    // digits with alpha 0: transparent black.
    if (digits.size() < 8) {
        return Color{byteAt(v, 16), byteAt(v, 8), byteAt(v, 0), 1.0};
    }
    return Color{byteAt(v, 24), byteAt(v, 16), byteAt(v, 8), byteAt(v, 0)};
}

std::string formatHexColor(const Color& color) {
    char buffer[9];
    std::snprintf(buffer, sizeof buffer, "%02X%02X%02X%02X", toByte(color.red), toByte(color.green),
                  toByte(color.blue), toByte(color.alpha));
    return buffer;
}

} // namespace lumenveil
