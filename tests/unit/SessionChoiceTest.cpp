/*
 * Checks how the session kind, the compositor name and the supported verdict follow from
 * environment variables. Each table row supplies a small map, and the lookup handed to the code
 * under test reads that map instead of the process environment, so rows do not affect one another.
 * One parameterised test runs the whole table. A separate test builds choices directly and looks
 * at what the user is told about a session that is not supported.
 */
#include "app/SessionChoice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>

namespace lumenveil {
namespace {

// One row: the variables that are set and the three answers expected for them. A variable left out
// of the map counts as unset, which is a different input from one set to an empty string.
struct SessionCase {
    const char* name;
    std::map<std::string, std::string> environment;
    SessionChoice::Kind kind;
    const char* compositor;
    bool supported;
};

class SessionChoiceTest : public ::testing::TestWithParam<SessionCase> {};

TEST_P(SessionChoiceTest, ReadsTheSessionFromTheEnvironment) {
    const auto& environment = GetParam().environment;
    const auto choice =
        SessionChoice::fromEnvironment([&](const char* name) -> std::optional<std::string> {
            // An unset name gives nullopt, while a name stored with "" gives an optional that
            // holds an empty string. The EmptyWaylandDisplay row needs that difference: its empty
            // value must not be taken for a Wayland display.
            const auto it = environment.find(name);
            return it == environment.end() ? std::nullopt : std::optional(it->second);
        });
    EXPECT_EQ(choice.kind, GetParam().kind);
    EXPECT_EQ(choice.compositor, GetParam().compositor);
    EXPECT_EQ(choice.supported(), GetParam().supported);
}

using Kind = SessionChoice::Kind;
// Rows come in contrasting pairs. "ubuntu:GNOME" is split at the colon and yields GNOME, while
// "GNOME-Flashback" is one whole entry and is reported unchanged as unsupported. LUMENVEIL_SESSION
// outranks the display variables: "X11" wins even with only WAYLAND_DISPLAY set, but "mir" is not
// a known value, so the display decides. Letter case does not matter in "Wayland" or "X11". The
// final lambda turns each row's name into the test name, so names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Sessions, SessionChoiceTest,
    ::testing::Values(
        SessionCase{"X11", {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, Kind::x11, "", true},
        // XWayland's display beside a Wayland one: still a Wayland session.
        SessionCase{"SwayWithXWayland",
                    {{"DISPLAY", ":0"},
                     {"WAYLAND_DISPLAY", "wayland-1"},
                     {"SWAYSOCK", "/run/user/1000/sway-ipc.sock"}},
                    Kind::wayland,
                    "sway",
                    true},
        // GNOME's Wayland session, named alone or after another desktop; a desktop whose name
        // only starts so is not GNOME's.
        SessionCase{"GnomeBySessionType",
                    {{"XDG_SESSION_TYPE", "Wayland"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}},
                    Kind::wayland,
                    "GNOME",
                    true},
        SessionCase{
            "GnomeClassic",
            {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "GNOME-Classic:GNOME"}},
            Kind::wayland,
            "GNOME",
            true},
        SessionCase{"NotQuiteGnome",
                    {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "GNOME-Flashback"}},
                    Kind::wayland,
                    "GNOME-Flashback",
                    false},
        // Plasma's Wayland session, named among other desktops or alone; KDE's X11 session
        // stays an X11 one.
        SessionCase{"PlasmaWayland",
                    {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "KDE"}},
                    Kind::wayland,
                    "KDE",
                    true},
        SessionCase{"PlasmaAmongOthers",
                    {{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "neon:KDE"}},
                    Kind::wayland,
                    "KDE",
                    true},
        SessionCase{"NotQuiteKde",
                    {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "KDEish"}},
                    Kind::wayland,
                    "KDEish",
                    false},
        SessionCase{
            "PlasmaX11", {{"DISPLAY", ":0"}, {"XDG_CURRENT_DESKTOP", "KDE"}}, Kind::x11, "", true},
        SessionCase{"EmptyWaylandDisplay",
                    {{"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", ""}},
                    Kind::x11,
                    "",
                    true},
        SessionCase{"ForcedX11",
                    {{"WAYLAND_DISPLAY", "wayland-0"}, {"LUMENVEIL_SESSION", "X11"}},
                    Kind::x11,
                    "",
                    true},
        SessionCase{"ForcedWayland",
                    {{"DISPLAY", ":0"}, {"LUMENVEIL_SESSION", "wayland"}},
                    Kind::wayland,
                    "",
                    false},
        SessionCase{"UnknownForcingIgnored",
                    {{"WAYLAND_DISPLAY", "wayland-0"}, {"LUMENVEIL_SESSION", "mir"}},
                    Kind::wayland,
                    "",
                    false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(SessionChoice, AnUnsupportedSessionIsNamedInTheMessageAndTheDoctor) {
    const SessionChoice other{SessionChoice::Kind::wayland, "Hyprland"};
    // Only fragments are checked, so the sentence around them may change, but the compositor's
    // name and the sessions that do work must stay in it.
    EXPECT_THAT(other.unsupportedMessage(),
                ::testing::AllOf(::testing::HasSubstr("Wayland session"),
                                 ::testing::HasSubstr("(Hyprland) is not supported yet"),
                                 ::testing::HasSubstr("X11 sessions"), ::testing::HasSubstr("sway"),
                                 ::testing::HasSubstr("Plasma"), ::testing::HasSubstr("GNOME")));
    const auto check = other.doctorCheck();
    EXPECT_EQ(check.state, DoctorCheck::State::failed);
    EXPECT_EQ(check.detail, "Wayland (Hyprland): not supported yet");
    EXPECT_FALSE(check.advice.empty());
    // A default-constructed choice has to describe a supported session, otherwise the doctor would
    // report a failure here.
    EXPECT_EQ(SessionChoice{}.doctorCheck().state, DoctorCheck::State::ok);
}

} // namespace
} // namespace lumenveil
