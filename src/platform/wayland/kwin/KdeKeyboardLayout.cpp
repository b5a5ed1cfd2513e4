#include "platform/wayland/kwin/KdeKeyboardLayout.h"

#include "platform/qt/DBusSignalRelay.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace lumenveil {
namespace kde {
namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    const auto last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

} // namespace

xkb::Names keyboardNames(std::string_view kxkbrc) {
    std::map<std::string, std::string> layout;
    bool inLayout = false;
    std::istringstream lines{std::string(kxkbrc)};
    for (std::string line; std::getline(lines, line);) {
        line = trimmed(line);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            inLayout = line == "[Layout]";
            continue;
        }
        const auto equals = line.find('=');
        if (inLayout && equals != std::string::npos) {
            layout[trimmed(line.substr(0, equals))] = trimmed(line.substr(equals + 1));
        }
    }
    // Without "Use=true" Plasma leaves the keyboard to the system's defaults.
    if (layout["Use"] != "true") {
        return {};
    }
    return xkb::Names{"", layout["Model"], layout["LayoutList"], layout["VariantList"],
                      layout["Options"]};
}

bool useKeyboard(KeymapHolder& keymap, std::string_view kxkbrc, std::uint32_t layout) {
    const bool changed = keymap.useLayout(layout);
    return keymap.useNames(keyboardNames(kxkbrc)) || changed;
}

} // namespace kde

namespace {

const QString kKeyboard = QStringLiteral("org.kde.keyboard");
const QString kLayouts = QStringLiteral("/Layouts");
const QString kLayoutsInterface = QStringLiteral("org.kde.KeyboardLayouts");

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

KdeKeyboardLayout::KdeKeyboardLayout(std::string kxkbrc)
    : kxkbrc_(std::move(kxkbrc)) {
    reload();
    auto again = [this](const QDBusMessage&) {
        reload();
        observers_.call();
    };
    switched_ = std::make_unique<DBusSignalRelay>(kKeyboard, kLayouts, kLayoutsInterface,
                                                  QStringLiteral("layoutChanged"), again);
    listChanged_ = std::make_unique<DBusSignalRelay>(kKeyboard, kLayouts, kLayoutsInterface,
                                                     QStringLiteral("layoutListChanged"), again);
}

KdeKeyboardLayout::~KdeKeyboardLayout() = default;

void KdeKeyboardLayout::reload() {
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(kKeyboard, kLayouts, kLayoutsInterface,
                                       QStringLiteral("getLayout")),
        QDBus::Block, 1000);
    kde::useKeyboard(
        keymap_, readFile(kxkbrc_),
        reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toUInt() : 0);
}

std::optional<std::string> KdeKeyboardLayout::translate(int keyCode, bool shifted) {
    return keyCode < 0 ? std::nullopt : keymap_.text(static_cast<std::uint32_t>(keyCode), shifted);
}

std::optional<std::uint32_t> KdeKeyboardLayout::keysym(std::uint32_t keyCode, bool shifted) const {
    return keymap_.keysym(keyCode, shifted);
}

Registration KdeKeyboardLayout::observeChanges(std::function<void()> handler) {
    return observers_.add(std::move(handler));
}

} // namespace lumenveil
