// What the tests do to a headless KWin from outside: read its screen through its screenshot
// interface, click and type through its fake-input protocol (KWin grants it to programs whose
// desktop file asks for it), and run a KWin script.
//   lumenveil_kwin_tool screenshot FILE | pixel X Y | click X Y | press X Y | release |
//                       move X Y | keys CODE... | script FILE | wallpaper RRGGBB |
//                       dock RRGGBB OUTPUT | drag X1 Y1 X2 Y2 STEPS
// "drag" presses at the first point and moves a step a frame (60 a second) to the second,
// printing each step's time (CLOCK_MONOTONIC, nanoseconds) and pointer x.
// Key codes are evdev codes, pressed in order and released in reverse. "wallpaper" stays and
// shows a colour on the background layer of every output, as Plasma's desktop would (KWin alone
// shows black); "dock" stays and shows a dock 48 pixels high along the bottom of an output (0 for
// the first KWin announces), as a Plasma panel would.
#include "kde-fake-input-client-protocol.h"
// The protocol names an argument "namespace", a keyword of C++.
#define namespace namespace_
#include "wlr-layer-shell-client-protocol.h"
#undef namespace

#include "Eventually.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QImage>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <wayland-client.h>

namespace {

constexpr std::uint32_t kLeftButton = 0x110;

// The screen's pixels in that rectangle (the whole screen when it is empty).
QImage capture(int x, int y, int width, int height) {
    // The picture's bytes come through this pipe, while the D-Bus reply carries only its size,
    // stride and format. A null image means failure, and callers test for that.
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        return {};
    }
    // Every copy of the write end must be gone before the read can see the end of the data.
    const QDBusMessage reply = [&] {
        // The descriptor object holds its own duplicate, so the original is closed at once. The
        // duplicates in this object and in the call's arguments go when the lambda returns; one
        // kept alive outside it would leave the read loop below waiting forever.
        QDBusUnixFileDescriptor writeEnd(pipeEnds[1]);
        ::close(pipeEnds[1]);
        // Only the width decides: with a width of 0 the position and the height are ignored.
        const bool whole = width <= 0;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.KWin.ScreenShot2"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
            QStringLiteral("org.kde.KWin.ScreenShot2"),
            whole ? QStringLiteral("CaptureActiveScreen") : QStringLiteral("CaptureArea"));
        // The pointer stays out of the picture, since a click may have left it right on the point
        // whose colour is read.
        const QVariantMap options{{QStringLiteral("include-cursor"), false},
                                  {QStringLiteral("native-resolution"), true}};
        if (whole) {
            call.setArguments({options, QVariant::fromValue(writeEnd)});
        } else {
            // QtDBus builds the call's signature from the argument types, so the position has to
            // go as signed and the size as unsigned integers to match the method.
            call.setArguments({x, y, static_cast<uint>(width), static_cast<uint>(height), options,
                               QVariant::fromValue(writeEnd)});
        }
        return QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    }();
    QByteArray bytes;
    char buffer[65536];
    // Reads to the end of the data whatever the reply was. After a refused call no write end is
    // left open, so the loop ends at once, and the pipe is closed on both paths before the error
    // is reported.
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, static_cast<int>(n));
    }
    ::close(pipeEnds[0]);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        std::fprintf(stderr, "screenshot: %s\n", qPrintable(reply.errorMessage()));
        return {};
    }
    // A reply without arguments gives an empty map here, so the size comes out as 0 and the check
    // below turns it into a null image.
    const QVariantMap results = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    const int w = results.value(QStringLiteral("width")).toInt();
    const int h = results.value(QStringLiteral("height")).toInt();
    const int stride = results.value(QStringLiteral("stride")).toInt();
    const auto format =
        static_cast<QImage::Format>(results.value(QStringLiteral("format")).toInt());
    // QImage trusts the stride and height it is given, so a short read must stop here. At 1024x768
    // with 4 bytes a pixel, the stride is 4096 and 3145728 bytes have to be there.
    if (w <= 0 || h <= 0 || bytes.size() < stride * h) {
        return {};
    }
    // The QImage made over the buffer only borrows it. The copy owns its pixels and outlives the
    // byte array, which ends with this function.
    return QImage(reinterpret_cast<const uchar*>(bytes.constData()), w, h, stride, format).copy();
}

// A connection to KWin's fake input. open() must have succeeded before anything else is called;
// the event methods only queue requests, and sync() delivers them.
struct FakeInput {
    wl_display* display = nullptr;
    org_kde_kwin_fake_input* input = nullptr;

    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
        auto* self = static_cast<FakeInput*>(data);
        // Version 4 is the first with the keyboard request. An older offer leaves the input null,
        // which open() reports as not offered.
        if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
            self->input = static_cast<org_kde_kwin_fake_input*>(
                wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
        }
    }
    static void globalRemove(void*, wl_registry*, std::uint32_t) {}

    bool open() {
        display = wl_display_connect(nullptr);
        if (!display) {
            return false;
        }
        // libwayland keeps the pointer to the listener rather than a copy, so it has to be static.
        static const wl_registry_listener listener{global, globalRemove};
        wl_registry_add_listener(wl_display_get_registry(display), &listener, this);
        // One round trip is enough: KWin announces its globals before it answers, so the input is
        // bound by now or was not offered.
        wl_display_roundtrip(display);
        if (!input) {
            std::fprintf(stderr, "fake input: KWin does not offer it to this program\n");
            return false;
        }
        // Has to precede the first event, because KWin drops fake input from a client that has not
        // authenticated.
        org_kde_kwin_fake_input_authenticate(input, "lumenveil tests", "drive the tests");
        return true;
    }
    void moveTo(double x, double y) {
        org_kde_kwin_fake_input_pointer_motion_absolute(input, wl_fixed_from_double(x),
                                                        wl_fixed_from_double(y));
    }
    void button(bool pressed) {
        org_kde_kwin_fake_input_button(input, kLeftButton, pressed ? 1 : 0);
    }
    void key(std::uint32_t code, bool pressed) {
        org_kde_kwin_fake_input_keyboard_key(input, code, pressed ? 1 : 0);
    }
    void sync() {
        // Sends what is queued and waits until KWin has handled it. Without this the process could
        // exit with events still in its buffer.
        wl_display_roundtrip(display);
        // Each event is a frame of its own, as a person's would be.
        QThread::msleep(30);
    }
};

// Surfaces of one colour on the layer shell, until the tool is killed: a wallpaper on the
// background layer over every output, or a dock along the bottom of one output, on the top
// layer and under the namespace by which KWin takes a layer surface for a dock (as a Plasma
// panel is one).
struct LayerSurfaces {
    struct Surface {
        LayerSurfaces* owner = nullptr;
        wl_surface* surface = nullptr;
        zwlr_layer_surface_v1* layer = nullptr;
        std::uint32_t width = 0, height = 0, serial = 0;
        bool configured = false;
        bool drawn = false;
    };
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    zwlr_layer_shell_v1* shell = nullptr;
    // In the order the compositor announced them.
    std::vector<wl_output*> outputs;
    std::vector<std::unique_ptr<Surface>> surfaces;
    std::uint32_t rgb = 0;

    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t) {
        auto* self = static_cast<LayerSurfaces*>(data);
        if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
            self->compositor = static_cast<wl_compositor*>(
                wl_registry_bind(registry, name, &wl_compositor_interface, 4));
        } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
            self->shm =
                static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
            self->shell = static_cast<zwlr_layer_shell_v1*>(
                wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 1));
        } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
            self->outputs.push_back(
                static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1)));
        }
    }
    static void configure(void* data, zwlr_layer_surface_v1*, std::uint32_t serial,
                          std::uint32_t width, std::uint32_t height) {
        auto* surface = static_cast<Surface*>(data);
        surface->serial = serial;
        surface->width = width;
        surface->height = height;
        surface->configured = true;
        surface->owner->draw(*surface);
    }
    static void closed(void*, zwlr_layer_surface_v1*) { std::exit(0); }

    void draw(Surface& s) {
        zwlr_layer_surface_v1_ack_configure(s.layer, s.serial);
        if (s.drawn || s.width == 0 || s.height == 0) {
            return;
        }
        const std::size_t size = std::size_t{s.width} * s.height * 4;
        const int fd = ::memfd_create("layer-surface", 0);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
            std::exit(1);
        }
        auto* pixels = static_cast<std::uint32_t*>(
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        for (std::size_t i = 0; i < size / 4; ++i) {
            pixels[i] = 0xff000000u | rgb;
        }
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size));
        wl_buffer* buffer = wl_shm_pool_create_buffer(
            pool, 0, static_cast<std::int32_t>(s.width), static_cast<std::int32_t>(s.height),
            static_cast<std::int32_t>(s.width * 4), WL_SHM_FORMAT_XRGB8888);
        wl_surface_attach(s.surface, buffer, 0, 0);
        wl_surface_damage(s.surface, 0, 0, static_cast<std::int32_t>(s.width),
                          static_cast<std::int32_t>(s.height));
        wl_surface_commit(s.surface);
        s.drawn = true;
    }

    zwlr_layer_surface_v1* add(wl_output* output, std::uint32_t layer, const char* nameSpace) {
        auto surface = std::make_unique<Surface>();
        surface->owner = this;
        surface->surface = wl_compositor_create_surface(compositor);
        surface->layer = zwlr_layer_shell_v1_get_layer_surface(shell, surface->surface, output,
                                                               layer, nameSpace);
        static const zwlr_layer_surface_v1_listener layerListener{configure, closed};
        zwlr_layer_surface_v1_add_listener(surface->layer, &layerListener, surface.get());
        surfaces.push_back(std::move(surface));
        return surfaces.back()->layer;
    }

    // `dockOutput`: the output (in the compositor's order) of a dock; none: the wallpaper.
    int run(std::uint32_t colour, std::optional<std::size_t> dockOutput) {
        rgb = colour;
        wl_display* display = wl_display_connect(nullptr);
        if (!display) {
            return 1;
        }
        static const wl_registry_listener registryListener{global, FakeInput::globalRemove};
        wl_registry_add_listener(wl_display_get_registry(display), &registryListener, this);
        wl_display_roundtrip(display);
        if (!compositor || !shm || !shell || outputs.empty() ||
            (dockOutput && *dockOutput >= outputs.size())) {
            return 1;
        }
        constexpr std::uint32_t kAllEdges =
            ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
            ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;
        if (dockOutput) {
            constexpr std::uint32_t kDockHeight = 48;
            auto* layer = add(outputs[*dockOutput], ZWLR_LAYER_SHELL_V1_LAYER_TOP, "dock");
            zwlr_layer_surface_v1_set_anchor(layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                        ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                        ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
            zwlr_layer_surface_v1_set_size(layer, 0, kDockHeight);
            zwlr_layer_surface_v1_set_exclusive_zone(layer, kDockHeight);
        } else {
            for (wl_output* output : outputs) {
                auto* layer = add(output, ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND, "wallpaper");
                zwlr_layer_surface_v1_set_anchor(layer, kAllEdges);
                zwlr_layer_surface_v1_set_exclusive_zone(layer, -1);
            }
        }
        for (const auto& surface : surfaces) {
            wl_surface_commit(surface->surface);
        }
        while (wl_display_dispatch(display) >= 0) {
        }
        return 0;
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const std::string command = argc > 1 ? argv[1] : "";
    auto number = [&](int index) { return index < argc ? std::atof(argv[index]) : 0.0; };
    if (command == "screenshot" && argc == 3) {
        const QImage image = capture(0, 0, 0, 0);
        return !image.isNull() && image.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    }
    if (command == "pixel" && argc == 4) {
        const QImage image =
            capture(static_cast<int>(number(2)), static_cast<int>(number(3)), 1, 1);
        if (image.isNull()) {
            return 1;
        }
        const QRgb rgb = image.pixel(0, 0);
        std::printf("%d %d %d\n", qRed(rgb), qGreen(rgb), qBlue(rgb));
        return 0;
    }
    if (command == "script" && argc == 4) {
        auto scripting = [](const char* method, const QVariantList& arguments) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                QStringLiteral("org.kde.kwin.Scripting"), QString::fromLatin1(method));
            call.setArguments(arguments);
            return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
        };
        const QString name = QStringLiteral("lumenveil-test-%1").arg(::getpid());
        // The script says in KWin's log when it has run, under a mark of its own.
        const std::string mark = "lumenveil-script-ran-" + name.toStdString();
        const std::string signedScript = std::string(argv[2]) + ".signed.js";
        {
            std::ifstream script(argv[2]);
            std::ofstream(signedScript) << script.rdbuf() << "\nprint(\"" << mark << "\");\n";
        }
        const auto ran = [&] {
            std::ifstream log(argv[3]);
            for (std::string line; std::getline(log, line);) {
                if (line.find(mark) != std::string::npos) {
                    return true;
                }
            }
            return false;
        };
        const QDBusMessage loaded =
            scripting("loadScript", {QString::fromStdString(signedScript), name});
        const int id = loaded.arguments().value(0).toInt();
        if (loaded.type() != QDBusMessage::ReplyMessage || id < 0) {
            return 1;
        }
        // Runs every loaded script not yet running: the number KWin gave may name another's.
        scripting("start", {});
        const bool done = lumenveil::testing::eventually(ran, std::chrono::seconds(5),
                                                         std::chrono::milliseconds(10));
        scripting("unloadScript", {name});
        return done ? 0 : 1;
    }
    const auto colour = [&](int index) {
        return static_cast<std::uint32_t>(std::strtoul(argv[index], nullptr, 16));
    };
    if (command == "wallpaper" && argc == 3) {
        return LayerSurfaces().run(colour(2), std::nullopt);
    }
    if (command == "dock" && argc == 4) {
        return LayerSurfaces().run(colour(2), static_cast<std::size_t>(std::atoi(argv[3])));
    }
    FakeInput input;
    if (!input.open()) {
        return 1;
    }
    if ((command == "click" || command == "press" || command == "move") && argc == 4) {
        input.moveTo(number(2), number(3));
        input.sync();
        if (command != "move") {
            input.button(true);
            input.sync();
        }
        if (command == "click") {
            input.button(false);
            input.sync();
        }
        return 0;
    }
    if (command == "drag" && argc == 7) {
        input.moveTo(number(2), number(3));
        input.button(true);
        input.sync();
        const int steps = std::max(1, std::atoi(argv[6]));
        auto next = std::chrono::steady_clock::now();
        for (int i = 1; i <= steps; ++i) {
            const double x = number(2) + (number(4) - number(2)) * i / steps;
            const double y = number(3) + (number(5) - number(3)) * i / steps;
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
            input.moveTo(x, y);
            wl_display_flush(input.display);
            std::printf(
                "%lld %.0f\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           std::chrono::steady_clock::now().time_since_epoch())
                                           .count()),
                x);
        }
        input.button(false);
        input.sync();
        return 0;
    }
    if (command == "release") {
        input.button(false);
        input.sync();
        return 0;
    }
    if (command == "keys" && argc > 2) {
        for (int i = 2; i < argc; ++i) {
            input.key(static_cast<std::uint32_t>(std::atoi(argv[i])), true);
            input.sync();
        }
        for (int i = argc - 1; i >= 2; --i) {
            input.key(static_cast<std::uint32_t>(std::atoi(argv[i])), false);
            input.sync();
        }
        return 0;
    }
    std::fprintf(stderr,
                 "usage: %s screenshot FILE | pixel X Y | click X Y | press X Y | "
                 "release | move X Y | keys CODE... | script FILE | wallpaper RRGGBB | "
                 "dock RRGGBB OUTPUT\n",
                 argv[0]);
    return 2;
}
