#pragma once

// X11's figure beside a Wayland one, in the same run: the program with the same settings on a
// virtual X desktop of the same size (openbox and picom), over two windows side by side.
#include "EndToEnd.h"
#include "ProcessFigures.h"

#include <chrono>
#include <string>
#include <thread>

namespace lumenveil::bench {

// Its resident memory in kilobytes after `settle`; -1 without a virtual X desktop.
inline long x11ResidentKilobytes(int width, int height, const std::string& settings,
                                 std::chrono::seconds settle) {
    testing::VirtualDesktop desktop(testing::DesktopOptions{width, height, false, true});
    if (!desktop.isRunning()) {
        return -1;
    }
    xcb_connection_t* c = desktop.connect();
    long resident = -1;
    {
        testing::SolidWindow white(c, width / 32, height * 3 / 16, width * 25 / 64, height / 2,
                                   testing::Rgb{255, 255, 255}, "white");
        testing::SolidWindow blue(c, width / 2, height * 3 / 16, width * 25 / 64, height / 2,
                                  testing::Rgb{40, 80, 200}, "blue");
        testing::LumenveilProcess program(desktop);
        program.writeSettings(settings);
        program.start();
        std::this_thread::sleep_for(settle);
        resident = residentKilobytes(program.pid());
        program.terminate();
    }
    xcb_disconnect(c);
    return resident;
}

} // namespace lumenveil::bench
