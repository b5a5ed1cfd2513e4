#include "platform/WindowListNews.h"

#include <gtest/gtest.h>

namespace lumenveil {
namespace {

WindowRecord editor() {
    WindowRecord record;
    record.windowID = 1;
    record.pid = 100;
    record.ownerName = "Editor";
    record.windowName = "Notes";
    record.bounds = {100, 100, 400, 300};
    return record;
}

struct NewsCase {
    const char* name;
    void (*change)(std::vector<WindowRecord>&);
    // Nothing handed over at all, or handed over with this verdict.
    bool told;
    bool redraw;
    friend std::ostream& operator<<(std::ostream& out, const NewsCase& c) { return out << c.name; }
};

class News : public ::testing::TestWithParam<NewsCase> {};

TEST_P(News, JudgesWhatTheOverlaysAreDrawnFrom) {
    WindowRecord terminal = editor();
    terminal.windowID = 2;
    terminal.pid = 200;
    terminal.bounds = {600, 200, 500, 400};
    std::vector<WindowRecord> list{editor(), terminal};

    WindowListNews news;
    const auto first = news.next(list);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->redraw) << "the first reading is always news";

    GetParam().change(list);
    const auto change = news.next(list);
    ASSERT_EQ(change.has_value(), GetParam().told);
    if (change) {
        EXPECT_EQ(change->redraw, GetParam().redraw);
        EXPECT_EQ(*change->windows, list);
        EXPECT_EQ(news.last(), change->windows) << "kept, not copied";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, News,
    ::testing::Values(NewsCase{"Same", [](std::vector<WindowRecord>&) {}, false, false},
                      NewsCase{"Retitled", [](auto& l) { l[0].windowName = "Draft"; }, true, false},
                      NewsCase{"MovedWithinAPoint", [](auto& l) { l[0].bounds.x = 100.3; }, true,
                               false},
                      NewsCase{"Moved", [](auto& l) { l[0].bounds.x = 140; }, true, true},
                      NewsCase{"Resized", [](auto& l) { l[1].bounds.height = 420; }, true, true},
                      NewsCase{"Restacked", [](auto& l) { std::swap(l[0], l[1]); }, true, true},
                      NewsCase{"Closed", [](auto& l) { l.pop_back(); }, true, true},
                      NewsCase{"Faded", [](auto& l) { l[1].alpha = 0.5; }, true, true},
                      NewsCase{"Hidden", [](auto& l) { l[1].isOnscreen = false; }, true, true},
                      NewsCase{"FullScreen", [](auto& l) { l[1].fullScreen = true; }, true, true},
                      NewsCase{"KeptAbove", [](auto& l) { l[1].layer = 3; }, true, true},
                      NewsCase{"Sticky", [](auto& l) { l[1].sticky = true; }, true, true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(News, AfterForgettingTheSameListIsNewsAgain) {
    WindowListNews news;
    ASSERT_TRUE(news.next({editor()}));
    news.forget();
    const auto again = news.next({editor()});
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->redraw);
}

} // namespace
} // namespace lumenveil
