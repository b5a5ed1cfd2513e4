#include "LabwcDesktop.h"

#include "Eventually.h"
#include "VirtualDesktop.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lumenveil::testing {
namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

LabwcDesktop::LabwcDesktop(const std::string& rootName) {
    const DebianRoot root = DebianRoot::named(rootName);
    rootReady_ = root.whyNotReady().empty() && std::filesystem::exists(root.file("/usr/bin/labwc"));
    const passwd* nobody = ::getpwnam("nobody");
    char scratch[] = "/tmp/lumenveil-labwc-XXXXXX";
    if (!rootReady_) {
        why_ = "no Debian root with labwc: " + root.whyNotReady();
        return;
    }
    if (!nobody || !::mkdtemp(scratch)) {
        why_ = "no user nobody, or no scratch directory";
        return;
    }
    directory_ = scratch;
    if (::chown(directory_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0 ||
        ::chmod(directory_.c_str(), 0700) != 0) {
        why_ = "cannot hand " + directory_ + " to nobody";
        return;
    }
    // Inside the root only what labwc needs: none of this machine's session.
    labwc_ = spawnProgram(
        root.command({"env", "-i", "PATH=/usr/bin:/bin", "XDG_RUNTIME_DIR=" + directory_,
                      "HOME=" + directory_, "WLR_BACKENDS=headless", "WLR_RENDERER=pixman",
                      "WLR_LIBINPUT_NO_DEVICES=1", "setpriv",
                      "--reuid=" + std::to_string(nobody->pw_uid),
                      "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups", "labwc"}),
        SpawnOptions{{}, -1, directory_ + "/labwc.log", -1, true});
    // Entering the root and starting take a second or two on a loaded machine. Waited for
    // until it shows its output, or ends.
    if (labwc_ > 0) {
        eventually(
            [&] {
                if (std::filesystem::exists(directory_ + "/wayland-0")) {
                    display_ = "wayland-0";
                    if (screen().width > 0) {
                        return true;
                    }
                    display_.clear();
                }
                if (::waitpid(labwc_, nullptr, WNOHANG) == labwc_) {
                    labwc_ = -1;
                    return true;
                }
                return false;
            },
            std::chrono::seconds(12), std::chrono::milliseconds(20));
    }
    if (!display_.empty()) {
        return;
    }
    why_ = "labwc did not start: " + fileText(directory_ + "/labwc.log");
}

LabwcDesktop::~LabwcDesktop() {
    if (labwc_ > 0) {
        ::kill(-labwc_, SIGTERM);
        ::waitpid(labwc_, nullptr, 0);
    }
    if (!directory_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
}

std::vector<std::string> LabwcDesktop::clientEnvironment() const {
    return {"XDG_RUNTIME_DIR=" + directory_,
            "WAYLAND_DISPLAY=" + display_,
            "XDG_CURRENT_DESKTOP=labwc:wlroots",
            "XDG_SESSION_TYPE=wayland",
            "SWAYSOCK=",
            "I3SOCK=",
            "HYPRLAND_INSTANCE_SIGNATURE=",
            "NIRI_SOCKET=",
            "LABWC_PID=",
            "WAYFIRE_SOCKET=",
            "DISPLAY=",
            "QT_QPA_PLATFORM="};
}

LabwcDesktop::Rgb LabwcDesktop::Screen::at(int x, int y) const {
    const std::size_t offset = (static_cast<std::size_t>(y) * width + x) * 3;
    if (x < 0 || y < 0 || x >= width || y >= height || offset + 2 >= rgb.size()) {
        return {};
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(rgb.data() + offset);
    return {bytes[0], bytes[1], bytes[2]};
}

LabwcDesktop::Screen LabwcDesktop::screen() const {
    // A binary PPM: "P6\nWIDTH HEIGHT\n255\n" and the pixels.
    const std::string ppm = runAndCapture({"env", "XDG_RUNTIME_DIR=" + directory_,
                                           "WAYLAND_DISPLAY=" + display_, "grim", "-t", "ppm", "-"},
                                          "");
    Screen screen;
    int maximum = 0;
    int consumed = 0;
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &screen.width, &screen.height, &maximum,
                    &consumed) != 3 ||
        maximum != 255 || screen.width <= 0 || screen.height <= 0) {
        return {};
    }
    screen.rgb = ppm.substr(consumed + 1);
    if (screen.rgb.size() != static_cast<std::size_t>(screen.width) * screen.height * 3) {
        return {};
    }
    return screen;
}

void LabwcDesktop::screenshot(const std::string& file) const {
    runAndCapture(
        {"env", "XDG_RUNTIME_DIR=" + directory_, "WAYLAND_DISPLAY=" + display_, "grim", file}, "");
}

std::vector<std::string> LabwcDesktop::tool(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command{"env", "XDG_RUNTIME_DIR=" + directory_,
                                     "WAYLAND_DISPLAY=" + display_, LUMENVEIL_TOPLEVELS};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

std::string LabwcDesktop::toplevels() const {
    return runAndCapture(tool({"list"}), "");
}

bool LabwcDesktop::closeToplevels(const std::string& appId) const {
    const pid_t closer = spawnProgram(tool({"close", appId}), SpawnOptions{});
    int status = -1;
    return closer > 0 && ::waitpid(closer, &status, 0) == closer && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

} // namespace lumenveil::testing
