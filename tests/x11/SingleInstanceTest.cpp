// One program per display against a real X server: the hand-over between starts, a client
// that takes the selection from under the running program, and a flood of hand-over messages.
#include "platform/x11/SingleInstance.h"

#include "VirtualDesktop.h"
#include "platform/fake/FakeMainLoop.h"
#include "platform/x11/Atoms.h"
#include "platform/x11/Xcb.h"

#include <chrono>
#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

namespace lumenveil {
namespace {

using ::testing::HasSubstr;

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop.isRunning()) {
            GTEST_SKIP() << "no virtual desktop";
        }
        // The program finds its display the way it does at start.
        const char* display = std::getenv("DISPLAY");
        previousDisplay = display ? std::optional<std::string>(display) : std::nullopt;
        ::setenv("DISPLAY", desktop.display().c_str(), 1);
        other = desktop.connect();
        selection = xcb::internAtom(other, "_LUMENVEIL_S0");
    }
    void TearDown() override {
        if (other) {
            xcb_disconnect(other);
        }
        if (previousDisplay) {
            ::setenv("DISPLAY", previousDisplay->c_str(), 1);
        } else {
            ::unsetenv("DISPLAY");
        }
    }
    SingleInstance::Warn collect(std::vector<std::string>& lines) {
        return [&lines](const std::string& line) { lines.push_back(line); };
    }
    xcb_window_t owner() {
        xcb::Reply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
            other, xcb_get_selection_owner(other, selection), nullptr));
        return reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
    }
    // Another client's window taking the selection, as any client may.
    xcb_window_t steal(xcb_connection_t* thief) {
        const xcb_window_t window = xcb_generate_id(thief);
        xcb_create_window(thief, XCB_COPY_FROM_PARENT, window,
                          xcb_setup_roots_iterator(xcb_get_setup(thief)).data->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(thief, window, selection, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(thief, xcb_get_input_focus(thief), nullptr));
        return window;
    }
    // Turns the loop (and its virtual clock) until the condition holds or two seconds pass.
    bool pumpUntil(const std::function<bool()>& condition) {
        return testing::pumpUntil(
            nullptr, {},
            [this] {
                loop.runUntilIdle();
                loop.advance(SingleInstance::kRequestInterval);
            },
            condition);
    }

    testing::VirtualDesktop desktop;
    std::optional<std::string> previousDisplay;
    xcb_connection_t* other = nullptr;
    xcb_atom_t selection = XCB_ATOM_NONE;
    FakeMainLoop loop;
};

TEST_F(SingleInstanceTest, AStolenSelectionIsTakenBackAndLaterStartsStillReachTheProgram) {
    std::vector<std::string> warnings;
    auto first = SingleInstance::claim({0, 0}, collect(warnings));
    ASSERT_TRUE(first && first->isFirst());
    std::vector<SingleInstance::Request> requests;
    first->listen(loop, [&](SingleInstance::Request r) { requests.push_back(r); });
    const xcb_window_t ours = owner();

    xcb_connection_t* thief = desktop.connect();
    steal(thief);
    ASSERT_TRUE(pumpUntil([&] { return owner() == ours; })) << "taken back";
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], HasSubstr("took the selection"));

    std::vector<std::string> secondWarnings;
    auto second = SingleInstance::claim({3, 1}, collect(secondWarnings), 0.2);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->isFirst());
    EXPECT_TRUE(pumpUntil([&] {
        return requests == std::vector<SingleInstance::Request>{{3, 1}};
    }));
    EXPECT_TRUE(secondWarnings.empty());
    xcb_disconnect(thief);
}

// A client holding the selection that no Lumenveil answers for is not a running program: the
// start says so and runs, and once the holder is gone the next start still finds it.
TEST_F(SingleInstanceTest, ASelectionHeldByAnotherProgramAloneIsTakenOver) {
    xcb_connection_t* thief = desktop.connect();
    const xcb_window_t stolen = steal(thief);
    std::vector<std::string> warnings;
    auto first = SingleInstance::claim({0, 0}, collect(warnings), 0.2);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isFirst()) << "nobody forwards the request to the holder";
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], HasSubstr("holds _LUMENVEIL_S0"));
    EXPECT_NE(owner(), stolen);
    xcb_disconnect(thief);

    std::vector<SingleInstance::Request> requests;
    first->listen(loop, [&](SingleInstance::Request r) { requests.push_back(r); });
    auto second = SingleInstance::claim({2, 0}, nullptr, 0.2);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->isFirst()) << "never a second program";
    EXPECT_TRUE(pumpUntil([&] {
        return requests == std::vector<SingleInstance::Request>{{2, 0}};
    }));
}

// Thousands of hand-over messages are read a batch per turn, and the program answers the
// newest one at most once an interval.
TEST_F(SingleInstanceTest, AFloodOfRequestsIsAnsweredOnceAnInterval) {
    auto first = SingleInstance::claim({0, 0}, nullptr);
    ASSERT_TRUE(first && first->isFirst());
    std::vector<SingleInstance::Request> requests;
    first->listen(loop, [&](SingleInstance::Request r) { requests.push_back(r); });

    const xcb_window_t target = owner();
    const xcb_atom_t message = xcb::internAtom(other, "_LUMENVEIL_REOPEN");
    constexpr int kMessages = 5000;
    for (int i = 1; i <= kMessages; ++i) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = target;
        event.type = message;
        event.data.data32[0] = i == kMessages ? 4 : 1 + i % 3;
        event.data.data32[1] = 0;
        xcb_send_event(other, 0, target, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
    }
    std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));

    const Seconds start = loop.uptime();
    ASSERT_TRUE(pumpUntil([&] {
        return !requests.empty() && requests.back() == SingleInstance::Request{4, 0};
    }));
    const Seconds spent = loop.uptime() - start;
    EXPECT_LE(requests.size(),
              static_cast<std::size_t>(spent / SingleInstance::kRequestInterval) + 1)
        << "one answer an interval at most";
    EXPECT_LE(requests.size(), 10u);
}

} // namespace
} // namespace lumenveil
