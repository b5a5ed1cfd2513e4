// sway's window list when its IPC socket closes and comes back, and when a person's input may
// have moved a floating window, against a stand-in for sway that answers on a socket of its own.
#include "Eventually.h"
#include "platform/fake/FakeMainLoop.h"
#include "platform/wayland/sway/SwayIpc.h"
#include "platform/wayland/sway/SwayWindowList.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lumenveil {
namespace {

constexpr const char* kTreeOfOneTiledWindow =
    R"({"type": "root", "nodes": [{"type": "output", "nodes": [{"type": "workspace",
        "nodes": [{"type": "con", "id": 7, "pid": 70, "visible": true, "focused": true,
                   "app_id": "org.example.editor"}]}]}]})";

// Answers subscriptions and tree requests on a Unix socket, from a thread of its own (the list
// waits for its replies). `down` closes every connection and the socket; `up` opens it again.
class StandInSway {
public:
    explicit StandInSway(std::string path)
        : path_(std::move(path))
        , thread_([this] { run(); }) {}
    ~StandInSway() {
        running_ = false;
        thread_.join();
        ::unlink(path_.c_str());
    }
    void down() { wantedUp_ = false; }
    void up() { wantedUp_ = true; }
    // What it answers a tree request with from now on.
    void setTree(std::string tree) {
        std::lock_guard lock(mutex_);
        tree_ = std::move(tree);
    }

private:
    struct Client {
        int fd;
        sway::MessageReader reader;
    };

    // Each round first brings the socket to the wanted state, then accepts and answers. Only this
    // thread touches listener_ and clients_, so just the two flags are atomic.
    void run() {
        using namespace std::chrono_literals;
        while (running_) {
            if (wantedUp_ && listener_ < 0) {
                listen();
            } else if (!wantedUp_ && listener_ >= 0) {
                close();
            }
            // Rebuilt each round with the listener first, so fds[0] is the listener whenever it is
            // open.
            std::vector<pollfd> fds;
            if (listener_ >= 0) {
                fds.push_back({listener_, POLLIN, 0});
            }
            for (const auto& c : clients_) {
                fds.push_back({c.fd, POLLIN, 0});
            }
            if (fds.empty()) {
                std::this_thread::sleep_for(5ms);
                continue;
            }
            ::poll(fds.data(), fds.size(), 5);
            // The listener_ test matters: while the socket is closed, fds[0] would be a client.
            if (listener_ >= 0 && (fds[0].revents & POLLIN)) {
                if (const int fd = ::accept(listener_, nullptr, nullptr); fd >= 0) {
                    clients_.push_back({fd, {}});
                }
            }
            for (auto& c : clients_) {
                answer(c);
            }
            // answer() marks a finished client with -1; erasing here, after the loop, keeps its
            // iteration valid.
            std::erase_if(clients_, [](const Client& c) { return c.fd < 0; });
        }
        close();
    }

    void answer(Client& c) {
        pollfd readable{c.fd, POLLIN, 0};
        if (::poll(&readable, 1, 0) != 1) {
            return;
        }
        char buffer[4096];
        const ssize_t n = ::read(c.fd, buffer, sizeof buffer);
        if (n <= 0) {
            ::close(c.fd);
            c.fd = -1;
            return;
        }
        c.reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        while (const auto message = c.reader.next()) {
            const auto type = static_cast<sway::Request>(message->type);
            std::string tree;
            {
                std::lock_guard lock(mutex_);
                tree = tree_;
            }
            const std::string reply =
                sway::encode(type, type == sway::Request::subscribe ? R"({"success": true})"
                                   : type == sway::Request::getTree ? tree
                                                                    : "{}");
            if (::write(c.fd, reply.data(), reply.size()) < 0) {
                break;
            }
        }
    }

    void listen() {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_.copy(address.sun_path, sizeof address.sun_path - 1);
        ::unlink(path_.c_str());
        // bind() fails on a path that already exists, hence the unlink before it. After a failure
        // listener_ is -1 again, so run() retries on its next round.
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0) {
            ::close(listener_);
            listener_ = -1;
        }
    }

    // Clients see the end of their stream, and the path disappears with the listener. A second
    // call finds nothing left to do.
    void close() {
        for (auto& c : clients_) {
            ::close(c.fd);
        }
        clients_.clear();
        if (listener_ >= 0) {
            ::close(listener_);
            listener_ = -1;
            ::unlink(path_.c_str());
        }
    }

    std::string path_;
    std::mutex mutex_;
    std::string tree_ = kTreeOfOneTiledWindow;
    std::atomic<bool> running_{true};
    std::atomic<bool> wantedUp_{true};
    int listener_ = -1;
    std::vector<Client> clients_;
    // Last on purpose: run() uses the members above as soon as the thread starts.
    std::thread thread_;
};

// A focused floating window at that place in the layout.
std::string floatingTree(int x) {
    return R"({"type": "root", "nodes": [{"type": "output", "rect": {"x": 0, "y": 0,
        "width": 1280, "height": 800}, "nodes": [{"type": "workspace", "nodes": [],
        "floating_nodes": [{"type": "floating_con", "id": 7, "pid": 70, "visible": true,
        "focused": true, "app_id": "org.example.editor", "rect": {"x": )" +
           std::to_string(x) + R"(, "y": 200, "width": 400, "height": 300}}]}]}]})";
}

class SwayWindowListReconnectTest : public ::testing::Test {
protected:
    // Runs the loop's turns, its watched sockets included, until the condition holds.
    bool eventually(const std::function<bool()>& condition) {
        return testing::eventually(
            [&] {
                loop.runUntilIdle();
                return condition();
            },
            std::chrono::seconds(2), std::chrono::milliseconds(10));
    }

    std::string path = "/tmp/lumenveil-standin-sway-" + std::to_string(::getpid()) + ".sock";
    StandInSway sway{path};
    FakeMainLoop loop;
};

// A closed socket is told once, the list reads as unknown meanwhile, and once sway answers
// again the list is told so, the watchers hear of a change and the windows read again.
TEST_F(SwayWindowListReconnectTest, AClosedSocketIsToldOnceAndTheListComesBackWithIt) {
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(path); }));
    SwayWindowList list(loop, path, [] { return Point{}; });
    std::vector<bool> told;
    list.setConnectionHandler([&](bool connected) { told.push_back(connected); });
    int changes = 0;
    auto watch = list.watchChanges([&](const WindowListChange&) { ++changes; });
    ASSERT_TRUE(eventually([&] { return list.onScreenWindows().has_value(); }));

    sway.down();
    ASSERT_TRUE(eventually([&] { return !told.empty(); }));
    EXPECT_EQ(told, std::vector<bool>{false});
    EXPECT_FALSE(list.onScreenWindows());
    EXPECT_FALSE(list.frontmostApplicationPID());
    loop.advance(3.0);
    EXPECT_EQ(told, std::vector<bool>{false}) << "the tries while it is away are not told";

    sway.up();
    const int before = changes;
    EXPECT_TRUE(eventually([&] {
        loop.advance(1.0);
        return told.size() == 2;
    }));
    EXPECT_EQ(told, (std::vector<bool>{false, true}));
    EXPECT_GT(changes, before);
    const auto windows = list.onScreenWindows();
    ASSERT_TRUE(windows);
    ASSERT_EQ(windows->size(), 1u);
    EXPECT_EQ(windows->front().bundleID, "org.example.editor");
    EXPECT_EQ(list.frontmostApplicationPID(), 70);
}

} // namespace
} // namespace lumenveil

namespace lumenveil {
namespace {

// Input on the seat may be a drag's step: while the focused window floats, the list looks at
// it at once and tells of its move, without waiting for its next look; a second input within
// half a frame is looked at once the half frame has passed. While no window floats, no input is
// listened to.
TEST_F(SwayWindowListReconnectTest, InputMakesTheListLookAtTheFloatingWindowAtOnce) {
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(path); }));
    SwayWindowList list(loop, path, [] { return Point{}; });
    std::function<void()> input;
    int listening = 0;
    list.setInputWatch([&](std::function<void()> handler) {
        input = std::move(handler);
        ++listening;
        return Registration(std::make_unique<CallbackToken>([&] { --listening; }));
    });
    std::vector<double> lefts;
    auto watch = list.watchChanges([&](const WindowListChange& change) {
        lefts.push_back(
            change.windows && !change.windows->empty() ? change.windows->front().bounds.x : -1);
    });
    ASSERT_TRUE(eventually([&] { return list.onScreenWindows().has_value(); }));
    EXPECT_EQ(listening, 0) << "a tiled focused window moves only with sway's news";

    sway.setTree(floatingTree(100));
    ASSERT_TRUE(list.onScreenWindows());
    ASSERT_EQ(listening, 1);
    // Half-way between two of its looks, ten a second while the window stays still.
    loop.advance(1.05);
    lefts.clear();

    sway.setTree(floatingTree(106));
    input();
    EXPECT_TRUE(eventually([&] { return !lefts.empty(); }));
    EXPECT_EQ(lefts, std::vector<double>{106});
    sway.setTree(floatingTree(112));
    input();
    loop.runUntilIdle();
    EXPECT_EQ(lefts.size(), 1u) << "two looks a frame at most";
    loop.advance(1.0 / 120);
    EXPECT_TRUE(eventually([&] { return lefts.size() == 2; }));
    EXPECT_EQ(lefts.back(), 112);

    sway.setTree(kTreeOfOneTiledWindow);
    loop.advance(1.0);
    EXPECT_EQ(listening, 0);
}

} // namespace
} // namespace lumenveil
