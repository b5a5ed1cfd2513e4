// The window list our KWin script reports: what a report's text means, and what the list tells
// its watchers and observers as reports come.
#include "platform/wayland/reported/ReportedWindowList.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace lumenveil {
namespace {

// A report of the script's form, windows given bottom to top.
std::string report(const std::string& active, const std::string& windows,
                   const std::string& space = "1/", int version = reported::kReportVersion) {
    // The parts are pasted in as they are, so the ids must need no JSON escaping. An empty active
    // id means no window has the focus, and windows is a list of entries already joined by commas.
    return R"({"version": )" + std::to_string(version) + R"(, "active": ")" + active +
           R"(", "space": ")" + space + R"(", "windows": [)" + windows + "]}";
}

std::string window(const std::string& id, int pid, int x, const std::string& kind = "normal",
                   bool shown = true, bool keepAbove = false) {
    // Just x varies; y = 10 and the size of 100 by 80 are fixed, and the tests count on them. The
    // application id comes from the pid, so two windows with one pid belong to one application.
    return R"({"id": ")" + id + R"(", "appId": "app)" + std::to_string(pid) + R"(", "pid": )" +
           std::to_string(pid) + R"(, "caption": "c", "x": )" + std::to_string(x) +
           R"(, "y": 10, "width": 100, "height": 80, "kind": ")" + kind + R"(", "keepAbove": )" +
           (keepAbove ? "true" : "false") + R"(, "shown": )" + (shown ? "true" : "false") + "}";
}

TEST(WindowReport, ATextThatIsNoReportOfThisVersionIsRefusedAndSaysWhy) {
    struct Case {
        std::string text;
        reported::ReportProblem problem;
    };
    const Case cases[] = {
        {"not json", reported::ReportProblem::notAReport},
        {"[1, 2]", reported::ReportProblem::notAReport},
        {R"({"version": 1, "windows": 3})", reported::ReportProblem::notAReport},
        {report("", "", "1/", 2), reported::ReportProblem::otherVersion},
        {R"({"version": "1", "windows": []})", reported::ReportProblem::otherVersion},
    };
    for (const auto& c : cases) {
        // Set back for each case, so a parser that left the problem untouched would fail instead
        // of passing with the previous answer.
        reported::ReportProblem problem = reported::ReportProblem::none;
        EXPECT_FALSE(reported::parseReport(c.text, &problem)) << c.text;
        EXPECT_EQ(problem, c.problem) << c.text;
    }
}

// The output under the pointer, where the compositor's half says it: a rectangle with a size,
// or nothing (a script or extension too old to say, or a value that makes no sense).
TEST(WindowReport, ThePointersOutputIsReadWhereItMakesSense) {
    struct Case {
        std::string field;
        std::optional<Rect> output;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {R"(, "pointerOutput": {"x": 1024, "y": 0, "width": 1024, "height": 768})",
         Rect{1024, 0, 1024, 768}},
        {R"(, "pointerOutput": {"x": -1280, "y": -10.5, "width": 1280, "height": 800})",
         Rect{-1280, -10.5, 1280, 800}},
        {R"(, "pointerOutput": null)", std::nullopt},
        {R"(, "pointerOutput": [0, 0, 1024, 768])", std::nullopt},
        {R"(, "pointerOutput": {"x": 0, "y": 0, "width": 1024})", std::nullopt},
        {R"(, "pointerOutput": {"x": "0", "y": 0, "width": 1024, "height": 768})", std::nullopt},
        {R"(, "pointerOutput": {"x": 0, "y": 0, "width": 0, "height": 768})", std::nullopt},
        {R"(, "pointerOutput": {"x": 0, "y": 0, "width": 1024, "height": -768})", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string text =
            R"({"version": 1, "active": "", "space": "1/", "windows": [])" + c.field + "}";
        const auto parsed = reported::parseReport(text);
        ASSERT_TRUE(parsed) << text << ": the report itself stands";
        EXPECT_EQ(parsed->pointerOutput, c.output) << text;
    }
}

TEST(WindowReport, AFullScreenWindowIsMarkedAndAnOlderReportWithoutTheFieldIsNot) {
    reported::WindowNumbers numbers;
    auto full = window("{video}", 21, 0);
    full.insert(full.size() - 1, R"(, "fullScreen": true)");
    const auto parsed =
        reported::parseReport(report("{video}", window("{old}", 20, 0) + "," + full));
    ASSERT_TRUE(parsed);
    const auto windows = reported::windowsOf(*parsed, Point{0, 0}, numbers);
    ASSERT_EQ(windows.onScreen.size(), 2u);
    EXPECT_TRUE(windows.onScreen[0].fullScreen);
    EXPECT_EQ(windows.onScreen[0].layer, windowlevel::normal);
    EXPECT_FALSE(windows.onScreen[1].fullScreen);
}

TEST(WindowReport, OddWindowEntriesAreReadSafelyOrPassedOver) {
    const auto parsed = reported::parseReport(report(
        "", R"({"id": ""}, 7, {"id": "a", "pid": -5, "x": "left", "width": -3, "height": null},
               {"id": "b", "pid": 1e12, "x": 1.5})"));
    ASSERT_TRUE(parsed);
    // The entry with an empty id and the bare number 7 are dropped without spoiling the rest of
    // the report.
    ASSERT_EQ(parsed->windows.size(), 2u) << "an entry without an id is no window";
    EXPECT_EQ(parsed->windows[0].pid, 0);
    // Text, a negative width, a null and a missing y each become 0 on their own. The window itself
    // is kept.
    EXPECT_EQ(parsed->windows[0].frame, (Rect{0, 0, 0, 0}));
    // 1e12 doesn't fit in 32 bits. It becomes 0 rather than a cut-off number that might be another
    // process's pid.
    EXPECT_EQ(parsed->windows[1].pid, 0) << "a pid out of range is none";
    EXPECT_EQ(parsed->windows[1].frame.x, 1.5);
}

TEST(WindowReport, TheListRunsFrontToBackWithShownWindowsOnlyAtTheirLevels) {
    reported::WindowNumbers numbers;
    const auto parsed = reported::parseReport(report(
        "{b}", window("{desk}", 9, 0, "desktop") + "," + window("{a}", 11, 0) + "," +
                   window("{hidden}", 12, 0, "normal", false) + "," + window("{b}", 13, 200) + "," +
                   window("{above}", 14, 400, "dialog", true, true) + "," +
                   window("{panel}", 15, 0, "shell") + "," + window("{osd}", 16, 0, "other")));
    ASSERT_TRUE(parsed);
    const auto windows = reported::windowsOf(*parsed, Point{0, 0}, numbers);
    std::vector<std::string> order;
    for (const auto& record : windows.onScreen) {
        order.push_back(std::to_string(record.pid) + "@" + std::to_string(record.layer));
    }
    const std::vector<std::string> expected{"16@" + std::to_string(windowlevel::status),
                                            "14@" + std::to_string(windowlevel::floating), "13@0",
                                            "11@0", "9@" + std::to_string(windowlevel::desktop)};
    EXPECT_EQ(order, expected) << "the layer-shell surface and the minimised window are left out";
    EXPECT_EQ(windows.focusedPID, 13);
    for (const auto& record : windows.onScreen) {
        EXPECT_FALSE(record.fullScreen) << record.pid;
    }
    std::vector<std::int32_t> running;
    for (const auto& application : windows.running) {
        running.push_back(application.pid);
    }
    EXPECT_EQ(running, (std::vector<std::int32_t>{11, 12, 13, 14}))
        << "every normal window's application, the minimised one's too";
    std::vector<std::int32_t> existing;
    for (const auto& window : windows.existing) {
        existing.push_back(window.pid);
    }
    EXPECT_EQ(existing, (std::vector<std::int32_t>{16, 14, 13, 12, 11, 9}))
        << "every window but the layer-shell surface, the minimised one too: it is not closed";
}

TEST(WindowReport, FramesAreMovedToTheListsOriginAndWindowsKeepTheirNumbers) {
    reported::WindowNumbers numbers;
    // The same numbers object serves both calls; with a new one, the second report couldn't
    // recognise {a}.
    const auto first = reported::windowsOf(
        *reported::parseReport(report("", window("{a}", 11, 300) + "," + window("{b}", 12, 0))),
        Point{100, -50}, numbers);
    const auto second = reported::windowsOf(
        *reported::parseReport(report("", window("{a}", 11, 310))), Point{100, -50}, numbers);
    ASSERT_EQ(first.onScreen.size(), 2u);
    // {a} is reported first, so it is at the back, at index 1. The origin is subtracted: 300 - 100
    // = 200 and 10 - (-50) = 60, with the size unchanged.
    EXPECT_EQ(first.onScreen[1].bounds, (Rect{200, 60, 100, 80}));
    // {a} has moved by 10 and is now alone in the list, yet it keeps its number, since that
    // follows the id and not the position or frame.
    EXPECT_EQ(second.onScreen[0].windowID, first.onScreen[1].windowID);
    EXPECT_NE(first.onScreen[0].windowID, first.onScreen[1].windowID);
}

// A report whose windows lie on two outputs side by side (1024 wide each), and the output under
// the pointer when it is given.
std::string twoOutputReport(const std::string& pointerOutput) {
    // Bottom to top: the active window on the left output, then over everything a window kept
    // above and a dock, both on the right one.
    std::string text = report("{a}", window("{a}", 11, 100) + "," +
                                         window("{above}", 12, 1300, "normal", true, true) + "," +
                                         window("{dock}", 13, 1500, "dock"));
    if (!pointerOutput.empty()) {
        text.insert(text.size() - 1, R"(, "pointerOutput": )" + pointerOutput);
    }
    return text;
}

// The display a person works on is the output under the pointer as the compositor says, and,
// from a half too old to say, the active window's; never the dock's nor the kept-above
// window's that lie in front of it.
TEST(ReportedWindowList, ThePointersDisplayIsTheReportedOutputElseTheActiveWindows) {
    struct Case {
        const char* what;
        std::string report;
        std::optional<Point> centre;
    };
    const Case cases[] = {
        {"the pointer on the left output",
         twoOutputReport(R"({"x": 0, "y": 0, "width": 1024, "height": 768})"), Point{512, 384}},
        {"the pointer on the right output",
         twoOutputReport(R"({"x": 1024, "y": 0, "width": 1024, "height": 768})"), Point{1536, 384}},
        {"no output reported", twoOutputReport(""), Point{150, 50}},
        {"no output reported and no active window",
         report("", window("{a}", 11, 100) + "," + window("{dock}", 13, 1500, "dock")),
         std::nullopt},
        {"no output reported and the active window minimised",
         report("{a}", window("{a}", 11, 100, "normal", false)), std::nullopt},
    };
    for (const auto& c : cases) {
        ReportedWindowList list{[](bool) {}, [] { return Point{}; }};
        EXPECT_EQ(list.pointerCentre(), std::nullopt) << "nothing before a report";
        list.take(c.report);
        EXPECT_EQ(list.pointerCentre(), c.centre) << c.what;
        list.forget();
        EXPECT_EQ(list.pointerCentre(), std::nullopt) << c.what << ": forgotten with the list";
    }
}

class ReportedWindowListTest : public ::testing::Test {
protected:
    // The first callback records each request to switch reporting on or off. The second gives the
    // zero point, so frames stay as reported.
    ReportedWindowList list{[this](bool on) { reporting.push_back(on); }, [] { return Point{}; }};
    std::vector<bool> reporting;
};

TEST_F(ReportedWindowListTest, TheScriptRunsWhileWatchedAndTheListIsUnknownUntilItReports) {
    EXPECT_FALSE(list.onScreenWindows());
    int changes = 0;
    auto watch = list.watchChanges([&](const WindowListChange&) { ++changes; });
    EXPECT_EQ(reporting, std::vector<bool>{true});
    list.take(report("{a}", window("{a}", 11, 0)));
    ASSERT_TRUE(list.onScreenWindows());
    EXPECT_EQ(changes, 1);
    // The same windows again, the caption aside, change nothing a watcher needs.
    list.take(report("{a}", window("{a}", 11, 0)));
    EXPECT_EQ(changes, 1);
    list.take(report("{a}", window("{a}", 11, 5)));
    EXPECT_EQ(changes, 2);
    watch.cancel();
    EXPECT_EQ(reporting, (std::vector<bool>{true, false}));
}

// The settings window asks for the running applications with every effect off, when the
// script is stopped: a report is fetched for it then, and only then.
TEST_F(ReportedWindowListTest, RunningApplicationsAreFetchedWhileNobodyWatches) {
    int fetches = 0;
    list.setFetch([&] {
        ++fetches;
        list.take(report("", window("{a}", 11, 0)));
    });
    std::vector<RunningApplication> answered;
    auto asked = list.askRunningApplications(
        [&](const std::vector<RunningApplication>& running) { answered = running; });
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(fetches, 1);
    auto watch = list.watchChanges([](const WindowListChange&) {});
    answered.clear();
    auto again = list.askRunningApplications(
        [&](const std::vector<RunningApplication>& running) { answered = running; });
    EXPECT_EQ(fetches, 1) << "the running script reports by itself";
    EXPECT_EQ(answered.size(), 1u);
}

// The script's report comes on a later turn of the loop: those who asked are answered then,
// once, and nobody waits on the loop for it. A report that does not come answers with the last
// one; an asker gone hears nothing.
TEST_F(ReportedWindowListTest, RunningApplicationsFetchedAreAnsweredWhenTheReportComes) {
    int fetches = 0;
    list.setFetch([&] { ++fetches; });
    std::vector<std::vector<RunningApplication>> first, second;
    auto asked = list.askRunningApplications(
        [&](const std::vector<RunningApplication>& running) { first.push_back(running); });
    auto gone = list.askRunningApplications(
        [&](const std::vector<RunningApplication>&) { ADD_FAILURE() << "its asker went"; });
    auto alsoAsked = list.askRunningApplications(
        [&](const std::vector<RunningApplication>& running) { second.push_back(running); });
    gone.cancel();
    EXPECT_EQ(fetches, 1) << "one fetch for all who asked meanwhile";
    EXPECT_FALSE(list.take(R"({"version": 0, "windows": []})"));
    EXPECT_TRUE(first.empty()) << "a report of another version answers nothing";
    list.take(report("", window("{a}", 11, 0) + "," + window("{b}", 12, 200)));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].size(), 2u);
    EXPECT_EQ(second, first);
    list.take(report("", window("{a}", 11, 0)));
    EXPECT_EQ(first.size(), 1u) << "answered once";

    auto late = list.askRunningApplications(
        [&](const std::vector<RunningApplication>& running) { first.push_back(running); });
    EXPECT_EQ(fetches, 2);
    list.noReport();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1].size(), 1u) << "the last report's applications";
}

TEST_F(ReportedWindowListTest, ObserversHearOfFocusSpaceAndApplicationChanges) {
    int activated = 0, spaces = 0, terminated = 0;
    // The returned handles are kept for the whole test, as the subscriptions belong to them.
    auto a = list.addObserver(WorkspaceEvent::didActivateApplication, [&] { ++activated; });
    auto s = list.addObserver(WorkspaceEvent::activeSpaceDidChange, [&] { ++spaces; });
    auto t = list.addObserver(WorkspaceEvent::didTerminateApplication, [&] { ++terminated; });
    const std::string both = window("{a}", 11, 0) + "," + window("{b}", 12, 200);
    // From nothing to {a} is the first activation, and the step to {b} is the second. The later
    // reports keep {b} active and add none.
    list.take(report("{a}", both));
    EXPECT_EQ(list.frontmostApplicationPID(), 11);
    list.take(report("{b}", both));
    EXPECT_EQ(list.frontmostApplicationPID(), 12);
    list.take(report("{b}", both, "2/"));
    // {a} was the one window of process 11, so its absence is taken as the end of that
    // application. Focus and space stay the same and cause no further calls.
    list.take(report("{b}", window("{b}", 12, 200), "2/"));
    EXPECT_EQ(activated, 2);
    EXPECT_EQ(spaces, 1);
    EXPECT_EQ(terminated, 1);
    // A report of another version changes nothing.
    list.take(report("", "", "3/", 99));
    EXPECT_EQ(list.frontmostApplicationPID(), 12);
}

// The border leaves out what lies over the active window: the shown windows reported above
// it (a keep-above one, a dock), never those below it or hidden.
TEST_F(ReportedWindowListTest, TheFramesAboveAWindowAreTheShownWindowsReportedOverIt) {
    list.take(report("{b}", window("{a}", 11, 0) + "," + window("{b}", 12, 200) + "," +
                                window("{c}", 13, 400, "normal", false) + "," +
                                window("{d}", 14, 600, "normal", true, true) + "," +
                                window("{e}", 15, 800, "dock")));
    const auto windows = list.onScreenWindows().value_or(std::vector<WindowRecord>{});
    const auto numberOf = [&](int pid) {
        for (const auto& record : windows) {
            if (record.pid == pid) {
                return record.windowID;
            }
        }
        return 0u;
    };
    EXPECT_EQ(list.framesAbove(numberOf(12)),
              (std::vector<Rect>{Rect{800, 10, 100, 80}, Rect{600, 10, 100, 80}}));
    EXPECT_TRUE(list.framesAbove(numberOf(15)).empty()) << "nothing over the topmost";
    EXPECT_TRUE(list.framesAbove(9999).empty()) << "an unknown window";
}

} // namespace
} // namespace lumenveil
