// Configuration lines split into words, as feh's record and sway's configuration write them.
#include "platform/linux/ConfigWords.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lumenveil {
namespace {

using ::testing::ElementsAre;

TEST(ConfigWords, QuotesKeepAWordTogetherInEachSyntax) {
    EXPECT_THAT(splitWords(R"(output "HDMI-A 1" bg '/a b/c.png' fill)", kSwayWords),
                ElementsAre("output", "HDMI-A 1", "bg", "/a b/c.png", "fill"));
    // The shell word is made of touching pieces: 'it', then an escaped apostrophe, then 's.png'.
    // With no blank between them they join into one word.
    EXPECT_THAT(splitWords(R"(feh --bg-fill 'it'\''s.png' a\ b)", kShellWords),
                ElementsAre("feh", "--bg-fill", "it's.png", "a b"));
    EXPECT_THAT(splitWords(R"(bg "x\y")", kSwayWords), ElementsAre("bg", R"(x\y)"))
        << "sway keeps a backslash";
    // Blanks only separate words, so a line of blanks gives an empty list.
    EXPECT_THAT(splitWords("  \t ", kSwayWords), ElementsAre());
    EXPECT_THAT(splitWords("bg 'open", kShellWords), ElementsAre("bg", "open"))
        << "a quote left open ends with the line";
    // An empty pair of quotes still counts as a word; dropping it would shift the words after it.
    EXPECT_THAT(splitWords("a '' b", kShellWords), ElementsAre("a", "", "b"));
}

} // namespace
} // namespace lumenveil
