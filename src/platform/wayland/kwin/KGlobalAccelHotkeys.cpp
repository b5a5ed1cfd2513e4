#include "platform/wayland/kwin/KGlobalAccelHotkeys.h"

#include "platform/linux/KeyCodes.h"
#include "platform/qt/DBusSignalRelay.h"

#include <QChar>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QList>
#include <QStringList>
#include <xkbcommon/xkbcommon.h>

namespace lumenveil {
namespace kde {
namespace {

// Keysyms of keys that type nothing, with Qt's names for them.
std::optional<int> namedKey(std::uint32_t keysym) {
    static const std::map<std::uint32_t, int> kKeys{{XKB_KEY_Escape, Qt::Key_Escape},
                                                    {XKB_KEY_Tab, Qt::Key_Tab},
                                                    {XKB_KEY_BackSpace, Qt::Key_Backspace},
                                                    {XKB_KEY_Return, Qt::Key_Return},
                                                    {XKB_KEY_KP_Enter, Qt::Key_Enter},
                                                    {XKB_KEY_Insert, Qt::Key_Insert},
                                                    {XKB_KEY_Delete, Qt::Key_Delete},
                                                    {XKB_KEY_Pause, Qt::Key_Pause},
                                                    {XKB_KEY_Print, Qt::Key_Print},
                                                    {XKB_KEY_Home, Qt::Key_Home},
                                                    {XKB_KEY_End, Qt::Key_End},
                                                    {XKB_KEY_Left, Qt::Key_Left},
                                                    {XKB_KEY_Up, Qt::Key_Up},
                                                    {XKB_KEY_Right, Qt::Key_Right},
                                                    {XKB_KEY_Down, Qt::Key_Down},
                                                    {XKB_KEY_Page_Up, Qt::Key_PageUp},
                                                    {XKB_KEY_Page_Down, Qt::Key_PageDown},
                                                    {XKB_KEY_space, Qt::Key_Space}};
    if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F35) {
        return Qt::Key_F1 + static_cast<int>(keysym - XKB_KEY_F1);
    }
    const auto it = kKeys.find(keysym);
    return it == kKeys.end() ? std::nullopt : std::optional<int>(it->second);
}

// The character a keysym types, as Qt's key code for it (capitals for letters).
std::optional<int> characterKey(std::uint32_t keysym) {
    const std::uint32_t character = xkb_keysym_to_utf32(keysym);
    if (character <= 0x20 || character == 0x7f) {
        return std::nullopt;
    }
    return static_cast<int>(QChar::toUpper(character));
}

} // namespace

std::optional<int> qtCombination(std::uint32_t keysym, std::optional<std::uint32_t> shiftedKeysym,
                                 std::uint32_t modifiers) {
    int mods = 0;
    // Shift is taken apart: KWin makes it part of the symbol where it types another character.
    for (const int bit : carbon::namesOf<int>(modifiers, {Qt::CTRL, Qt::ALT, 0, Qt::META})) {
        mods |= bit;
    }
    const bool shift = (modifiers & carbon::shiftKey) != 0;
    if (const auto named = namedKey(keysym)) {
        return *named | mods | (shift ? int(Qt::SHIFT) : 0);
    }
    const auto key = characterKey(keysym);
    if (!key) {
        return std::nullopt;
    }
    const bool letter = QChar::isLetter(xkb_keysym_to_utf32(keysym));
    if (shift && !letter && shiftedKeysym) {
        // KWin takes Shift as part of the symbol when it makes another character.
        if (const auto shifted = characterKey(*shiftedKeysym); shifted && *shifted != *key) {
            return *shifted | mods;
        }
    }
    return *key | mods | (shift ? int(Qt::SHIFT) : 0);
}

} // namespace kde

namespace {

const QString kService = QStringLiteral("org.kde.kglobalaccel");
const QString kAccelInterface = QStringLiteral("org.kde.KGlobalAccel");
constexpr unsigned kSetPresent = 2;
// Our settings decide the keys, not what KGlobalAccel kept from an earlier run.
constexpr unsigned kNoAutoloading = 4;

QStringList actionId(const std::string& name, const std::string& title) {
    return {QLatin1String(KGlobalAccelHotkeys::kComponent), QString::fromStdString(name),
            QStringLiteral("Lumenveil"), QString::fromStdString(title)};
}

QDBusMessage accelCall(const char* method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kService, QStringLiteral("/kglobalaccel"), kAccelInterface, QString::fromLatin1(method));
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
}

} // namespace

KGlobalAccelHotkeys::KGlobalAccelHotkeys(Keysym keysym,
                                         std::function<std::string(const std::string&)> title)
    : keysym_(std::move(keysym))
    , title_(std::move(title)) {}

KGlobalAccelHotkeys::~KGlobalAccelHotkeys() {
    *alive_ = false;
    for (auto& [number, action] : actions_) {
        if (action.holder) {
            accelCall("unRegister", {actionId(action.name, title_(action.name))});
        }
    }
}

bool KGlobalAccelHotkeys::serviceAvailable() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface()->isServiceRegistered(kService).value();
}

std::optional<int> KGlobalAccelHotkeys::combinationOf(std::uint32_t keyCode,
                                                      std::uint32_t modifiers) const {
    const auto plain = keysym_ ? keysym_(keyCode, false) : std::nullopt;
    if (!plain) {
        return std::nullopt;
    }
    return kde::qtCombination(*plain, keysym_(keyCode, true), modifiers);
}

HotkeyService::Result KGlobalAccelHotkeys::registerHotKey(std::uint32_t keyCode,
                                                          std::uint32_t modifiers,
                                                          std::function<void()> onKeyDown) {
    return registerNamedHotKey("shortcut." + std::to_string(keyCode) + "." +
                                   std::to_string(modifiers),
                               keyCode, modifiers, std::move(onKeyDown));
}

HotkeyService::Result KGlobalAccelHotkeys::registerNamedHotKey(const std::string& name,
                                                               std::uint32_t keyCode,
                                                               std::uint32_t modifiers,
                                                               std::function<void()> onKeyDown) {
    Result result = add(name, keyCode, modifiers, std::move(onKeyDown));
    record_.answered(keyCode, modifiers, result.status);
    writeRecord();
    return result;
}

HotkeyService::Result KGlobalAccelHotkeys::add(const std::string& name, std::uint32_t keyCode,
                                               std::uint32_t modifiers,
                                               std::function<void()> onKeyDown) {
    const auto combination = combinationOf(keyCode, modifiers);
    if (!combination) {
        return Result{hotkeystatus::noSuchKey, Registration()};
    }
    if (!serviceAvailable()) {
        return Result{hotkeystatus::noService, Registration()};
    }
    if (!presses_) {
        presses_ = std::make_unique<DBusSignalRelay>(
            kService, QStringLiteral("/component/") + QLatin1String(kComponent),
            QStringLiteral("org.kde.kglobalaccel.Component"),
            QStringLiteral("globalShortcutPressed"), [this](const QDBusMessage& message) {
                pressed(message.arguments().value(1).toString().toStdString());
            });
    }
    Action action{name, keyCode, modifiers, *combination, std::move(onKeyDown), false};
    if (!held(action) && !claim(action)) {
        return Result{hotkeystatus::heldElsewhere, Registration()};
    }
    const int number = nextNumber_++;
    actions_.emplace(number, std::move(action));
    return Result{0, Registration(std::make_unique<CallbackToken>(
                         [this, number, alive = std::weak_ptr<bool>(alive_)] {
                             if (!alive.expired()) {
                                 release(number);
                             }
                         }))};
}

HotkeyService::Probe KGlobalAccelHotkeys::probeHotKey(std::uint32_t keyCode,
                                                      std::uint32_t modifiers) {
    const auto combination = combinationOf(keyCode, modifiers);
    if (!combination) {
        return Probe{hotkeystatus::noSuchKey, false, ""};
    }
    const auto answers = HeldShortcutsRecord::heldByRunningProgram(record_.path());
    if (!answers) {
        // Tried, and undone at once; a refusal names who has the combination.
        const int status = add("shortcut.probe", keyCode, modifiers, [] {}).status;
        return Probe{status, false,
                     status == hotkeystatus::heldElsewhere ? holderOf(*combination).title : ""};
    }
    // KGlobalAccel decides what a key reaches, and the user may have given the combination to
    // another action in System Settings since the program was answered: it is asked first.
    const Holder now = holderOf(*combination);
    if (now.component == kComponent) {
        return Probe{0, true, ""};
    }
    if (!now.component.empty()) {
        return Probe{hotkeystatus::heldElsewhere, true, now.title};
    }
    // Nobody has it: the program was refused it, or KGlobalAccel has let it go since.
    const auto answered = answers->find({keyCode, modifiers});
    const bool refused = answered != answers->end() && answered->second != 0;
    return Probe{refused ? answered->second : hotkeystatus::noService, true, ""};
}

bool KGlobalAccelHotkeys::claim(Action& action) {
    const QStringList id = actionId(action.name, title_(action.name));
    accelCall("doRegister", {id});
    const QDBusMessage reply =
        accelCall("setShortcut", {id, QVariant::fromValue(QList<int>{action.combination}),
                                  kSetPresent | kNoAutoloading});
    const auto given = reply.type() == QDBusMessage::ReplyMessage
                           ? qdbus_cast<QList<int>>(reply.arguments().value(0))
                           : QList<int>();
    action.holder = given.value(0) == action.combination;
    if (!action.holder) {
        accelCall("unRegister", {id});
        // Another Lumenveil of this session holds it (a probe tries beside one that keeps no
        // record yet): the key does what the user set, so it is not taken.
        return holderOf(action.combination).component == kComponent;
    }
    return true;
}

KGlobalAccelHotkeys::Holder KGlobalAccelHotkeys::holderOf(int combination) {
    const QDBusMessage reply = accelCall("getGlobalShortcutsByKey", {combination});
    if (reply.type() != QDBusMessage::ReplyMessage) {
        return {};
    }
    // A list of (action, its title, component, its title, context, its title, keys, defaults).
    const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
    Holder holder;
    list.beginArray();
    while (!list.atEnd() && holder.component.empty()) {
        QString action, actionTitle, component, componentTitle;
        list.beginStructure();
        list >> action >> actionTitle >> component >> componentTitle;
        list.endStructure();
        holder.component = component.toStdString();
        const QString owner = componentTitle.isEmpty() ? component : componentTitle;
        const QString what = actionTitle.isEmpty() ? action : actionTitle;
        holder.title =
            (what.isEmpty() ? owner : owner + QStringLiteral("'s “") + what + "”").toStdString();
    }
    list.endArray();
    return holder;
}

bool KGlobalAccelHotkeys::held(const Action& action) const {
    if (action.holder) {
        return true;
    }
    for (const auto& [number, other] : actions_) {
        if (other.holder && other.combination == action.combination) {
            return true;
        }
    }
    return false;
}

void KGlobalAccelHotkeys::writeRecord() {
    HeldShortcutsRecord::Held holding;
    for (const auto& [number, action] : actions_) {
        holding[{action.keyCode, action.modifiers}] =
            held(action) ? 0 : hotkeystatus::heldElsewhere;
    }
    record_.write(holding);
}

void KGlobalAccelHotkeys::release(int number) {
    const auto it = actions_.find(number);
    if (it == actions_.end()) {
        return;
    }
    Action gone = std::move(it->second);
    actions_.erase(it);
    if (gone.holder) {
        accelCall("unRegister", {actionId(gone.name, title_(gone.name))});
        // A shortcut of ours that shared the combination takes it over.
        for (auto& [other, action] : actions_) {
            if (action.combination == gone.combination && claim(action)) {
                break;
            }
        }
    }
    writeRecord();
}

void KGlobalAccelHotkeys::pressed(const std::string& name) {
    int combination = 0;
    for (const auto& [number, action] : actions_) {
        if (action.holder && action.name == name) {
            combination = action.combination;
        }
    }
    // Every shortcut on the combination is one press; the first one of ours answers it.
    for (const auto& [number, action] : actions_) {
        if (combination != 0 && action.combination == combination && action.onKeyDown) {
            auto call = action.onKeyDown;
            call();
            return;
        }
    }
}

void KGlobalAccelHotkeys::layoutChanged() {
    for (auto& [number, action] : actions_) {
        const auto combination = combinationOf(action.keyCode, action.modifiers);
        if (!combination || *combination == action.combination) {
            continue;
        }
        const bool held = action.holder;
        action.combination = *combination;
        if (held) {
            claim(action);
        }
    }
    writeRecord();
}

} // namespace lumenveil
