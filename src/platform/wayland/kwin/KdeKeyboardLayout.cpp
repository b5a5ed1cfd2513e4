#include "platform/wayland/kwin/KdeKeyboardLayout.h"

#include "platform/linux/UsLayout.h"
#include "platform/qt/DBusSignalRelay.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>
#include <xkbcommon/xkbcommon.h>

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
    : kxkbrc_(std::move(kxkbrc))
    , context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {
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

KdeKeyboardLayout::~KdeKeyboardLayout() {
    if (keymap_) {
        xkb_keymap_unref(keymap_);
    }
    if (context_) {
        xkb_context_unref(context_);
    }
}

void KdeKeyboardLayout::reload() {
    const auto names = kde::keyboardNames(readFile(kxkbrc_));
    xkb::updateKeymap(context_, keymap_, names_, names);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(kKeyboard, kLayouts, kLayoutsInterface,
                                       QStringLiteral("getLayout")),
        QDBus::Block, 1000);
    group_ = reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toUInt() : 0;
    if (keymap_ && group_ >= xkb_keymap_num_layouts(keymap_)) {
        group_ = 0;
    }
}

std::optional<std::string> KdeKeyboardLayout::translate(int keyCode, bool shifted) {
    if (keyCode < 0) {
        return std::nullopt;
    }
    if (!keymap_) {
        return uslayout::text(static_cast<std::uint32_t>(keyCode), shifted);
    }
    return xkb::keyText(keymap_, group_, static_cast<std::uint32_t>(keyCode), shifted);
}

std::optional<std::uint32_t> KdeKeyboardLayout::keysym(std::uint32_t keyCode, bool shifted) const {
    return xkb::keysym(keymap_, group_, keyCode, shifted);
}

Registration KdeKeyboardLayout::observeChanges(std::function<void()> handler) {
    return observers_.add(std::move(handler));
}

} // namespace lumenveil
