// The doctor's report and the checks it makes of the program's own files.
#include "app/Doctor.h"

#include "TestSupport.h"
#include "app/CommandLine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace lumenveil {
namespace {

using State = DoctorCheck::State;

// The state is padded to seven characters, the length of "warning", so the names line up. Advice
// goes on its own line, indented by the ten characters that "[warning] " takes up, and a check
// with empty advice gets no such line.
TEST(DoctorReport, WarningsPassFailuresDoNotAndBothSayWhatToDo) {
    const std::vector<DoctorCheck> checks{
        {"X display", State::ok, ":0", ""},
        {"system tray", State::warning, "none", "Start one."},
    };
    EXPECT_EQ(doctorExitCode(checks), 0);
    EXPECT_EQ(doctorText(checks), "[ok     ] X display: :0\n"
                                  "[warning] system tray: none\n"
                                  "          Start one.\n");
    // One failed check is enough to turn the exit code to 1 and "ok" to false, although the other
    // two checks still pass.
    auto failing = checks;
    failing.push_back({"compositing manager", State::failed, "none", "Start picom."});
    EXPECT_EQ(doctorExitCode(failing), 1);
    const auto json = nlohmann::json::parse(doctorJson(failing));
    EXPECT_FALSE(json["ok"].get<bool>());
    EXPECT_EQ(json["checks"][2]["state"], "failed");
    EXPECT_EQ(json["checks"][2]["advice"], "Start picom.");
    // Names from other programs need not be UTF-8; the report still parses.
    EXPECT_NO_THROW(nlohmann::json::parse(doctorJson({{"window manager", State::ok, "\xff", ""}})));
}

// The steps build on each other: the file is checked before it exists, then with two different
// modes. The modes are set with chmod because the mode of a newly written file depends on the
// process's umask.
TEST(DoctorSettingsFile, MissingPrivateOpenAndNotAFile) {
    testing::TemporaryDirectory folder;
    const auto file = folder / "settings.json";
    EXPECT_EQ(settingsFileCheck(file).state, State::ok) << "not there yet is fine";
    testing::writeFile(file, "{}");
    ::chmod(file.c_str(), 0600);
    EXPECT_EQ(settingsFileCheck(file).state, State::ok);
    ::chmod(file.c_str(), 0644);
    // 0644 lets the group and others read the file, which is a warning and not a failure.
    EXPECT_EQ(settingsFileCheck(file).state, State::warning);
    EXPECT_EQ(settingsFileCheck(folder.path()).state, State::failed) << "a folder";
}

TEST(CommandLineSwitches, DoctorHelpVersionAndUnknownOnes) {
    const std::vector<std::string> arguments{
        "lumenveil", "--doctor", "--json", "--frobnicate", "--settings-tab=focus",
        "-platform", "--version"};
    const auto line = CommandLine::parse(arguments);
    EXPECT_TRUE(line.doctor);
    EXPECT_TRUE(line.json);
    EXPECT_TRUE(line.version);
    EXPECT_FALSE(line.help);
    // Only the unrecognised word with two dashes is collected; "-platform" with its single dash
    // and the program name are not reported.
    EXPECT_EQ(line.unknownSwitches, std::vector<std::string>{"--frobnicate"});
    EXPECT_EQ(line.settingsTab, SettingsTab::focus);
    EXPECT_NE(std::string(CommandLine::usage()).find("--hotkey-registration-probe"),
              std::string::npos);
}

} // namespace
} // namespace lumenveil
