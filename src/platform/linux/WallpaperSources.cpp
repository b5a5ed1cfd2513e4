#include "platform/linux/WallpaperSources.h"

#include "base/Colors.h"
#include "platform/linux/ConfigWords.h"

#include <QXmlStreamReader>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <vector>

namespace lumenveil {
namespace {

std::string trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    return std::string(text);
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// gsettings prints strings in single quotes; GIO hands them over bare.
std::string unquote(const std::string& raw) {
    std::string text = trim(raw);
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

// A local path from a file: URI or a plain absolute path; empty for anything else.
std::string localPath(const std::string& location) {
    constexpr std::string_view kFileScheme = "file://";
    if (location.rfind(kFileScheme, 0) == 0) {
        return percentDecode(location.substr(kFileScheme.size()));
    }
    return !location.empty() && location.front() == '/' ? location : std::string();
}

WallpaperOptions fill(bool clip) {
    WallpaperOptions o;
    o.scaling = 3;
    o.allowClipping = clip;
    return o;
}

WallpaperOptions natural(bool tiled) {
    WallpaperOptions o;
    o.scaling = 2;
    o.tiled = tiled;
    return o;
}

WallpaperOptions stretched() {
    WallpaperOptions o;
    o.scaling = 1;
    return o;
}

// One of a desktop's layout numbers and the layout it stands for.
struct ModeLayout {
    int mode;
    WallpaperOptions options;
};

// The layout a desktop's number stands for; a number the table does not list is the
// desktop's own default.
WallpaperOptions layoutFor(int mode, std::initializer_list<ModeLayout> table,
                           const WallpaperOptions& otherwise) {
    for (const auto& entry : table) {
        if (entry.mode == mode) {
            return entry.options;
        }
    }
    return otherwise;
}

// An INI-style file as "section" → "key" → value, in file order of the sections.
using IniSections =
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

IniSections parseIni(const std::string& text) {
    IniSections sections;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        line = trim(line);
        if (line.empty() || line.front() == '#' || line.front() == ';') {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            sections.push_back({line, {}});
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string::npos || sections.empty()) {
            continue;
        }
        sections.back().second.emplace_back(trim(line.substr(0, equals)),
                                            trim(line.substr(equals + 1)));
    }
    return sections;
}

std::string valueOf(const std::vector<std::pair<std::string, std::string>>& entries,
                    std::string_view key) {
    for (const auto& [k, v] : entries) {
        if (k == key) {
            return v;
        }
    }
    return {};
}

int toInt(const std::string& text, int fallback) {
    try {
        std::size_t used = 0;
        const int value = std::stoi(text, &used);
        return used == text.size() ? value : fallback;
    } catch (...) {
        return fallback;
    }
}

} // namespace

DesktopFamily desktopFamily(std::string_view currentDesktop) {
    std::string list = lower(std::string(currentDesktop));
    std::istringstream names(list);
    std::string name;
    while (std::getline(names, name, ':')) {
        if (name == "gnome" || name == "unity" || name == "ubuntu" || name == "budgie" ||
            name == "pantheon" || name == "gnome-flashback" || name == "gnome-classic") {
            return DesktopFamily::gnome;
        }
        if (name == "x-cinnamon" || name == "cinnamon") {
            return DesktopFamily::cinnamon;
        }
        if (name == "mate") {
            return DesktopFamily::mate;
        }
        if (name == "xfce") {
            return DesktopFamily::xfce;
        }
        if (name == "kde") {
            return DesktopFamily::plasma;
        }
    }
    return DesktopFamily::other;
}

std::optional<WallpaperSetting> parseGnomeWallpaper(const std::string& picture,
                                                    const std::string& pictureOptions,
                                                    const std::string& primaryColor) {
    const std::string mode = unquote(pictureOptions);
    WallpaperSetting setting;
    setting.path = localPath(unquote(picture));
    if (mode == "none" || setting.path.empty()) {
        return std::nullopt;
    }
    if (mode == "stretched") {
        setting.options = stretched();
    } else if (mode == "centered") {
        setting.options = natural(false);
    } else if (mode == "wallpaper") {
        setting.options = natural(true);
    } else if (mode == "scaled") {
        setting.options = fill(false);
    } else {
        // zoom, spanned and anything newer fill the display.
        setting.options = fill(true);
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
        const auto tokens = splitWords(line, kShellWords);
        if (tokens.empty() || tokens.front().find("feh") == std::string::npos ||
            tokens.front().front() == '#') {
            continue;
        }
        WallpaperSetting setting;
        setting.options = fill(true);
        bool hasPicture = false;
        for (std::size_t i = 1; i < tokens.size(); ++i) {
            const auto& t = tokens[i];
            if (t == "--bg-scale") {
                setting.options = stretched();
            } else if (t == "--bg-center") {
                setting.options = natural(false);
            } else if (t == "--bg-tile") {
                setting.options = natural(true);
            } else if (t == "--bg-max") {
                setting.options = fill(false);
            } else if (t == "--bg-fill") {
                setting.options = fill(true);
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

std::optional<WallpaperSetting> parseNitrogen(const std::string& config) {
    for (const auto& [section, entries] : parseIni(config)) {
        const std::string file = valueOf(entries, "file");
        if (file.empty() || file.front() != '/') {
            continue;
        }
        WallpaperSetting setting;
        setting.path = file;
        // nitrogen's modes: scaled, tiled, centred, zoomed, auto, zoomed to fill.
        setting.options =
            layoutFor(toInt(valueOf(entries, "mode"), 4),
                      {{0, stretched()}, {1, natural(true)}, {2, natural(false)}, {5, fill(true)}},
                      fill(false));
        const std::string color = valueOf(entries, "bgcolor");
        if (!color.empty()) {
            setting.options.fillColor = parseHexColor(color, Color{0, 0, 0, 1});
        }
        return setting;
    }
    return std::nullopt;
}

std::optional<WallpaperSetting> parseXfceDesktop(const std::string& channelXml,
                                                 std::string_view monitor) {
    struct Backdrop {
        std::string monitor;
        std::string image;
        int style = 5;
    };
    std::vector<Backdrop> backdrops;
    std::vector<std::string> names;
    QXmlStreamReader xml(QByteArray::fromStdString(channelXml));
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && xml.name() == u"property") {
            if (!names.empty()) {
                names.pop_back();
            }
        }
        if (token != QXmlStreamReader::StartElement || xml.name() != u"property") {
            continue;
        }
        const auto attributes = xml.attributes();
        const std::string name = attributes.value("name").toString().toStdString();
        names.push_back(name);
        // backdrop / screen0 / monitorNAME / workspace0 / last-image
        if (names.size() != 5 || names[0] != "backdrop" || names[3] != "workspace0") {
            continue;
        }
        const std::string monitorName = names[2].rfind("monitor", 0) == 0 ? names[2].substr(7) : "";
        auto it = std::find_if(backdrops.begin(), backdrops.end(),
                               [&](const Backdrop& b) { return b.monitor == monitorName; });
        if (it == backdrops.end()) {
            backdrops.push_back({monitorName, {}, 5});
            it = std::prev(backdrops.end());
        }
        const std::string value = attributes.value("value").toString().toStdString();
        if (name == "last-image") {
            it->image = value;
        } else if (name == "image-style") {
            it->style = toInt(value, 5);
        }
    }
    const Backdrop* chosen = nullptr;
    for (const auto& b : backdrops) {
        if (b.image.empty()) {
            continue;
        }
        if (!chosen || (!monitor.empty() && b.monitor == monitor)) {
            chosen = &b;
        }
    }
    if (!chosen || chosen->style == 0) {
        return std::nullopt;
    }
    WallpaperSetting setting;
    setting.path = localPath(chosen->image);
    if (setting.path.empty()) {
        return std::nullopt;
    }
    // xfdesktop's styles: none, centred, tiled, stretched, scaled, zoomed, spanning screens.
    setting.options = layoutFor(
        chosen->style,
        {{1, natural(false)}, {2, natural(true)}, {3, stretched()}, {4, fill(false)}}, fill(true));
    return setting;
}

std::optional<WallpaperSetting> parsePlasmaAppletsrc(const std::string& config) {
    for (const auto& [section, entries] : parseIni(config)) {
        if (section.find("[Wallpaper][org.kde.image][General]") == std::string::npos) {
            continue;
        }
        const std::string image = localPath(valueOf(entries, "Image"));
        if (image.empty()) {
            continue;
        }
        WallpaperSetting setting;
        setting.path = image;
        // Plasma's fill modes: stretch, fit, crop (the default), tile, tile vertically, tile
        // horizontally, centred.
        setting.options = layoutFor(toInt(valueOf(entries, "FillMode"), 2),
                                    {{0, stretched()},
                                     {1, fill(false)},
                                     {3, natural(true)},
                                     {4, natural(true)},
                                     {5, natural(true)},
                                     {6, natural(false)}},
                                    fill(true));
        // "Color=r,g,b" fills what the picture leaves.
        const std::string color = valueOf(entries, "Color");
        int r = 0, g = 0, b = 0;
        if (std::sscanf(color.c_str(), "%d,%d,%d", &r, &g, &b) == 3) {
            setting.options.fillColor =
                Color{std::clamp(r, 0, 255) / 255.0, std::clamp(g, 0, 255) / 255.0,
                      std::clamp(b, 0, 255) / 255.0, 1};
        }
        return setting;
    }
    return std::nullopt;
}

std::string resolvePlasmaPackage(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_directory(path, error)) {
        return path;
    }
    std::string best;
    long long bestArea = -1;
    for (const auto& entry :
         fs::directory_iterator(fs::path(path) / "contents" / "images", error)) {
        int width = 0, height = 0;
        const std::string name = entry.path().filename().string();
        const long long area =
            std::sscanf(name.c_str(), "%dx%d", &width, &height) == 2 ? 1LL * width * height : 0;
        if (entry.is_regular_file(error) && area > bestArea) {
            bestArea = area;
            best = entry.path().string();
        }
    }
    return best.empty() ? path : best;
}

} // namespace lumenveil
