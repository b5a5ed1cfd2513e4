#pragma once

#include "platform/MainLoop.h"

#include <functional>
#include <memory>

namespace lumenveil {

// Turns SIGTERM (and Ctrl+C's SIGINT, a closed terminal's SIGHUP) into a task on the main loop. The
// signal handler only writes a byte to a pipe (the one thing that is safe there); the loop watches
// the pipe and posts the handler. One instance at a time; destroying it gives SIGTERM its default
// effect again.
class TerminationSignal {
public:
    // Holds back SIGTERM until install() runs (call it first thing, before any thread starts):
    // a request to end that arrives during the launch then ends the program in order too.
    static void holdUntilInstalled();
    // Nothing when the pipe or the handler cannot be set up; SIGTERM then keeps its default.
    // A held-back SIGTERM is delivered now, either way.
    static std::unique_ptr<TerminationSignal> install(MainLoop& loop,
                                                      std::function<void()> handler);
    ~TerminationSignal();
    TerminationSignal(const TerminationSignal&) = delete;
    TerminationSignal& operator=(const TerminationSignal&) = delete;

private:
    TerminationSignal(MainLoop& loop, int readEnd, int writeEnd, std::function<void()> handler);
    void drain();

    MainLoop& loop_;
    int readEnd_;
    int writeEnd_;
    std::function<void()> handler_;
    Registration watch_;
};

} // namespace lumenveil
