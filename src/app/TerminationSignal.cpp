#include "app/TerminationSignal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace lumenveil {
namespace {

std::atomic<int> gWriteEnd{-1};

extern "C" void onTerminationSignal(int) {
    const int savedErrno = errno;
    const int fd = gWriteEnd.load();
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe already holds a wake-up; losing this byte loses nothing.
        [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

// The requests to end: SIGTERM from the session, Ctrl+C (SIGINT) and a terminal that closed
// (SIGHUP) all end the program the same orderly way.
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void setBlocked(bool blocked) {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kSignals) {
        sigaddset(&set, signal);
    }
    ::pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

// Lets a held-back SIGTERM through on leaving install, whatever way it leaves.
struct ReleaseOnExit {
    ~ReleaseOnExit() { setBlocked(false); }
};

} // namespace

void TerminationSignal::holdUntilInstalled() {
    setBlocked(true);
}

std::unique_ptr<TerminationSignal> TerminationSignal::install(MainLoop& loop,
                                                              std::function<void()> handler) {
    const ReleaseOnExit release;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return nullptr;
    }
    gWriteEnd.store(fds[1]);
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals) {
        if (::sigaction(signal, &action, nullptr) != 0) {
            for (const int installed : kSignals) {
                std::signal(installed, SIG_DFL);
            }
            gWriteEnd.store(-1);
            ::close(fds[0]);
            ::close(fds[1]);
            return nullptr;
        }
    }
    return std::unique_ptr<TerminationSignal>(
        new TerminationSignal(loop, fds[0], fds[1], std::move(handler)));
}

TerminationSignal::TerminationSignal(MainLoop& loop, int readEnd, int writeEnd,
                                     std::function<void()> handler)
    : loop_(loop)
    , readEnd_(readEnd)
    , writeEnd_(writeEnd)
    , handler_(std::move(handler)) {
    watch_ = loop_.watchReadable(readEnd_, [this] { drain(); });
}

TerminationSignal::~TerminationSignal() {
    watch_.cancel();
    for (const int signal : kSignals) {
        std::signal(signal, SIG_DFL);
    }
    gWriteEnd.store(-1);
    ::close(readEnd_);
    ::close(writeEnd_);
}

void TerminationSignal::drain() {
    char buffer[64];
    bool delivered = false;
    while (::read(readEnd_, buffer, sizeof buffer) > 0) {
        delivered = true;
    }
    if (delivered) {
        // The handler runs on a later turn of the loop, not inside the watcher.
        loop_.post(handler_);
    }
}

} // namespace lumenveil
