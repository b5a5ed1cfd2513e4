/*
 * Checks how an argument list becomes the fields of a CommandLine, and how those fields are then
 * used. The first tests read the parsed fields directly, the next asks action() which single task
 * wins when several switches are given. The last ones turn a parsed line into a HandOver, pass it
 * through its two words and back, and look at the first argument.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>
#include <vector>

namespace lumenveil {
namespace {

// Puts a program path in front, as a real argument list has one. The list is taken by value, so
// the insertion works on a copy.
CommandLine parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "/usr/bin/lumenveil");
    return CommandLine::parse(arguments);
}

TEST(CommandLine, RecognisesEverySwitchByExactMatch) {
    const auto all = parse({"--hotkey-registration-probe", "--wallpaper-probe", "--start-inactive",
                            "--settings-in-background", "--settings-tab=appearance"});
    EXPECT_TRUE(all.hotkeyRegistrationProbe);
    EXPECT_TRUE(all.wallpaperProbe);
    EXPECT_TRUE(all.startInactive);
    EXPECT_TRUE(all.settingsInBackground);
    EXPECT_EQ(all.settingsTab, SettingsTab::appearance);

    // Each entry misses a switch by one detail: an added value, upper case, no dashes, a trailing
    // space, a single dash.
    const auto near = parse({"--start-inactive=1", "--START-INACTIVE", "start-inactive",
                             "--wallpaper-probe ", "-settings-tab=focus"});
    EXPECT_FALSE(near.startInactive);
    EXPECT_FALSE(near.wallpaperProbe);
    // No page at all, which differs from the general page that an unknown name selects.
    EXPECT_FALSE(near.settingsTab);
}

TEST(CommandLine, OnlyTheFirstSettingsTabCountsAndUnknownNamesSelectGeneral) {
    EXPECT_EQ(parse({"--settings-tab=shortcuts", "--settings-tab=focus"}).settingsTab,
              SettingsTab::shortcuts);
    EXPECT_EQ(parse({"--settings-tab=Focus"}).settingsTab, SettingsTab::general);
    // An empty name is still the first one given: it selects general, and the valid focus after it
    // is ignored.
    EXPECT_EQ(parse({"--settings-tab=", "--settings-tab=focus"}).settingsTab, SettingsTab::general);
    EXPECT_EQ(parse({"--settings-tab=focus"}).settingsTab, SettingsTab::focus);
    EXPECT_FALSE(parse({}).settingsTab);
}

// The hotkey probe wins over every other switch, then the wallpaper probe; help, the version
// and the doctor come after them.
TEST(CommandLine, ProbesTakePrecedenceOverEveryOtherSwitch) {
    using Action = CommandLine::Action;
    struct Case {
        std::vector<std::string> switches;
        Action action;
    };
    // Several rows list the weaker switch first, so the result has to come from the ranking and
    // not from the position on the line.
    const Case cases[] = {
        {{}, Action::run},
        {{"--start-inactive", "--settings-tab=focus"}, Action::run},
        {{"--doctor", "--hotkey-registration-probe"}, Action::hotkeyProbe},
        {{"--help", "--version", "--wallpaper-probe", "--hotkey-registration-probe"},
         Action::hotkeyProbe},
        {{"--help", "--wallpaper-probe"}, Action::wallpaperProbe},
        {{"--doctor", "--version", "--help"}, Action::help},
        {{"--doctor", "--version"}, Action::version},
        {{"--doctor", "--json"}, Action::doctor},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"lumenveil"};
        arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
        // The switches are added to the message because the rows share one loop and a failure
        // would not say which row it was.
        EXPECT_EQ(CommandLine::parse(arguments).action(), c.action)
            << ::testing::PrintToString(c.switches);
    }
}

// A second start hands its page and switches over in two words; an older start's single
// word still names its page, and a page this version does not know is its last one.
TEST(CommandLine, TheHandOverCarriesThePageAndTheSwitches) {
    const auto parsed = CommandLine::parse(std::vector<std::string>{
        "lumenveil", "--settings-tab=shortcuts", "--start-inactive", "--settings-in-background"});
    const HandOver handOver = parsed.handOver();
    EXPECT_EQ(handOver.tab, SettingsTab::shortcuts);
    EXPECT_TRUE(handOver.startInactive);
    EXPECT_TRUE(handOver.settingsInBackground);
    // Both words together must restore the page and both switches, or this comparison fails.
    EXPECT_EQ(HandOver::fromWords(handOver.toWords()), handOver);
    EXPECT_EQ(HandOver::fromWords({0, 0}), HandOver{});
    EXPECT_EQ(HandOver::fromWords({2, 0}).tab, SettingsTab::focus) << "an older start";
    EXPECT_EQ(HandOver::fromWords({9, 0}).tab, SettingsTab::shortcuts);
}

// No entry is skipped as the program's name, so a switch in first place takes effect like any
// other.
TEST(CommandLine, TheProgramPathIsComparedToo) {
    EXPECT_TRUE(CommandLine::parse(std::vector<std::string>{"--start-inactive"}).startInactive);
}

} // namespace
} // namespace lumenveil
