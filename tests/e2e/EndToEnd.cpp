#include "EndToEnd.h"

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef LUMENVEIL_BINARY
#error "LUMENVEIL_BINARY names the program under test"
#endif

namespace lumenveil::testing {
namespace {

// Interns the name, creating the atom when the server has none yet (the 0 argument), so a property
// can be set before any other client has used it. Each call waits for a round trip to the server,
// and a failed one gives XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return result;
}

} // namespace

// The origin is kept so that at() can take root coordinates. When the read fails, as it does for a
// rectangle reaching past the root window, pixels_ stays empty and isValid() is false.
Screenshot::Screenshot(xcb_connection_t* c, int x, int y, int width, int height)
    : x_(x)
    , y_(y)
    , width_(width) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* image = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), ~0u),
        nullptr);
    if (!image) {
        return;
    }
    // The data is read as 32 bits per pixel, hence the division of the byte count by 4. The pixels
    // are copied out because the reply is freed below.
    const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
    const int length = xcb_get_image_data_length(image) / 4;
    // A reply shorter than the rectangle is dropped whole, so pixels_ holds either all width *
    // height pixels or none.
    if (length >= width * height) {
        pixels_.assign(data, data + width * height);
    }
    std::free(image);
}

Rgb Screenshot::at(int x, int y) const {
    // Rows are stored one after another. With an origin of (100, 50) and a width of 10, the point
    // (103, 52) gives 2 * 10 + 3 = 23.
    const auto index = static_cast<std::size_t>((y - y_) * width_ + (x - x_));
    // The column needs its own test, because an x past the right edge would otherwise index into
    // the next row. A y below the rectangle gives an index past the end, which the size test
    // catches, as it does everything after a failed read.
    if (x < x_ || x >= x_ + width_ || y < y_ || index >= pixels_.size()) {
        return Rgb{-1, -1, -1};
    }
    const std::uint32_t p = pixels_[index];
    return Rgb{static_cast<int>(p >> 16 & 0xff), static_cast<int>(p >> 8 & 0xff),
               static_cast<int>(p & 0xff)};
}

// Mean of the squares minus the square of the mean, so a flat area gives 0, and one half black and
// half white gives 32512.5 - 16256.25 = 16256.25. The rectangle is in root coordinates and must
// not be empty, as its area is the divisor. Points outside the screenshot count as grey -1.
double Screenshot::variance(int x, int y, int width, int height) const {
    double sum = 0;
    double squares = 0;
    for (int row = y; row < y + height; ++row) {
        for (int column = x; column < x + width; ++column) {
            const Rgb p = at(column, row);
            const double grey = (p.red + p.green + p.blue) / 3.0;
            sum += grey;
            squares += grey * grey;
        }
    }
    const double n = static_cast<double>(width) * height;
    return squares / n - (sum / n) * (sum / n);
}

SolidWindow::SolidWindow(xcb_connection_t* c, int x, int y, int width, int height, Rgb color,
                         const std::string& title, Kind kind)
    : c_(c)
    , id_(xcb_generate_id(c)) {
    const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const std::uint32_t pixel =
        static_cast<std::uint32_t>(color.red << 16 | color.green << 8 | color.blue);
    const std::uint32_t values[] = {pixel, kind == Kind::popup ? 1u : 0u,
                                    XCB_EVENT_MASK_BUTTON_PRESS};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id_, screen->root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    if (kind == Kind::desktop) {
        const xcb_atom_t type = atom(c, "_NET_WM_WINDOW_TYPE_DESKTOP");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, atom(c, "_NET_WM_WINDOW_TYPE"),
                            XCB_ATOM_ATOM, 32, 1, &type);
    }
    if (kind == Kind::above || kind == Kind::fullScreen) {
        // Asked for before mapping, as "always on top" applications and players do.
        const xcb_atom_t state =
            atom(c, kind == Kind::above ? "_NET_WM_STATE_ABOVE" : "_NET_WM_STATE_FULLSCREEN");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM,
                            32, 1, &state);
    }
    const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL,
                        32, 1, &pid);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, atom(c, "_NET_WM_NAME"),
                        atom(c, "UTF8_STRING"), 8, static_cast<std::uint32_t>(title.size()),
                        title.data());
    const char wmClass[] = "solid\0Solid";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof wmClass, wmClass);
    // Position and size as the user asked for them (USPosition, USSize, PPosition, PSize), so
    // the window manager neither places nor sizes the window by its own rules.
    std::uint32_t hints[18] = {1 | 2 | 4 | 8, static_cast<std::uint32_t>(x),
                               static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(width),
                               static_cast<std::uint32_t>(height)};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    xcb_map_window(c, id_);
    xcb_flush(c);
}

SolidWindow::~SolidWindow() {
    xcb_destroy_window(c_, id_);
    xcb_flush(c_);
}

namespace {

// The window's ancestor right below the root.
xcb_window_t topLevel(xcb_connection_t* c, xcb_window_t window) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Climbs one parent per round trip. For a client inside one frame, the first step moves to the
    // frame and the second finds the root as its parent and returns the frame. The bound of 16
    // ends the climb in any case, and a failed query returns the window reached so far.
    for (int depth = 0; depth < 16; ++depth) {
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        if (!tree) {
            return window;
        }
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == root || parent == XCB_WINDOW_NONE) {
            return window;
        }
        window = parent;
    }
    return window;
}

} // namespace

SolidWindow::Frame SolidWindow::frame() const {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    // The window's own geometry is relative to its parent, which may be a decoration frame, so the
    // origin is translated to root coordinates instead.
    auto* position = xcb_translate_coordinates_reply(
        c_, xcb_translate_coordinates(c_, id_, root, 0, 0), nullptr);
    auto* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, id_), nullptr);
    auto* extents = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, id_, atom(c_, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4),
        nullptr);
    Frame f;
    if (position && geometry) {
        f = Frame{position->dst_x, position->dst_y, geometry->width, geometry->height};
    }
    // Four 32-bit values make 16 bytes, in the order left, right, top, bottom. A client at (25,
    // 140) of 440x400 with extents 5, 5, 20, 5 gives a frame at (20, 120) of 450x425.
    if (extents && xcb_get_property_value_length(extents) == 16) {
        const auto* e = static_cast<const std::uint32_t*>(xcb_get_property_value(extents));
        f.x -= static_cast<int>(e[0]);
        f.y -= static_cast<int>(e[2]);
        f.width += static_cast<int>(e[0] + e[1]);
        f.height += static_cast<int>(e[2] + e[3]);
    } else if (const xcb_window_t top = topLevel(c_, id_); top != id_) {
        // A manager that reports no extents (i3): the frame it reparented the window into.
        auto* outer = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, top), nullptr);
        if (outer) {
            f = Frame{outer->x, outer->y, outer->width, outer->height};
        }
        std::free(outer);
    }
    std::free(position);
    std::free(geometry);
    std::free(extents);
    return f;
}

// Draws one tile of two by two cells and makes it the window's background, so the server repeats
// it over the whole window and repaints it after an exposure without any help from the test.
void SolidWindow::checkerboard(int cell) {
    auto* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, id_), nullptr);
    if (!geometry) {
        return;
    }
    const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    const xcb_pixmap_t pixmap = xcb_generate_id(c_);
    xcb_create_pixmap(c_, screen->root_depth, pixmap, id_, static_cast<std::uint16_t>(2 * cell),
                      static_cast<std::uint16_t>(2 * cell));
    const xcb_gcontext_t gc = xcb_generate_id(c_);
    std::uint32_t white = 0xffffff;
    xcb_create_gc(c_, gc, pixmap, XCB_GC_FOREGROUND, &white);
    const xcb_rectangle_t all{0, 0, static_cast<std::uint16_t>(2 * cell),
                              static_cast<std::uint16_t>(2 * cell)};
    xcb_poly_fill_rectangle(c_, pixmap, gc, 1, &all);
    std::uint32_t black = 0;
    xcb_change_gc(c_, gc, XCB_GC_FOREGROUND, &black);
    // Over the white fill, the two black cells on the diagonal. With a cell of 8 the tile is
    // 16x16, black at (0, 0) and (8, 8).
    const xcb_rectangle_t cells[] = {
        {0, 0, static_cast<std::uint16_t>(cell), static_cast<std::uint16_t>(cell)},
        {static_cast<std::int16_t>(cell), static_cast<std::int16_t>(cell),
         static_cast<std::uint16_t>(cell), static_cast<std::uint16_t>(cell)}};
    xcb_poly_fill_rectangle(c_, pixmap, gc, 2, cells);
    xcb_change_window_attributes(c_, id_, XCB_CW_BACK_PIXMAP, &pixmap);
    // Setting a background does not repaint by itself. Clearing does, and a width and height of 0
    // reach to the window's far edges.
    xcb_clear_area(c_, 0, id_, 0, 0, 0, 0);
    xcb_free_gc(c_, gc);
    // The server keeps the tile for as long as the window's background uses it, so the id can be
    // freed here.
    xcb_free_pixmap(c_, pixmap);
    xcb_flush(c_);
    std::free(geometry);
}

// Empties the connection's event queue without blocking. Only a press on this window sets the
// flag, and several presses between two calls count as one.
bool SolidWindow::takeButtonPress() {
    while (auto* event = xcb_poll_for_event(c_)) {
        // The mask strips the top bit, which marks events sent by another client, so those count
        // too.
        if ((event->response_type & 0x7f) == XCB_BUTTON_PRESS &&
            reinterpret_cast<xcb_button_press_event_t*>(event)->event == id_) {
            pressed_ = true;
        }
        std::free(event);
    }
    const bool result = pressed_;
    pressed_ = false;
    return result;
}

LumenveilProcess::LumenveilProcess(const VirtualDesktop& desktop)
    : desktop_(desktop) {
    // An array rather than a literal pointer, because mkdtemp writes the chosen name over the X's.
    char directory[] = "/tmp/lumenveil-e2e-XXXXXX";
    if (::mkdtemp(directory)) {
        directory_ = directory;
        std::filesystem::create_directories(directory_ + "/config/lumenveil");
    }
}

LumenveilProcess::~LumenveilProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        // Waits for the killed child before the directory goes, so it leaves no zombie and writes
        // nothing there during the removal.
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

void LumenveilProcess::writeSettings(const std::string& json) {
    const std::string file = directory_ + "/config/lumenveil/settings.json";
    {
        // Written beside the real file and renamed over it, so a program watching the settings
        // sees the old text or the new, never half of it. The inner scope closes the stream, and
        // so flushes it, before the rename.
        std::ofstream out(file + ".new");
        out << json;
    }
    std::filesystem::rename(file + ".new", file);
}

std::string LumenveilProcess::settingsText() const {
    std::ifstream in(directory_ + "/config/lumenveil/settings.json");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Overwrites pid_, so an earlier run should have ended and been waited for first.
void LumenveilProcess::start(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{LUMENVEIL_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // An X11 session whatever session the tests run in.
    std::vector<std::string> variables{"DISPLAY=" + desktop_.display(),
                                       "HOME=" + directory_,
                                       "XDG_CONFIG_HOME=" + directory_ + "/config",
                                       "XDG_RUNTIME_DIR=" + directory_,
                                       "WAYLAND_DISPLAY=",
                                       "XDG_SESSION_TYPE=x11"};
    // The test's own entries replace these.
    for (const auto& entry : environment) {
        // The name keeps its "=", so an entry for DISPLAY= replaces just that variable and leaves
        // WAYLAND_DISPLAY= alone. Entries therefore need their "=".
        const auto name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(variables, [&](const std::string& v) { return v.rfind(name, 0) == 0; });
    }
    variables.insert(variables.end(), environment.begin(), environment.end());
    pid_ = spawnProgram(argv, SpawnOptions{variables, -1, directory_ + "/stderr", errorFd});
}

std::string LumenveilProcess::run(const std::vector<std::string>& arguments) const {
    // The variables go through the env command, where a later assignment wins, so the test's own
    // entries override the defaults simply by following them. pid_ is not touched, so this can be
    // used beside a started program.
    std::vector<std::string> argv{"env",
                                  "HOME=" + directory_,
                                  "XDG_CONFIG_HOME=" + directory_ + "/config",
                                  "XDG_RUNTIME_DIR=" + directory_,
                                  "WAYLAND_DISPLAY=",
                                  "XDG_SESSION_TYPE=x11"};
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.push_back(LUMENVEIL_BINARY);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return desktop_.run(argv);
}

int LumenveilProcess::terminate() {
    if (pid_ <= 0) {
        return -1;
    }
    ::kill(pid_, SIGTERM);
    return waitForExit();
}

int LumenveilProcess::waitForExit(std::chrono::milliseconds timeout) {
    int status = 0;
    if (pid_ > 0 && eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeout,
                               std::chrono::milliseconds(20))) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return -1;
}

bool LumenveilProcess::isRunning() {
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child has not ended.
    return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
}

std::string LumenveilProcess::errorOutput() const {
    std::ifstream in(directory_ + "/stderr");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool throughout(const std::function<bool()>& check, std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    // The check comes before the clock, so even a zero duration looks once. Looks are at least 20
    // ms apart, and a change that comes and goes between two of them is not seen.
    do {
        if (!check()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return true;
}

// Compares channel by channel, with the tolerance included: (40, 80, 200) and (42, 80, 198) are
// near at 2 but not at 1.
bool near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance;
}

std::string describe(const Rgb& c) {
    return "(" + std::to_string(c.red) + ", " + std::to_string(c.green) + ", " +
           std::to_string(c.blue) + ")";
}

} // namespace lumenveil::testing
