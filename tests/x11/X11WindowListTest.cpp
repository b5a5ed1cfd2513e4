// The window list against a real X server and window manager.
#include "platform/x11/X11WindowList.h"

#include "Eventually.h"
#include "VirtualDesktop.h"
#include "platform/fake/FakeMainLoop.h"
#include "platform/x11/X11Workspace.h"
#include "tracking/OnScreenWindows.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lumenveil {
namespace {

using namespace std::chrono_literals;

class X11WindowListTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop.isRunning()) {
            GTEST_SKIP() << "no virtual desktop (Xvfb and openbox missing?)";
        }
        program = desktop.connect();
        client = desktop.connect();
        root = xcb_setup_roots_iterator(xcb_get_setup(program)).data->root;
        model = std::make_unique<X11Desktop>(program, root);
        list = std::make_unique<X11WindowList>(program, *model, xcb::Atoms::intern(program), loop,
                                               [] { return DesktopCoordinates{}; });
        list->setChangeHandler([this](WorkspaceEvent change) { changes.push_back(change); });
        watch = list->watchChanges([this](const WindowListChange&) { ++announcements; });
    }
    void TearDown() override {
        list.reset();
        if (client) {
            xcb_disconnect(client);
        }
        if (program) {
            xcb_disconnect(program);
        }
    }

    // Asks the server by a round trip on the client connection, so the program's request numbering
    // is untouched. The 0 after the connection makes the server create a name it does not know
    // yet. A failed request gives atom 0.
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            client, xcb_intern_atom(client, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t result = reply ? reply->atom : 0;
        std::free(reply);
        return result;
    }

    // A window of the test's own client, with the properties a real program sets.
    xcb_window_t createWindow(int x, int y, int width, int height, std::uint32_t pid,
                              const std::string& title) {
        // The id is made on the client's side, so it can be returned before the server or the
        // window manager has acted. Callers pump until the window turns up in the list.
        const xcb_window_t id = xcb_generate_id(client);
        const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(client)).data;
        xcb_create_window(client, XCB_COPY_FROM_PARENT, id, screen->root,
                          static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        // A pid of 0 leaves the property out altogether, which is how a test gets a window that
        // names no process.
        if (pid != 0) {
            xcb_change_property(client, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_PID"),
                                XCB_ATOM_CARDINAL, 32, 1, &pid);
        }
        // The length is in bytes, not characters: "Second ünïcode" has 14 characters but takes 16
        // bytes in UTF-8.
        xcb_change_property(client, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_NAME"),
                            atom("UTF8_STRING"), 8, static_cast<std::uint32_t>(title.size()),
                            title.data());
        // WM_CLASS holds two strings, instance and class, each ended by a zero byte. The array's
        // sizeof is 14 and covers both, where strlen would stop after 6. The tests expect the
        // second string, "Sample", as the application's name and id.
        const char wmClass[] = "sample\0Sample";
        xcb_change_property(client, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING,
                            8, sizeof wmClass, wmClass);
        // Ask the window manager to honour the requested position.
        std::uint32_t hints[18] = {};
        // The first word says which fields count, and the next two carry x and y. Without these
        // bits a window manager is free to choose the place itself.
        hints[0] = 1 | 4; // USPosition | PPosition
        hints[1] = static_cast<std::uint32_t>(x);
        hints[2] = static_cast<std::uint32_t>(y);
        xcb_change_property(client, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        // Mapping comes after the properties, so the window manager finds them all in place when
        // it takes the window over.
        xcb_map_window(client, id);
        // xcb buffers requests. The pump works on the other connection, so unflushed requests
        // could wait here while the test waits for their effect.
        xcb_flush(client);
        return id;
    }

    // Sends a request to the window manager in the usual way: the event goes to the root, under
    // the masks a window manager listens with, and its window field names the window meant. The
    // data words that are not passed stay zero.
    void clientMessage(xcb_window_t window, xcb_atom_t type, std::uint32_t d0,
                       std::uint32_t d1 = 0) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = type;
        event.data.data32[0] = d0;
        event.data.data32[1] = d1;
        xcb_send_event(client, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(client);
    }

    // The processes the list names as running applications.
    std::set<std::int32_t> runningPIDs() {
        std::set<std::int32_t> pids;
        // The set folds applications with the same pid into one, so callers compare which
        // processes run, not how many entries there are. The id check is a non-fatal expectation
        // and does not end the loop.
        for (const auto& app : list->runningApplications()) {
            pids.insert(app.pid);
            EXPECT_EQ(app.id, "Sample");
        }
        return pids;
    }

    // Lets the server and the window manager work, feeding events as the program would.
    bool pumpUntil(const std::function<bool()>& condition) {
        // Each event goes to the model before the list, which reads from it, and work posted to
        // the loop runs through the idle step. The condition may be tried many times, so tests put
        // fresh reads of the list in it.
        return testing::pumpUntil(
            program,
            [this](const xcb_generic_event_t* event) {
                model->handleEvent(event);
                list->handleEvent(event);
            },
            [this] { loop.runUntilIdle(); }, condition, 60);
    }

    // A round trip on each connection: the server has done what the client asked, every event
    // that caused has reached the program, and the program has handled it.
    void sync() {
        xcb_discard_reply(client, xcb_get_input_focus(client).sequence);
        // The order of the two round trips matters. The client's reply shows that its earlier
        // requests are done, and the program's reply then arrives behind every event those
        // requests caused. The other way round, an event could still be under way when the queue
        // is drained. Neither waits for the window manager, whose own answer may come later.
        std::free(xcb_get_input_focus_reply(client, xcb_get_input_focus(client), nullptr));
        std::free(xcb_get_input_focus_reply(program, xcb_get_input_focus(program), nullptr));
        while (auto* event = xcb_poll_for_event(program)) {
            model->handleEvent(event);
            list->handleEvent(event);
            // xcb hands over each event as allocated memory that the caller frees.
            std::free(event);
        }
        // The loop runs last, since handling the events may have posted work to it.
        loop.runUntilIdle();
    }

    // The window's first CARDINAL of the property, as the server holds it now.
    std::optional<std::uint32_t> cardinal(xcb_window_t window, const char* name) {
        // Reading over the client connection bypasses the list and whatever it has kept. The
        // length of 1 counts 32-bit units, so a full value is 4 bytes. A missing window, a missing
        // property or one of another type all end as nullopt.
        xcb::Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            client, xcb_get_property(client, 0, window, atom(name), XCB_ATOM_CARDINAL, 0, 1),
            nullptr));
        if (!reply || xcb_get_property_value_length(reply.get()) < 4) {
            return std::nullopt;
        }
        return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    }

    std::vector<WindowRecord> windows() {
        // A list that cannot be read looks the same as an empty one here, so a wait for a window
        // goes on and a check for its absence passes.
        return list->onScreenWindows().value_or(std::vector<WindowRecord>{});
    }

    // Reads the whole list anew on each call and returns a copy of the record. Tests that use the
    // result directly first wait until the window is there.
    std::optional<WindowRecord> find(xcb_window_t id) {
        for (const auto& w : windows()) {
            if (w.windowID == id) {
                return w;
            }
        }
        return std::nullopt;
    }

    // The frame as other tools see it: xwininfo's client rectangle grown by the extents xprop
    // reports.
    Rect toolsFrame(xcb_window_t id) {
        // Both tools run as programs of their own with their own connections, so the result does
        // not depend on the code under test. Each call starts two processes.
        const auto info =
            testing::runAndCapture({"xwininfo", "-id", std::to_string(id)}, desktop.display());
        // Takes the first whole number after the label, which may be negative for a window partly
        // off screen. A label that is not found gives -1.
        auto number = [&](const char* label) {
            std::smatch m;
            std::regex re(std::string(label) + R"(\s+(-?\d+))");
            return std::regex_search(info, m, re) ? std::stod(m[1]) : -1.0;
        };
        const auto extentsText = testing::runAndCapture(
            {"xprop", "-id", std::to_string(id), "_NET_FRAME_EXTENTS"}, desktop.display());
        std::smatch m;
        // The extents stay zero when the property is missing, and the frame is then just the
        // client rectangle.
        double l = 0, r = 0, t = 0, b = 0;
        if (std::regex_search(extentsText, m, std::regex(R"((\d+), (\d+), (\d+), (\d+))"))) {
            l = std::stod(m[1]);
            r = std::stod(m[2]);
            t = std::stod(m[3]);
            b = std::stod(m[4]);
        }
        // The property lists left, right, top, bottom. A 400 by 300 client area at 101,140 with
        // extents 1, 1, 20, 5 gives a frame at 100,120 of 402 by 325.
        return Rect{number("Absolute upper-left X:") - l, number("Absolute upper-left Y:") - t,
                    number("Width:") + l + r, number("Height:") + t + b};
    }

    // Declared first and so destroyed last, after the model and the list.
    testing::VirtualDesktop desktop;
    FakeMainLoop loop;
    xcb_connection_t* program = nullptr;
    xcb_connection_t* client = nullptr;
    xcb_window_t root = 0;
    std::unique_ptr<X11Desktop> model;
    std::unique_ptr<X11WindowList> list;
    Registration watch;
    std::vector<WorkspaceEvent> changes;
    int announcements = 0;
};

TEST_F(X11WindowListTest, ManagedWindowsComeFrontToBackWithTheirFrames) {
    const auto first = createWindow(100, 120, 400, 300, 1111, "First");
    const auto second = createWindow(300, 250, 500, 350, 2222, "Second ünïcode");
    const bool found = pumpUntil([&] { return find(first) && find(second); });
    ASSERT_TRUE(found);
    // A window can be listed before its decoration is settled, so the test waits for the list and
    // the tools to agree instead of comparing once.
    ASSERT_TRUE(pumpUntil([&] { return find(first)->bounds == toolsFrame(first); }))
        << "frame " << find(first)->bounds.x << "," << find(first)->bounds.y;
    const auto list1 = windows();
    ASSERT_GE(list1.size(), 2u);
    // The list runs front to back, so index 0 is the window on top. The size check above keeps the
    // index valid.
    EXPECT_EQ(list1[0].windowID, second) << "the newest window is in front";
    EXPECT_EQ(find(second)->bounds, toolsFrame(second));
    EXPECT_EQ(find(second)->pid, 2222);
    EXPECT_EQ(find(second)->windowName, "Second ünïcode");
    EXPECT_EQ(find(second)->ownerName, "Sample");
    EXPECT_EQ(find(second)->bundleID, "Sample");
    EXPECT_TRUE(pumpUntil([&] { return list->activePID() == 2222; }));
}

// Where the window manager manages a panel of ours, the list leaves it out by its id, whatever
// pid it carries; another client's window that claims our pid stays in.
TEST_F(X11WindowListTest, OurPanelsAreLeftOutByIdNotByPid) {
    const auto ownPid = static_cast<std::uint32_t>(::getpid());
    const auto panel = createWindow(0, 0, 300, 200, ownPid, "Panel");
    const auto claimant = createWindow(350, 100, 300, 200, ownPid, "Claims our pid");
    // The panel is marked before the first pump, so the program has not yet handled any event
    // about it.
    model->addOwn(panel);
    // The claimant was made after the panel, so once it is listed, the panel's absence is a result
    // and not just a wait cut short.
    ASSERT_TRUE(pumpUntil([&] { return find(claimant).has_value(); }));
    EXPECT_FALSE(find(panel).has_value());
    EXPECT_EQ(list->frameOf(panel), XCB_WINDOW_NONE);
}

// Another program that writes our pid on its window still gets its own process: the server
// says which client made the window.
TEST_F(X11WindowListTest, AnotherProgramClaimingOurPidKeepsItsOwnProcess) {
    // A separate process is needed here: windows from createWindow belong to the test's own
    // process, so their true pid and the claimed one would be the same.
    const pid_t other =
        testing::spawnProgram({"xterm", "-title", "Claimant", "-geometry", "20x5+400+300"},
                              testing::SpawnOptions{{"DISPLAY=" + desktop.display()}});
    ASSERT_GT(other, 0);
    std::optional<WindowRecord> claimant;
    ASSERT_TRUE(pumpUntil([&] {
        for (const auto& w : windows()) {
            if (w.windowName == "Claimant") {
                claimant = w;
            }
        }
        return claimant.has_value();
    }));
    // The property is overwritten from xprop's connection, so the window's creator, the writer and
    // the claimed process are three different programs. The 32c format makes the value a 32-bit
    // cardinal, the type that cardinal() asks for.
    testing::runAndCapture({"xprop", "-id", std::to_string(claimant->windowID), "-f", "_NET_WM_PID",
                            "32c", "-set", "_NET_WM_PID", std::to_string(::getpid())},
                           desktop.display());
    // Read again after the change, and still xterm's.
    ASSERT_TRUE(pumpUntil([&] {
        return cardinal(claimant->windowID, "_NET_WM_PID") ==
               static_cast<std::uint32_t>(::getpid());
    }));
    // The wait above read the server directly. This makes the program handle the change too, so
    // the pid checked next is not one from before it.
    sync();
    EXPECT_EQ(find(claimant->windowID)->pid, other);
    ::kill(other, SIGTERM);
    ::waitpid(other, nullptr, 0);
}

TEST_F(X11WindowListTest, AClientSideDecoratedWindowLeavesItsShadowOut) {
    const auto window = createWindow(100, 120, 400, 300, 1111, "Shadowed");
    ASSERT_TRUE(pumpUntil([&] { return find(window).has_value(); }));
    // A GTK window that draws its own title bar and a 20-pixel shadow (30 below).
    const std::uint32_t shadow[4] = {20, 20, 20, 30};
    xcb_change_property(client, XCB_PROP_MODE_REPLACE, window, atom("_GTK_FRAME_EXTENTS"),
                        XCB_ATOM_CARDINAL, 32, 4, shadow);
    xcb_flush(client);
    const Rect frame = toolsFrame(window);
    // The visible window: the client area less the shadow, whatever decoration is reported.
    ASSERT_TRUE(pumpUntil([&] { return find(window)->bounds.width == 360; }))
        << find(window)->bounds.width;
    const auto bounds = find(window)->bounds;
    // The margins come off both sides: 400 - 20 - 20 leaves the width of 360 awaited above, and
    // 300 - 20 - 30 leaves 250 here.
    EXPECT_EQ(bounds.height, 250);
    EXPECT_GT(bounds.x, frame.x) << "the shadow's left margin is not the window";
}

// A client may write any decoration size on itself; the window never grows past its frame.
TEST_F(X11WindowListTest, FrameExtentsAClientWritesItselfStayWithinItsFrame) {
    const auto window = createWindow(100, 120, 400, 300, 1111, "Boastful");
    ASSERT_TRUE(pumpUntil([&] { return find(window).has_value(); }));
    // Measured before the property is overwritten, because toolsFrame reads that same property and
    // would otherwise add the made-up margins itself.
    const Rect frame = toolsFrame(window);
    // Taken at its word, this would make a 400 by 300 window 1400 by 1300.
    const std::uint32_t huge[4] = {500, 500, 500, 500};
    xcb_change_property(client, XCB_PROP_MODE_REPLACE, window, atom("_NET_FRAME_EXTENTS"),
                        XCB_ATOM_CARDINAL, 32, 4, huge);
    // A sync is enough, since the bounds must hold at any moment and there is no later state to
    // wait for.
    sync();
    const auto bounds = find(window)->bounds;
    EXPECT_GE(bounds.x, frame.x);
    EXPECT_GE(bounds.y, frame.y);
    EXPECT_LE(bounds.x + bounds.width, frame.x + frame.width);
    EXPECT_LE(bounds.y + bounds.height, frame.y + frame.height);
}

// Another client fills the root's list with made-up ids: the real windows on top stay listed
// and read, and no more than a desktop's worth of ids is kept.
TEST_F(X11WindowListTest, AFloodOfMadeUpIdsKeepsTheTopmostRealWindows) {
    const auto window = createWindow(100, 120, 400, 300, 1111, "Real");
    ASSERT_TRUE(pumpUntil([&] { return find(window).has_value(); }));
    std::vector<std::uint32_t> ids;
    for (std::uint32_t i = 0; i < 10000; ++i) {
        ids.push_back(0x0F000000 + i);
    }
    // This property lists windows from bottom to top, so the real one, added last, is the topmost.
    // Keeping a limited number of ids from the front of the list would lose it.
    ids.push_back(window);
    xcb_change_property(client, XCB_PROP_MODE_REPLACE, root, atom("_NET_CLIENT_LIST_STACKING"),
                        XCB_ATOM_WINDOW, 32, static_cast<std::uint32_t>(ids.size()), ids.data());
    sync();
    ASSERT_TRUE(find(window).has_value());
    EXPECT_EQ(find(window)->windowName, "Real");
    EXPECT_EQ(windows().size(), 1u) << "made-up ids are no windows on screen";
}

// Some programs never set _NET_WM_PID; the server still knows the process of a local client.
TEST_F(X11WindowListTest, AWindowWithoutAPidPropertyGetsItsClientsProcess) {
    const auto window = createWindow(100, 120, 400, 300, 0, "No pid");
    ASSERT_TRUE(pumpUntil([&] { return find(window).has_value(); }));
    // The window was made over a connection of this test, so the process behind it is the test
    // itself.
    EXPECT_EQ(find(window)->pid, ::getpid());
}

TEST_F(X11WindowListTest, RaisingMovingMinimisingAndClosingChangeTheList) {
    const auto first = createWindow(100, 120, 400, 300, 1111, "First");
    const auto second = createWindow(300, 250, 500, 350, 2222, "Second");
    ASSERT_TRUE(pumpUntil([&] { return find(first) && find(second); }));

    // The 2 marks the request as a direct user action, as a pager sends it, rather than an
    // application asking for focus.
    clientMessage(first, atom("_NET_ACTIVE_WINDOW"), 2);
    ASSERT_TRUE(pumpUntil([&] { return windows()[0].windowID == first; }));
    EXPECT_TRUE(pumpUntil([&] { return list->activePID() == 1111; }));

    const std::uint32_t position[] = {600, 400};
    xcb_configure_window(client, first, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
    xcb_flush(client);
    // Any new x ends the wait, because the frame's exact place for a request of 600 is the window
    // manager's decision. The comparison with the tools below settles whether it is right.
    ASSERT_TRUE(pumpUntil([&] { return find(first)->bounds.x != 100; }));
    const Rect ours = find(first)->bounds;
    const Rect theirs = toolsFrame(first);
    EXPECT_EQ(ours, theirs) << ours.x << "," << ours.y << " " << ours.width << "x" << ours.height
                            << " vs " << theirs.x << "," << theirs.y << " " << theirs.width << "x"
                            << theirs.height;

    // Cleared so that events from opening and raising the windows cannot satisfy the wait below.
    changes.clear();
    clientMessage(first, atom("WM_CHANGE_STATE"), 3); // iconic: minimised
    EXPECT_TRUE(pumpUntil([&] { return !find(first); }));
    // Running applications and windows on screen are separate answers: the minimised window has
    // left the second but still counts for the first.
    EXPECT_EQ(runningPIDs(), (std::set<std::int32_t>{1111, 2222})) << "a minimised app runs";
    EXPECT_TRUE(pumpUntil([&] {
        return std::count(changes.begin(), changes.end(), WorkspaceEvent::didHideApplication) > 0;
    }));

    changes.clear();
    // This was the one window with pid 2222, so its application counts as ended when the window
    // goes, although the process that made it is the test and lives on.
    xcb_destroy_window(client, second);
    xcb_flush(client);
    EXPECT_TRUE(pumpUntil([&] { return !find(second); }));
    EXPECT_TRUE(pumpUntil([&] {
        return std::count(changes.begin(), changes.end(), WorkspaceEvent::didTerminateApplication) >
               0;
    }));
}

// The stacking kept from events matches the server's after raises, lowers, windows made,
// reparented and destroyed, without asking the server again; the list is told each time.
TEST_F(X11WindowListTest, TheDesktopModelFollowsTheStackingWithoutAskingAgain) {
    const auto first = createWindow(100, 120, 400, 300, 1111, "First");
    const auto second = createWindow(300, 250, 500, 350, 2222, "Second");
    const auto third = createWindow(500, 300, 300, 200, 3333, "Third");
    ASSERT_TRUE(pumpUntil([&] { return find(first) && find(second) && find(third); }));
    // The root's children from bottom to top, asked over the client connection so that the query
    // is not one of the model's own reads.
    auto serverOrder = [&] {
        xcb::Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(client, xcb_query_tree(client, root), nullptr));
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        // Copied out because the children lie inside the reply, which is freed when the lambda
        // returns.
        return std::vector<xcb_window_t>(children,
                                         children + xcb_query_tree_children_length(tree.get()));
    };
    ASSERT_TRUE(pumpUntil([&] { return model->children() == serverOrder(); }));
    // Taken once model and server agree. Any later query of the whole tree would raise the count
    // and fail the last check.
    const int reads = model->reads();

    announcements = 0;
    clientMessage(first, atom("_NET_ACTIVE_WINDOW"), 2);
    ASSERT_TRUE(pumpUntil([&] { return windows()[0].windowID == first; }));
    EXPECT_GT(announcements, 0);
    const std::uint32_t below = XCB_STACK_MODE_BELOW;
    // A managed window's restacking goes through the window manager, which holds the redirect on
    // the root. The popup below is override-redirect, so the server restacks it directly. The
    // model has to follow both ways.
    xcb_configure_window(client, second, XCB_CONFIG_WINDOW_STACK_MODE, &below);
    const xcb_window_t popup = xcb_generate_id(client);
    const std::uint32_t overrideRedirect = 1;
    const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(client)).data;
    xcb_create_window(client, XCB_COPY_FROM_PARENT, popup, root, 10, 10, 50, 50, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT,
                      &overrideRedirect);
    xcb_map_window(client, popup);
    xcb_configure_window(client, popup, XCB_CONFIG_WINDOW_STACK_MODE, &below);
    xcb_destroy_window(client, third);
    xcb_circulate_window(client, XCB_CIRCULATE_RAISE_LOWEST, root);
    // All the changes leave together, so the model meets them as a run of events and not one
    // settled step at a time.
    xcb_flush(client);
    EXPECT_TRUE(pumpUntil([&] { return !find(third) && model->children() == serverOrder(); }));
    EXPECT_EQ(model->reads(), reads) << "kept from events alone";
}

// Our own restacks go into the kept order at once. A change another client made just before,
// whose news arrives after the move was sent, is laid under the move, as the server did it.
TEST_F(X11WindowListTest, OurRestacksAreKeptWithoutAskingAgainEvenAcrossOthersChanges) {
    const auto first = createWindow(100, 120, 400, 300, 1111, "First");
    ASSERT_TRUE(pumpUntil([&] { return find(first).has_value(); }));
    const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(client)).data;
    auto overrideRedirectWindow = [&](xcb_connection_t* c) {
        const xcb_window_t id = xcb_generate_id(c);
        const std::uint32_t overrideRedirect = 1;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, root, 0, 0, 50, 50, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
        xcb_map_window(c, id);
        xcb_flush(c);
        return id;
    };
    const xcb_window_t popup = overrideRedirectWindow(client);
    xcb_connection_t* panels = desktop.connect();
    const xcb_window_t panel = overrideRedirectWindow(panels);
    model->addOwn(panel);
    auto serverOrder = [&] {
        xcb::Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(client, xcb_query_tree(client, root), nullptr));
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        return std::vector<xcb_window_t>(children,
                                         children + xcb_query_tree_children_length(tree.get()));
    };
    ASSERT_TRUE(pumpUntil([&] { return model->children() == serverOrder(); }));
    const int reads = model->reads();
    // With both changes done by the server, the kept order is right after each event read.
    auto agreesAfterEachEvent = [&](int round) {
        std::free(xcb_get_input_focus_reply(program, xcb_get_input_focus(program), nullptr));
        const auto truth = serverOrder();
        while (auto* event = xcb_poll_for_event(program)) {
            model->handleEvent(event);
            list->handleEvent(event);
            std::free(event);
            EXPECT_EQ(model->children(), truth) << "round " << round;
        }
        loop.runUntilIdle();
        return truth;
    };
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    for (int round = 0; round < 3; ++round) {
        // The other client's raise is done before our move, its news still unread.
        xcb_configure_window(client, popup, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        std::free(xcb_get_input_focus_reply(client, xcb_get_input_focus(client), nullptr));
        model->restack({panel, stacking::Move::Mode::top, 0});
        model->flush();
        EXPECT_EQ(model->children().back(), panel) << "taken at once";
        EXPECT_EQ(agreesAfterEachEvent(round).back(), panel);

        // Sent at once, done in either order: right once every event is in.
        model->restack({panel, stacking::Move::Mode::aboveSibling, list->frameOf(first)});
        model->flush();
        xcb_configure_window(client, popup, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_flush(client);
        sync();
        EXPECT_EQ(model->children(), serverOrder()) << "round " << round;
    }
    EXPECT_EQ(model->reads(), reads) << "kept from events and our own moves alone";
    xcb_disconnect(panels);
}

TEST_F(X11WindowListTest, PollWithoutChangesAsksTheServerNothing) {
    const auto first = createWindow(100, 120, 400, 300, 1111, "First");
    ASSERT_TRUE(pumpUntil([&] { return find(first).has_value(); }));
    // Once the window manager is done with the new window, nothing is dirty: reading again
    // sends no request, so the sequence number stays put.
    auto readingAsksNothing = [&] {
        sync();
        // Every request on a connection takes the next sequence number. If the first of these is
        // 41 and reading the windows sends nothing, the second is 42; a single property read in
        // between would make it 43.
        const auto before = xcb_get_input_focus(program);
        xcb_discard_reply(program, before.sequence);
        windows();
        const auto after = xcb_get_input_focus(program);
        xcb_discard_reply(program, after.sequence);
        return after.sequence == before.sequence + 1;
    };
    // Tried repeatedly because the window manager may still be changing the new window, and a read
    // after such a change has good reason to ask the server.
    EXPECT_TRUE(pumpUntil(readingAsksNothing));
}

// Unwatched, the server sends the list nothing however windows move, and each read asks afresh;
// watched again, it follows by events.
TEST_F(X11WindowListTest, UnwatchedItHearsNothingYetReadsTheTruth) {
    const auto window = createWindow(100, 120, 400, 300, 1111, "Moving");
    ASSERT_TRUE(pumpUntil([&] { return find(window).has_value(); }));
    watch.cancel();
    auto eventsWaiting = [&] {
        xcb_discard_reply(program, xcb_get_input_focus(program).sequence);
        xcb::Reply<xcb_get_input_focus_reply_t> sync(
            xcb_get_input_focus_reply(program, xcb_get_input_focus(program), nullptr));
        int count = 0;
        while (auto* event = xcb_poll_for_event(program)) {
            ++count;
            list->handleEvent(event);
            std::free(event);
        }
        return count;
    };
    eventsWaiting();
    auto rootX = [&] {
        xcb::Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
            client, xcb_translate_coordinates(client, window, root, 0, 0), nullptr));
        return at ? at->dst_x : -1;
    };
    // The window manager moves the window (and the client renames it) before anything is
    // counted.
    auto moveTo = [&](std::uint32_t x) {
        const int before = rootX();
        const std::uint32_t position[] = {x, 200};
        xcb_configure_window(client, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
        xcb_change_property(client, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"),
                            atom("UTF8_STRING"), 8, 7, "Renamed");
        xcb_flush(client);
        testing::eventually([&] { return rootX() != before; }, 2s, 10ms);
    };
    moveTo(500);
    EXPECT_EQ(eventsWaiting(), 0);
    ASSERT_TRUE(find(window).has_value());
    EXPECT_EQ(find(window)->bounds, toolsFrame(window));
    EXPECT_EQ(find(window)->windowName, "Renamed");

    watch = list->watchChanges([](const WindowListChange&) {});
    find(window);
    moveTo(300);
    EXPECT_GT(eventsWaiting(), 0);
    EXPECT_TRUE(pumpUntil([&] { return find(window)->bounds == toolsFrame(window); }));
}

TEST_F(X11WindowListTest, WorkspaceReportsActivationAndDesktopSwitches) {
    X11Workspace workspace(*list);
    int activations = 0;
    int spaceChanges = 0;
    auto activated =
        workspace.addObserver(WorkspaceEvent::didActivateApplication, [&] { ++activations; });
    auto switched =
        workspace.addObserver(WorkspaceEvent::activeSpaceDidChange, [&] { ++spaceChanges; });
    const auto first = createWindow(100, 120, 400, 300, 1111, "First");
    const auto second = createWindow(300, 250, 500, 350, 2222, "Second");
    ASSERT_TRUE(pumpUntil([&] { return workspace.frontmostApplicationPID() == 2222; }));
    // Opening the two windows may have counted as activations too, so the count starts again here.
    activations = 0;

    clientMessage(first, atom("_NET_ACTIVE_WINDOW"), 2);
    // The count has to be exactly 1. Were one switch reported twice before the condition is tried,
    // the count would pass 1 and the wait would fail.
    EXPECT_TRUE(pumpUntil([&] { return activations == 1; }));
    EXPECT_EQ(workspace.frontmostApplicationPID(), 1111);

    // Desktops are numbered from 0, so 1 is the second one. The message is about the whole desktop
    // and therefore names the root as its window.
    clientMessage(root, atom("_NET_CURRENT_DESKTOP"), 1);
    EXPECT_TRUE(pumpUntil([&] { return spaceChanges == 1; }));
    EXPECT_TRUE(pumpUntil([&] { return !find(first) && !find(second); }))
        << "windows of another desktop are not on screen";
    EXPECT_EQ(runningPIDs(), (std::set<std::int32_t>{1111, 2222}))
        << "but their applications still run";
}

} // namespace
} // namespace lumenveil
