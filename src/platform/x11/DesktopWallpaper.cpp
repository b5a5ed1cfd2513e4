#include "platform/x11/DesktopWallpaper.h"

#include "prefs/Colors.h"

#include <cctype>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lumenveil {
namespace {

// Settings printouts and ~/.fehbg are small; anything larger is not what we look for.
constexpr std::size_t kMaximumOutput = 64 * 1024;

std::string trim(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.pop_back();
    }
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) {
        ++start;
    }
    return text.substr(start);
}

// gsettings prints strings in single quotes.
std::string unquote(std::string text) {
    text = trim(std::move(text));
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
        return text.substr(1, text.size() - 2);
    }
    return text;
}

std::string percentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits a shell-like line as feh writes it: words, single-quoted words ('\'' for a quote).
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> result;
    std::string current;
    bool inWord = false;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '\'') {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == '\'') {
            quoted = true;
            inWord = true;
        } else if (c == '\\' && i + 1 < line.size()) {
            current += line[++i];
            inWord = true;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            if (inWord) {
                result.push_back(current);
                current.clear();
                inWord = false;
            }
        } else {
            current += c;
            inWord = true;
        }
    }
    if (inWord) {
        result.push_back(current);
    }
    return result;
}

} // namespace

std::optional<WallpaperSetting> parseGnomeWallpaper(const std::string& pictureUri,
                                                    const std::string& pictureOptions,
                                                    const std::string& primaryColor) {
    const std::string uri = unquote(pictureUri);
    const std::string mode = unquote(pictureOptions);
    constexpr std::string_view kFileScheme = "file://";
    if (mode == "none" || uri.rfind(kFileScheme, 0) != 0) {
        return std::nullopt;
    }
    WallpaperSetting setting;
    setting.path = percentDecode(uri.substr(kFileScheme.size()));
    if (setting.path.empty()) {
        return std::nullopt;
    }
    if (mode == "stretched") {
        setting.options.scaling = 1;
    } else if (mode == "centered" || mode == "wallpaper") {
        // Tiling is shown as one centred copy.
        setting.options.scaling = 2;
    } else if (mode == "scaled") {
        setting.options.scaling = 3;
        setting.options.allowClipping = false;
    } else {
        // zoom, spanned and anything newer fill the display.
        setting.options.scaling = 3;
        setting.options.allowClipping = true;
    }
    const std::string color = unquote(primaryColor);
    if (!color.empty()) {
        setting.options.fillColor = parseHexColor(color, Color{0, 0, 0, 1});
    }
    return setting;
}

std::optional<WallpaperSetting> parseFehbg(const std::string& script) {
    std::optional<WallpaperSetting> found;
    std::istringstream lines(script);
    std::string line;
    while (std::getline(lines, line)) {
        const auto tokens = words(line);
        if (tokens.empty() || tokens.front().find("feh") == std::string::npos ||
            tokens.front().front() == '#') {
            continue;
        }
        WallpaperSetting setting;
        setting.options.scaling = 3;
        setting.options.allowClipping = true;
        bool hasPicture = false;
        for (std::size_t i = 1; i < tokens.size(); ++i) {
            const auto& t = tokens[i];
            if (t == "--bg-scale") {
                setting.options.scaling = 1;
            } else if (t == "--bg-center" || t == "--bg-tile") {
                setting.options.scaling = 2;
            } else if (t == "--bg-max") {
                setting.options.scaling = 3;
                setting.options.allowClipping = false;
            } else if (t == "--bg-fill") {
                setting.options.scaling = 3;
                setting.options.allowClipping = true;
            } else if (t == "--image-bg" && i + 1 < tokens.size()) {
                setting.options.fillColor = parseHexColor(tokens[++i], Color{0, 0, 0, 1});
            } else if (!t.empty() && t.front() != '-' && !hasPicture) {
                setting.path = t;
                hasPicture = true;
            }
        }
        if (hasPicture) {
            found = setting;
        }
    }
    return found;
}

DesktopWallpaper::DesktopWallpaper(CommandRunner runner, std::string homeDirectory)
    : runner_(std::move(runner))
    , home_(std::move(homeDirectory)) {}

std::optional<WallpaperSetting> DesktopWallpaper::current() {
    const std::string schema = "org.gnome.desktop.background";
    const auto uri = runner_({"gsettings", "get", schema, "picture-uri"});
    if (uri && !trim(*uri).empty()) {
        const auto options = runner_({"gsettings", "get", schema, "picture-options"});
        const auto color = runner_({"gsettings", "get", schema, "primary-color"});
        return parseGnomeWallpaper(*uri, options.value_or(""), color.value_or(""));
    }
    if (home_.empty()) {
        return std::nullopt;
    }
    std::ifstream in(home_ + "/.fehbg");
    if (!in) {
        return std::nullopt;
    }
    std::string script(kMaximumOutput, '\0');
    in.read(script.data(), static_cast<std::streamsize>(script.size()));
    script.resize(static_cast<std::size_t>(in.gcount()));
    return parseFehbg(script);
}

std::optional<std::string> DesktopWallpaper::desktopImagePath(const ScreenInfo&) {
    const auto setting = current();
    return setting ? std::optional<std::string>(setting->path) : std::nullopt;
}

std::optional<WallpaperOptions> DesktopWallpaper::desktopImageOptions(const ScreenInfo&) {
    const auto setting = current();
    return setting ? std::optional<WallpaperOptions>(setting->options) : std::nullopt;
}

std::optional<std::string> DesktopWallpaper::runCommand(const std::vector<std::string>& arguments) {
    int fds[2];
    if (arguments.empty() || ::pipe2(fds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    std::vector<char*> argv;
    for (const auto& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return std::nullopt;
    }
    // A settings daemon that hangs must not hang the program: two seconds at most.
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    char buffer[4096];
    bool timedOut = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            timedOut = true;
            break;
        }
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        if (output.size() < kMaximumOutput) {
            output.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fds[0]);
    if (timedOut) {
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return output;
}

} // namespace lumenveil
