/*
 * Splits a line in one pass over its characters, collecting the current word and remembering which
 * quote is open. The caller's WordSyntax decides what counts as a quote or an escape.
 */
#include "platform/linux/ConfigWords.h"

#include <cctype>

namespace lumenveil {

std::vector<std::string> splitWords(std::string_view line, WordSyntax syntax) {
    std::vector<std::string> result;
    std::string current;
    bool inWord = false;
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Inside quotes only the same quote character ends the part; blanks, backslashes and other
        // quotes are kept.
        if (quote) {
            if (c == quote) {
                quote = 0;
            } else {
                current += c;
            }
        } else if (syntax.quotes.find(c) != std::string_view::npos) {
            quote = c;
            // Marks a word even if nothing follows, so '' yields an empty word.
            inWord = true;
        } else if (syntax.backslashEscapes && c == '\\' && i + 1 < line.size()) {
            // Skips the escaped character's own meaning: 'it'\''s' becomes it's. A backslash at
            // the end of the line stays as it is.
            current += line[++i];
            inWord = true;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            if (inWord) {
                result.push_back(current);
                current.clear();
                inWord = false;
            }
        } else {
            current += c;
            inWord = true;
        }
    }
    // The last word has no blank after it; an unclosed quote also ends here.
    if (inWord) {
        result.push_back(current);
    }
    return result;
}

} // namespace lumenveil
