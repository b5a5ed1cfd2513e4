#pragma once

#include <memory>
#include <string>

namespace lumenveil {

// Tells a user whose compositor the program cannot draw on why nothing shows, where they look
// (started from a menu or at login, nobody reads standard error): a desktop notification where
// a notification server answers, else a small ordinary window of its own. Nothing else is
// drawn.
class UnsupportedCompositorNotice {
public:
    UnsupportedCompositorNotice(std::string title, std::string body);
    ~UnsupportedCompositorNotice();
    UnsupportedCompositorNotice(const UnsupportedCompositorNotice&) = delete;
    UnsupportedCompositorNotice& operator=(const UnsupportedCompositorNotice&) = delete;

    // Runs until the notification is sent or the window is closed, and returns the process's
    // exit status (1: the program did not run). Without a compositor to show it on, returns at
    // once.
    int run(int& argc, char** argv);

private:
    struct Pieces;
    void notify();
    void showWindow();
    std::string title_;
    std::string body_;
    std::unique_ptr<Pieces> pieces_;
};

} // namespace lumenveil
