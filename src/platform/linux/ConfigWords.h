#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumenveil {

// How a configuration line splits into words: by blanks, with quotes keeping a word together.
struct WordSyntax {
    // The characters that open and close a quoted part.
    std::string_view quotes;
    // A backslash takes the next character as it is (outside quotes).
    bool backslashEscapes = false;
};

// A shell line as feh writes it into ~/.fehbg: single quotes, '\'' for a quote.
inline constexpr WordSyntax kShellWords{"'", true};
// sway's configuration: double or single quotes.
inline constexpr WordSyntax kSwayWords{"\"'", false};

std::vector<std::string> splitWords(std::string_view line, WordSyntax syntax);

} // namespace lumenveil
