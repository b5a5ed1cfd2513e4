/*
 * Claims a per-screen X selection at start-up, then guards it and receives requests from later
 * starts. claim() looks at the selection's owner and either sends the request to a window that
 * passes isOurs(), or makes its own window and takes the selection. The object it returns owns the
 * connection in both cases, but only a first instance has a window. Once listen() is called,
 * readEvents() sorts what arrives: a request goes to pending_ and through deliverLater() to the
 * handler, a lost selection to takeSelectionBack().
 */
#include "platform/x11/SingleInstance.h"

#include "platform/x11/Atoms.h"
#include "platform/x11/Xcb.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace lumenveil {
namespace {

constexpr const char* kMarkAtom = "_LUMENVEIL_PID";

xcb_window_t ownerOf(xcb_connection_t* c, xcb_atom_t selection) {
    xcb::Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    return owner ? owner->owner : xcb_window_t{XCB_WINDOW_NONE};
}

// Whether the window is a running Lumenveil's: it carries our mark, and the mark names the
// process the server says made the window (a remote client or a server without X-Resource
// leaves the mark alone to decide).
bool isOurs(xcb_connection_t* c, xcb_window_t window) {
    // A window marked 1234 that the server says process 1234 made is ours; if the server names
    // 999, the mark was copied and does not count.
    const auto mark = xcb::readProperty(c, window, xcb::internAtom(c, kMarkAtom));
    const auto markedPid = mark ? mark->cardinal() : std::nullopt;
    if (!markedPid) {
        return false;
    }
    const auto maker = xcb::clientProcess(c, window);
    return !maker || static_cast<std::uint32_t>(*maker) == *markedPid;
}

std::string holderText(xcb_connection_t* c, xcb_window_t window) {
    const auto pid = xcb::clientProcess(c, window);
    return pid ? "another program (pid " + std::to_string(*pid) + ")" : "another program";
}

} // namespace

std::unique_ptr<SingleInstance> SingleInstance::claim(Request request, Warn warn,
                                                      Seconds waitForOwner) {
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c) {
            xcb_disconnect(c);
        }
        return nullptr;
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    auto roots = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && roots.rem; ++i) {
        xcb_screen_next(&roots);
    }
    const xcb_window_t root = roots.data->root;
    const std::string selectionName = "_LUMENVEIL_S" + std::to_string(screenNumber);
    const xcb_atom_t selection = xcb::internAtom(c, selectionName);
    const xcb_atom_t message = xcb::internAtom(c, "_LUMENVEIL_REOPEN");

    // Sends the request and wraps the connection in an instance that is not first and has no
    // window. Type, window and format must match what readEvents() checks, or the owner drops the
    // message.
    const auto handOver = [&](xcb_window_t owner) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = owner;
        event.type = message;
        event.data.data32[0] = request[0];
        event.data.data32[1] = request[1];
        // With an empty event mask the server delivers the event to the client that made the
        // window, whatever events that client selected.
        xcb_send_event(c, 0, owner, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        // The request is on its way once the server has answered a later one.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        return std::unique_ptr<SingleInstance>(
            new SingleInstance(c, XCB_WINDOW_NONE, selection, message, false, warn));
    };

    xcb_window_t owner = ownerOf(c, selection);
    if (owner != XCB_WINDOW_NONE && !isOurs(c, owner)) {
        // A running Lumenveil takes its selection back at once; give it the time to.
        const std::string holder = holderText(c, owner);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(waitForOwner);
        // Asks again every 50 ms, about twenty times in the default second. The wait also ends
        // early when the selection becomes free, and this start then claims it.
        while (owner != XCB_WINDOW_NONE && !isOurs(c, owner) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            owner = ownerOf(c, selection);
        }
        if (owner != XCB_WINDOW_NONE && !isOurs(c, owner)) {
            if (warn) {
                warn("lumenveil: " + holder + " holds " + selectionName +
                     ", which only a running Lumenveil should hold, and no Lumenveil answers "
                     "for it; this one starts and takes it");
            }
            // Treating the foreign owner as none lets the code below take the selection from it.
            owner = XCB_WINDOW_NONE;
        }
    }
    if (owner != XCB_WINDOW_NONE) {
        return handOver(owner);
    }

    const xcb_window_t window = xcb_generate_id(c);
    // The window is never mapped: it exists to own the selection, carry the mark and be the
    // address for requests.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    // The mark is set before the selection is taken. The server handles one client's requests in
    // order, so whoever finds this window as owner can already read its mark.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, xcb::internAtom(c, kMarkAtom),
                        XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_set_selection_owner(c, window, selection, XCB_CURRENT_TIME);
    // Two starts at the same moment: the one the server names owner is the first, and the
    // other hands its request over.
    if (const xcb_window_t now = ownerOf(c, selection); now != window && isOurs(c, now)) {
        xcb_destroy_window(c, window);
        return handOver(now);
    }
    return std::unique_ptr<SingleInstance>(
        new SingleInstance(c, window, selection, message, true, std::move(warn)));
}

SingleInstance::SingleInstance(xcb_connection_t* connection, xcb_window_t window,
                               xcb_atom_t selection, xcb_atom_t message, bool first, Warn warn)
    : connection_(connection)
    , window_(window)
    , selection_(selection)
    , message_(message)
    , first_(first)
    , warn_(std::move(warn)) {}

SingleInstance::~SingleInstance() {
    // The watch and the timer are cancelled before the connection closes, so the loop is not left
    // watching a closed descriptor.
    watch_.cancel();
    delivery_.cancel();
    xcb_disconnect(connection_);
}

// The loop is kept by address and must outlive this object. The handler is stored before the watch
// starts, as events may lead to it from then on.
void SingleInstance::listen(MainLoop& loop, std::function<void(Request)> handler) {
    loop_ = &loop;
    handler_ = std::move(handler);
    watch_ = loop.watchReadable(xcb_get_file_descriptor(connection_), [this] { readEvents(); });
    // Whatever came before the watch began (a theft, a request) is read too.
    loop.post([this, alive = std::weak_ptr<const bool>(alive_)] {
        // A posted task has no registration to cancel, so it holds a weak pointer that expires
        // with this object.
        if (!alive.expired()) {
            readEvents();
        }
    });
}

void SingleInstance::readEvents() {
    int read = 0;
    while (read < kEventsPerTurn) {
        xcb::Reply<xcb_generic_event_t> event(xcb_poll_for_event(connection_));
        if (!event) {
            break;
        }
        ++read;
        const auto type = event->response_type & 0x7f;
        if (type == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
            if (message->type == message_ && message->window == window_ && message->format == 32) {
                // Several requests read in one turn overwrite each other, and the last one is
                // delivered.
                pending_ = Request{message->data.data32[0], message->data.data32[1]};
            }
        } else if (type == XCB_SELECTION_CLEAR) {
            const auto* clear = reinterpret_cast<const xcb_selection_clear_event_t*>(event.get());
            if (clear->selection == selection_ && clear->owner == window_) {
                takeSelectionBack();
            }
        }
    }
    if (pending_) {
        deliverLater();
    }
    // The descriptor may have nothing left to read while the connection still queues events.
    if (read == kEventsPerTurn) {
        loop_->post([this, alive = std::weak_ptr<const bool>(alive_)] {
            if (!alive.expired()) {
                readEvents();
            }
        });
    }
}

// Asks the server who owns the selection now, since the event may be old and the selection already
// back with this window. The warning is given once, but the selection is retaken each time.
void SingleInstance::takeSelectionBack() {
    const xcb_window_t thief = ownerOf(connection_, selection_);
    if (thief == window_) {
        return;
    }
    if (!theftReported_ && warn_ && thief != XCB_WINDOW_NONE) {
        warn_("lumenveil: " + holderText(connection_, thief) +
              " took the selection that marks the running Lumenveil; it is taken back");
        theftReported_ = true;
    }
    xcb_set_selection_owner(connection_, window_, selection_, XCB_CURRENT_TIME);
    // No reply is awaited here, so without the flush the request could stay in xcb's buffer.
    xcb_flush(connection_);
}

void SingleInstance::deliverLater() {
    // The delivery already waiting reads pending_ when it fires, so it picks up the newer request
    // by itself.
    if (delivery_.isActive()) {
        return;
    }
    // With the last delivery at 10.0 and the time now 10.1, the wait is 0.15 seconds. The initial
    // value of minus one interval lets the first request through at once.
    const Seconds wait = std::max(0.0, lastDelivered_ + kRequestInterval - loop_->uptime());
    delivery_ = loop_->schedule(wait, 0, false, [this, alive = std::weak_ptr<const bool>(alive_)] {
        if (alive.expired() || !pending_) {
            return;
        }
        // The request is copied out and cleared before the handler runs, so one that arrives
        // during the handler is not wiped afterwards.
        const Request request = *pending_;
        pending_.reset();
        lastDelivered_ = loop_->uptime();
        handler_(request);
    });
}

} // namespace lumenveil
