#include "app/SessionChoice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <vector>

namespace lumenveil {
namespace {

// A machine as the session sees it: the process behind the display, the runtime directory's
// entries, the processes running.
struct Machine {
    std::optional<DisplayServer> server;
    std::vector<std::string> runtimeEntries;
    std::map<std::int32_t, std::string> processes;
};

struct SessionCase {
    const char* name;
    std::map<std::string, std::string> environment;
    SessionChoice::Kind kind;
    const char* compositor;
    bool supported;
    Machine machine = {};
    // Which backend: "sway", "kwin", "gnome" or "" (none).
    const char* backend = "";
    const char* swaySocket = "";
};

void PrintTo(const SessionCase& c, std::ostream* out) {
    *out << c.name;
}

class SessionChoiceTest : public ::testing::TestWithParam<SessionCase> {};

TEST_P(SessionChoiceTest, ReadsTheSessionFromTheEnvironment) {
    const auto& environment = GetParam().environment;
    const Machine& machine = GetParam().machine;
    SessionProcesses processes{[&] { return machine.server; },
                               [&](const std::string& directory) {
                                   return directory == "/run/user/1000"
                                              ? machine.runtimeEntries
                                              : std::vector<std::string>();
                               },
                               [&](std::int32_t pid) -> std::optional<std::string> {
                                   const auto it = machine.processes.find(pid);
                                   return it == machine.processes.end() ? std::nullopt
                                                                        : std::optional(it->second);
                               }};
    const auto choice = SessionChoice::fromEnvironment(
        [&](const char* name) -> std::optional<std::string> {
            const auto it = environment.find(name);
            return it == environment.end() ? std::nullopt : std::optional(it->second);
        },
        processes);
    EXPECT_EQ(choice.kind, GetParam().kind);
    EXPECT_EQ(choice.compositor, GetParam().compositor);
    EXPECT_EQ(choice.supported(), GetParam().supported);
    const std::string backend =
        choice.sway ? "sway" : (choice.kwin ? "kwin" : (choice.gnome ? "gnome" : ""));
    if (choice.kind == SessionChoice::Kind::wayland) {
        EXPECT_EQ(backend, GetParam().backend);
    }
    EXPECT_EQ(choice.swaySocket, GetParam().swaySocket);
}

using Kind = SessionChoice::Kind;
const std::map<std::string, std::string> kWaylandClient{{"WAYLAND_DISPLAY", "wayland-0"},
                                                        {"XDG_RUNTIME_DIR", "/run/user/1000"}};

std::map<std::string, std::string> waylandClient(std::map<std::string, std::string> more) {
    more.insert(kWaylandClient.begin(), kWaylandClient.end());
    return more;
}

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
                    true,
                    {},
                    "sway",
                    "/run/user/1000/sway-ipc.sock"},
        // GNOME Shell's sessions, named alone or after a desktop that runs the Shell itself.
        SessionCase{"GnomeBySessionType",
                    {{"XDG_SESSION_TYPE", "Wayland"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}},
                    Kind::wayland,
                    "ubuntu",
                    true,
                    {},
                    "gnome"},
        SessionCase{"GnomeClassic",
                    waylandClient({{"XDG_CURRENT_DESKTOP", "GNOME-Classic:GNOME"}}),
                    Kind::wayland,
                    "GNOME-Classic",
                    true,
                    {},
                    "gnome"},
        SessionCase{"PopGnome",
                    waylandClient({{"XDG_CURRENT_DESKTOP", "pop:GNOME"}}),
                    Kind::wayland,
                    "pop",
                    true,
                    {},
                    "gnome"},
        // A desktop that names GNOME but runs a compositor of its own is not the Shell's...
        SessionCase{"BudgieIsNotTheShell", waylandClient({{"XDG_CURRENT_DESKTOP", "Budgie:GNOME"}}),
                    Kind::wayland, "Budgie", false},
        SessionCase{"PhoshIsNotTheShell", waylandClient({{"XDG_CURRENT_DESKTOP", "Phosh:GNOME"}}),
                    Kind::wayland, "Phosh", false},
        SessionCase{"NotQuiteGnome", waylandClient({{"XDG_CURRENT_DESKTOP", "GNOME-Flashback"}}),
                    Kind::wayland, "GNOME-Flashback", false},
        // ...and the Shell serving the display is, whatever its desktop calls itself.
        SessionCase{"TheShellServesTheDisplay",
                    waylandClient({{"XDG_CURRENT_DESKTOP", "endless:GNOME"}}),
                    Kind::wayland,
                    "GNOME Shell",
                    true,
                    {DisplayServer{1500, 1000, "gnome-shell"}},
                    "gnome"},
        // Plasma's Wayland session, named among other desktops or alone; KDE's X11 session
        // stays an X11 one.
        SessionCase{"PlasmaWayland",
                    waylandClient({{"XDG_CURRENT_DESKTOP", "KDE"}}),
                    Kind::wayland,
                    "KDE",
                    true,
                    {},
                    "kwin"},
        SessionCase{"PlasmaAmongOthers",
                    {{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "neon:KDE"}},
                    Kind::wayland,
                    "neon",
                    true,
                    {},
                    "kwin"},
        SessionCase{"NotQuiteKde", waylandClient({{"XDG_CURRENT_DESKTOP", "KDEish"}}),
                    Kind::wayland, "KDEish", false},
        SessionCase{
            "PlasmaX11", {{"DISPLAY", ":0"}, {"XDG_CURRENT_DESKTOP", "KDE"}}, Kind::x11, "", true},
        // An unsupported compositor by its own name: the process serving the display first
        // (unwrapped as NixOS runs it), then its own variables, then the desktop's most
        // particular name, then the session's.
        SessionCase{"LabwcByItsProcess",
                    waylandClient({{"XDG_CURRENT_DESKTOP", "wlroots"}}),
                    Kind::wayland,
                    "labwc",
                    false,
                    {DisplayServer{900, 1000, "labwc"}}},
        SessionCase{"HyprlandWrappedByNixos",
                    waylandClient({}),
                    Kind::wayland,
                    "Hyprland",
                    false,
                    {DisplayServer{900, 1000, ".Hyprland-wrapp"}}},
        SessionCase{"HyprlandByItsVariable",
                    waylandClient({{"HYPRLAND_INSTANCE_SIGNATURE", "abc_123"},
                                   {"XDG_CURRENT_DESKTOP", "wlroots"}}),
                    Kind::wayland, "Hyprland", false},
        SessionCase{"NiriByItsVariable",
                    waylandClient({{"NIRI_SOCKET", "/run/user/1000/niri.sock"}}), Kind::wayland,
                    "niri", false},
        SessionCase{"LabwcByItsDesktopName",
                    waylandClient({{"XDG_CURRENT_DESKTOP", "labwc:wlroots"}}), Kind::wayland,
                    "labwc", false},
        SessionCase{"RiverBySessionPath",
                    waylandClient({{"DESKTOP_SESSION", "/usr/share/wayland-sessions/river"}}),
                    Kind::wayland, "river", false},
        // sway without SWAYSOCK (a program systemd started): the socket of the sway serving
        // the display, found in the runtime directory; by the desktop's name only where the
        // display's server cannot be asked, and only when a single sway runs.
        SessionCase{"SwayFoundByItsServer",
                    waylandClient({{"XDG_CURRENT_DESKTOP", "Hyprland"}}),
                    Kind::wayland,
                    "sway",
                    true,
                    {DisplayServer{4242, 1000, "sway"},
                     {"bus", "sway-ipc.1000.77.sock", "sway-ipc.1000.4242.sock", "wayland-0"},
                     {{77, "sway"}, {4242, "sway"}}},
                    "sway",
                    "/run/user/1000/sway-ipc.1000.4242.sock"},
        SessionCase{"SwayFoundByItsDesktopName",
                    waylandClient({{"XDG_CURRENT_DESKTOP", "sway"}}),
                    Kind::wayland,
                    "sway",
                    true,
                    {std::nullopt,
                     {"sway-ipc.1000.12.sock", "sway-ipc.1000.13.sock", "sway-ipc.x.14.sock"},
                     {{13, "sway"}, {12, "bash"}, {14, "sway"}}},
                    "sway",
                    "/run/user/1000/sway-ipc.1000.13.sock"},
        SessionCase{"TwoSwaysAndNoTellingWhich",
                    waylandClient({{"XDG_CURRENT_DESKTOP", "sway"}}),
                    Kind::wayland,
                    "sway",
                    true,
                    {std::nullopt,
                     {"sway-ipc.1000.12.sock", "sway-ipc.1000.13.sock"},
                     {{12, "sway"}, {13, "sway"}}},
                    "sway",
                    ""},
        SessionCase{"ANameSaysSwayButLabwcServes",
                    waylandClient({{"XDG_CURRENT_DESKTOP", "sway"}}),
                    Kind::wayland,
                    "labwc",
                    false,
                    {DisplayServer{900, 1000, "labwc"}, {"sway-ipc.1000.13.sock"}, {{13, "sway"}}}},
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

TEST(SessionChoice, AnUnsupportedCompositorIsNamedWhereverItIsSaid) {
    const SessionChoice other{SessionChoice::Kind::wayland, "labwc"};
    EXPECT_THAT(other.unsupportedMessage(),
                ::testing::AllOf(::testing::HasSubstr("Wayland session"),
                                 ::testing::HasSubstr("(labwc) is not supported yet"),
                                 ::testing::HasSubstr("X11 sessions"), ::testing::HasSubstr("sway"),
                                 ::testing::HasSubstr("Plasma"), ::testing::HasSubstr("GNOME")));
    // What the user sees names the compositor, the desktops served and what to do.
    const auto notice = other.unsupportedNotice();
    EXPECT_EQ(notice.title, "Lumenveil cannot draw on labwc");
    EXPECT_THAT(notice.body,
                ::testing::AllOf(::testing::HasSubstr("labwc does not"),
                                 ::testing::HasSubstr("X11 sessions"), ::testing::HasSubstr("sway"),
                                 ::testing::HasSubstr("KDE Plasma and GNOME on Wayland"),
                                 ::testing::HasSubstr("log out")));
    const auto check = other.doctorCheck();
    EXPECT_EQ(check.state, DoctorCheck::State::failed);
    EXPECT_EQ(check.detail, "Wayland (labwc): not supported yet");
    EXPECT_EQ(check.advice, notice.body);
    EXPECT_EQ(SessionChoice{}.doctorCheck().state, DoctorCheck::State::ok);
    EXPECT_EQ(SessionChoice{SessionChoice::Kind::wayland}.unsupportedNotice().title,
              "Lumenveil cannot draw on this compositor");
}

} // namespace
} // namespace lumenveil
