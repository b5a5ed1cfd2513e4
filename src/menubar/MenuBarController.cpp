#include "menubar/MenuBarController.h"

#include "controls/HotkeyController.h"
#include "controls/KeyboardShortcuts.h"
#include "controls/LayoutAliases.h"
#include "controls/ShortcutText.h"
#include "menubar/DimmingMenuView.h"
#include "menubar/TrayStatusItem.h"
#include "overlay/OverlayEngine.h"
#include "platform/UrlOpener.h"
#include "prefs/Preferences.h"
#include "prefs/SettingsKeys.h"

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QWidgetAction>
#include <algorithm>
#include <cmath>

namespace lumenveil {
namespace {

// Decides whether the first item offers to turn everything off or on; one active effect is enough
// for "Turn All Off".
bool anyEffectOn(const Preferences& p) {
    return p.focusModeEnabled || p.dimmingEnabled || p.blurBackgroundEnabled ||
           p.desktopCoverEnabled || p.activeWindowBorderEnabled;
}

QString isolateModeTitle(IsolateMode mode) {
    switch (mode) {
    case IsolateMode::topN:
        return QStringLiteral("Top windows");
    case IsolateMode::activeApp:
        return QStringLiteral("All windows of active app");
    }
    return {};
}

// Matches the exact text and returns null when no item has it. refreshMenu() finds "Isolate" and
// "All displays" this way, so a title changed only in the constructor would silently stop their
// ticks from updating.
QAction* findItem(const QMenu& menu, const QString& title) {
    const auto actions = menu.actions();
    const auto it = std::find_if(actions.begin(), actions.end(),
                                 [&](const QAction* a) { return a->text() == title; });
    return it == actions.end() ? nullptr : *it;
}

} // namespace

const char* const MenuBarController::kNoCompositorText =
    "No compositing manager runs: start one, such as picom, to see the overlays";

MenuBarController::MenuBarController(Services services, bool installStatusItem)
    : services_(std::move(services))
    , menu_(std::make_unique<QMenu>())
    , allOffState_(services_.settings) {
    menu_->setObjectName(QStringLiteral("lumenveilMenu"));
    menu_->setTitle(QStringLiteral("Lumenveil"));
    // The menu's own keys: Tab and the arrows move between items as usual.
    connect(menu_.get(), &QMenu::aboutToShow, this, &MenuBarController::menuWillOpen);
    connect(menu_.get(), &QMenu::aboutToHide, this, &MenuBarController::menuDidClose);
    menu_->installEventFilter(this);

    const bool exported = services_.form == TrayMenuForm::exported;
    if (!exported) {
        strengthView_ = new DimmingMenuView(services_.settings, services_.systemVersion,
                                            [this](double strength) { setStrength(strength); });
    }

    compositorItem_ = menu_->addAction(QString::fromUtf8(kNoCompositorText));
    compositorItem_->setEnabled(false);
    compositorItem_->setVisible(false);
    refusedItem_ = menu_->addAction(QString());
    refusedItem_->setEnabled(false);
    refusedItem_->setVisible(false);

    allOffItem_ =
        addShortcutItem(QStringLiteral("Turn All Off"), "toggleAll", &MenuBarController::toggleAll);
    menu_->addSeparator();
    focusItem_ = addShortcutItem(QStringLiteral("Focus mode"), "toggleFocusMode",
                                 &MenuBarController::toggleFocus);
    dimItem_ = addShortcutItem(QStringLiteral("Dim background"), "toggleDimming",
                               &MenuBarController::toggleDimming);
    blurItem_ = addItem(*menu_, QStringLiteral("Blur background"), &MenuBarController::toggleBlur);
    borderItem_ = addItem(*menu_, QStringLiteral("Show border"), &MenuBarController::toggleBorder);
    coverItem_ = addItem(*menu_, QStringLiteral("Cover desktop"), &MenuBarController::toggleCover);
    fnItem_ =
        addItem(*menu_, QStringLiteral("Use fn to toggle Focus"), &MenuBarController::toggleFn);
    for (QAction* item : {focusItem_, dimItem_, blurItem_, borderItem_, coverItem_, fnItem_}) {
        item->setCheckable(true);
    }
    menu_->addSeparator();

    if (exported) {
        buildStrengthSteps();
    } else {
        auto* strengthItem = new QWidgetAction(menu_.get());
        strengthItem->setDefaultWidget(strengthView_);
        menu_->addAction(strengthItem);
    }
    addShortcutItem(QStringLiteral("Increase dimming"), "increaseStrength",
                    &MenuBarController::increase);
    addShortcutItem(QStringLiteral("Decrease dimming"), "decreaseStrength",
                    &MenuBarController::decrease);
    menu_->addSeparator();

    buildIsolateMenu();
    pinItem_ =
        addShortcutItem(QStringLiteral("Pin Active Window"), HotkeyController::kPinActiveWindow,
                        &MenuBarController::pinActiveWindow);
    unpinAllItem_ = addItem(*menu_, QString(), &MenuBarController::unpinAll);
    addItem(*menu_, QStringLiteral("All displays"), &MenuBarController::toggleDisplays)
        ->setCheckable(true);
    menu_->addSeparator();

    if (services_.checkForUpdates) {
        addItem(*menu_, QStringLiteral("Check for Updates…"), &MenuBarController::checkForUpdates);
    }
    addItem(*menu_, QStringLiteral("Send Feedback"), &MenuBarController::openFeedback);
    addItem(*menu_, QStringLiteral("More by Quillmoor Software"), &MenuBarController::openMoreApps);
    menu_->addSeparator();
    addItem(*menu_, QStringLiteral("Settings…"), &MenuBarController::showSettings)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    addItem(*menu_, QStringLiteral("Quit Lumenveil"), &MenuBarController::quit)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    if (installStatusItem) {
        statusItem_ = std::make_unique<TrayStatusItem>(
            *menu_, exported ? TrayStatusItem::Form::exported : TrayStatusItem::Form::ownPopup,
            [this] { showSettings(); }, nullptr, QString::fromStdString(services_.noTrayLine));
    }
    // Every write refreshes, on a later turn: several writes of one action refresh once they
    // are all done, and a controller gone by then is left alone.
    observer_ = services_.settings.addObserver([this] {
        QMetaObject::invokeMethod(this, &MenuBarController::refreshMenu, Qt::QueuedConnection);
    });
    pinObserver_ = services_.engine.observePins([this] {
        QMetaObject::invokeMethod(this, &MenuBarController::refreshPins, Qt::QueuedConnection);
    });
    refreshMenu();
}

MenuBarController::~MenuBarController() {
    // The observer captures this, so it has to be removed before the controller goes.
    tearDown();
}

QAction* MenuBarController::addItem(QMenu& menu, const QString& title,
                                    void (MenuBarController::*action)()) {
    QAction* item = menu.addAction(title);
    // The lambda drops the checked flag that the signal carries. Passing this as the context ends
    // the connection with the controller.
    connect(item, &QAction::triggered, this, [this, action] { (this->*action)(); });
    return item;
}

QAction* MenuBarController::addShortcutItem(const QString& title, const std::string& shortcutName,
                                            void (MenuBarController::*action)()) {
    QAction* item = addItem(*menu_, title, action);
    // Remembers which shortcut name belongs to the item, so refreshShortcuts() can look up its
    // current keys.
    shortcutItems_.emplace_back(item, shortcutName);
    return item;
}

// Fills one submenu with two independent choices. Counts carry an int and modes a string as their
// data; refreshMenu(), selectCount() and selectMode() tell the two apart by that type alone.
void MenuBarController::buildIsolateMenu() {
    auto* isolate = menu_->addMenu(QStringLiteral("Isolate"));
    for (int count = 1; count <= 5; ++count) {
        QAction* item = isolate->addAction(QString::number(count) + QStringLiteral(" window") +
                                           (count == 1 ? QString() : QStringLiteral("s")));
        item->setData(count);
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [this, item] { selectCount(item); });
    }
    isolate->addSeparator();
    for (const IsolateMode mode : kIsolateModes) {
        QAction* item = isolate->addAction(isolateModeTitle(mode));
        // The length is passed along because the raw value is taken as data and size, with no
        // reliance on a closing zero.
        item->setData(QString::fromUtf8(rawValue(mode).data(),
                                        static_cast<qsizetype>(rawValue(mode).size())));
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [this, item] { selectMode(item); });
    }
}

// Offers the strength as fixed steps for a menu drawn by the tray host, in place of the slider
// widget. Each item keeps its whole percentage as data, which refreshStrengthSteps() compares
// against.
void MenuBarController::buildStrengthSteps() {
    strengthSteps_ = menu_->addMenu(QStringLiteral("Dimming strength"));
    for (int percent = 0; percent <= 100; percent += kStrengthStepPercent) {
        QAction* item = strengthSteps_->addAction(DimmingMenuView::labelFor(percent / 100.0));
        item->setData(percent);
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [this, percent] {
            setStrength(percent / 100.0);
            refreshMenu();
        });
    }
}

void MenuBarController::refreshStrengthSteps(double strength) {
    strengthSteps_->setTitle(QStringLiteral("Dimming strength: ") +
                             DimmingMenuView::labelFor(strength));
    // Compared as whole percentages, so fractions that are not exact in binary still match: 0.45
    // ticks the item holding 45, if there is one. A strength between two steps ticks none, and the
    // title alone shows it.
    const long long percent = std::llround(strength * 100);
    for (QAction* item : strengthSteps_->actions()) {
        item->setChecked(item->data().toInt() == percent);
    }
}

void MenuBarController::setStrength(double strength) {
    // Stored before the engine is called, and clamped here because callers may pass any number.
    services_.settings.setDouble(keys::dimIntensityLight, std::clamp(strength, 0.0, 1.0));
    services_.engine.enableForPreview(false);
}

void MenuBarController::refreshMenu() {
    const Preferences p = readPreferences(services_.settings, services_.systemVersion);
    compositorItem_->setVisible(services_.compositorRunning && !services_.compositorRunning());
    allOffItem_->setText(anyEffectOn(p) ? QStringLiteral("Turn All Off")
                                        : QStringLiteral("Turn On"));
    fnItem_->setChecked(services_.hotkeys.fnToggleWorks());
    focusItem_->setChecked(p.focusModeEnabled);
    dimItem_->setChecked(p.dimmingEnabled);
    blurItem_->setChecked(p.blurBackgroundEnabled);
    borderItem_->setChecked(p.activeWindowBorderEnabled);
    coverItem_->setChecked(p.desktopCoverEnabled);
    if (strengthView_) {
        strengthView_->refreshFromDefaults();
    }
    if (strengthSteps_) {
        refreshStrengthSteps(p.dimIntensityLight);
    }
    refreshShortcuts();

    if (const QAction* isolate = findItem(*menu_, QStringLiteral("Isolate")); isolate) {
        const QString mode = QString::fromUtf8(
            rawValue(p.isolateMode).data(), static_cast<qsizetype>(rawValue(p.isolateMode).size()));
        for (QAction* item : isolate->menu()->actions()) {
            const QVariant held = item->data();
            if (held.typeId() == QMetaType::Int) {
                item->setChecked(held.toInt() == p.isolateCount);
            } else if (held.typeId() == QMetaType::QString) {
                item->setChecked(held.toString() == mode);
            }
        }
    }
    if (QAction* displays = findItem(*menu_, QStringLiteral("All displays")); displays) {
        displays->setChecked(p.allDisplays);
    }
    refreshPins();
}

void MenuBarController::refreshPins() {
    auto& engine = services_.engine;
    pinItem_->setText(engine.isActiveWindowPinned() ? QStringLiteral("Unpin Active Window")
                                                    : QStringLiteral("Pin Active Window"));
    const auto pinned = engine.pinnedCount();
    unpinAllItem_->setText(QStringLiteral("Unpin All (%1 pinned)").arg(pinned));
    unpinAllItem_->setVisible(pinned > 0);
}

// Runs the item whose shortcut is pressed while the menu has the keyboard. Returning false hands
// the key on to the menu; returning true ends its handling here.
bool MenuBarController::eventFilter(QObject* watched, QEvent* event) {
    if (watched != menu_.get() || event->type() != QEvent::KeyPress) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // Masking drops flags such as the keypad one, which would otherwise keep the sequence from
    // equalling an item's shortcut.
    const Qt::KeyboardModifiers modifiers =
        key->modifiers() &
        (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier);
    // Keys without Ctrl, Alt or Meta, with or without Shift, stay with the menu for moving and
    // choosing.
    if (!(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        return false;
    }
    const auto qtKey = static_cast<Qt::Key>(key->key());
    // Shift+= types "+": the plus shown on an item is pressed with Shift.
    const QKeySequence pressed(QKeyCombination(modifiers, qtKey));
    // For an item showing "Ctrl++", the press arrives as Ctrl, Shift and plus; only the form
    // without Shift equals it.
    const QKeySequence unshifted(QKeyCombination(modifiers & ~Qt::ShiftModifier, qtKey));
    // Only the top level is searched, not the items of submenus. Disabled and hidden items are
    // passed over.
    for (QAction* item : menu_->actions()) {
        const QKeySequence shortcut = item->shortcut();
        if (!shortcut.isEmpty() && item->isEnabled() && item->isVisible() &&
            (shortcut == pressed || shortcut == unshifted)) {
            // Hiding comes first: it leads to menuDidClose(), so the hotkeys are resumed before
            // the action runs.
            menu_->hide();
            item->trigger();
            return true;
        }
    }
    return false;
}

// Reads each shortcut afresh, so a new setting, another layout or a change in what is refused
// shows at the next refresh. A shortcut that is unset or has no text gives an empty sequence,
// which clears what the item showed before.
void MenuBarController::refreshShortcuts() {
    QStringList refused;
    for (const auto& [item, name] : shortcutItems_) {
        const auto shortcut = services_.shortcuts.shortcut(name);
        const auto text =
            shortcut ? shortcutText(*shortcut, services_.keyboardLayout) : std::nullopt;
        // Parsed as portable text, the form shortcutText() writes, whatever the platform's own way
        // of showing keys.
        const QKeySequence keys = text ? QKeySequence::fromString(QString::fromStdString(*text),
                                                                  QKeySequence::PortableText)
                                       : QKeySequence();
        // A combination another program holds does nothing: the item shows none, and the
        // first line names it.
        if (!keys.isEmpty() && services_.hotkeys.isRefused(name)) {
            refused << keys.toString(QKeySequence::NativeText);
            item->setShortcut(QKeySequence());
        } else {
            item->setShortcut(keys);
        }
    }
    // One refused shortcut reads "Ctrl+Alt+F is taken", two read "Ctrl+Alt+F, Ctrl+Alt+G are
    // taken". With none the text is still set, but the line is hidden.
    refusedItem_->setText(refused.join(QStringLiteral(", ")) +
                          (refused.size() == 1 ? QStringLiteral(" is") : QStringLiteral(" are")) +
                          QStringLiteral(" taken by another program: see Settings → Shortcuts"));
    refusedItem_->setVisible(!refused.isEmpty());
}

void MenuBarController::menuWillOpen() {
    // A tray host's menu takes its keys without a grab of ours, and a host need not say when
    // it closed: the shortcuts pause only for the program's own menu.
    if (services_.form == TrayMenuForm::ownPopup) {
        open_ = true;
        services_.hotkeys.pauseForMenu();
    }
    // Refreshed on opening as well, since the compositor, the layout and refused hotkeys can
    // change without any write to the store.
    refreshMenu();
}

void MenuBarController::menuDidClose() {
    // open_ pairs each resume with a pause made by menuWillOpen(); in the exported form it stays
    // false and nothing is resumed.
    if (open_) {
        open_ = false;
        services_.hotkeys.resumeAfterMenu();
    }
}

void MenuBarController::tearDown() {
    if (observer_) {
        services_.settings.removeObserver(*observer_);
        observer_.reset();
    }
    pinObserver_.cancel();
    statusItem_.reset();
}

// Only writes the store; telling the engine is left to the caller.
void MenuBarController::flip(std::string_view key) {
    services_.settings.setBool(key, !services_.settings.boolForKey(key));
}

void MenuBarController::toggleAll() {
    // The state changes first, so that the engine and the hotkeys act on the new settings.
    allOffState_.toggle();
    services_.engine.applySettings();
    // Where a callback is set it takes the place of the direct refresh of the fn monitors.
    if (services_.applyAllOffChange) {
        services_.applyAllOffChange();
    } else {
        services_.hotkeys.refreshFnMonitors();
    }
    refreshMenu();
}

void MenuBarController::toggleFn() {
    const bool done = services_.hotkeys.setFnToggleEnabled(!services_.hotkeys.fnToggleWorks());
    refreshMenu();
    const auto reason = services_.hotkeys.fnRefusalReason();
    if (done || reason.empty()) {
        return;
    }
    // Where no system prompt explains the refusal, the program does; the menu has closed.
    if (!fnRefusal_) {
        fnRefusal_ = new QMessageBox(QMessageBox::Information, QStringLiteral("Lumenveil"),
                                     QString::fromStdString(reason));
        fnRefusal_->setObjectName(QStringLiteral("menu.fnRefused"));
        fnRefusal_->setAttribute(Qt::WA_DeleteOnClose);
    }
    fnRefusal_->show();
    fnRefusal_->raise();
    fnRefusal_->activateWindow();
}

void MenuBarController::toggleFocus() {
    services_.engine.switchFocusMode();
}

void MenuBarController::toggleDimming() {
    // The engine is told after the write. The menu needs no call here, because the write itself
    // queues a refresh.
    flip(keys::dimmingEnabled);
    services_.engine.applySettings();
}

void MenuBarController::toggleBlur() {
    services_.engine.toggleBlurBackground();
}

void MenuBarController::toggleBorder() {
    flip(keys::activeWindowBorderEnabled);
    services_.engine.applySettings();
    services_.engine.render();
}

void MenuBarController::toggleCover() {
    flip(keys::desktopCoverEnabled);
    services_.engine.applySettings();
}

void MenuBarController::increase() {
    services_.engine.adjustStrength(kStrengthStep);
    // Refreshes at once, without waiting for the observer's later turn.
    refreshMenu();
}

void MenuBarController::decrease() {
    services_.engine.adjustStrength(-kStrengthStep);
    refreshMenu();
}

void MenuBarController::toggleDisplays() {
    // Starts from the value readPreferences() gives, the same one refreshMenu() ticks, so a click
    // always reverses what the menu shows.
    const bool all = readPreferences(services_.settings, services_.systemVersion).allDisplays;
    services_.settings.setBool(keys::allDisplays, !all);
}

void MenuBarController::pinActiveWindow() {
    services_.engine.pinActiveWindow();
}

void MenuBarController::unpinAll() {
    services_.engine.unpinAll();
}

void MenuBarController::selectCount(const QAction* sender) {
    // A missing item or one without an int as data changes nothing.
    if (sender && sender->data().typeId() == QMetaType::Int) {
        services_.settings.setInteger(keys::isolateCount, sender->data().toInt());
    }
}

void MenuBarController::selectMode(const QAction* sender) {
    if (sender && sender->data().typeId() == QMetaType::QString) {
        services_.settings.setString(keys::isolateMode, sender->data().toString().toStdString());
    } else {
        // Anything without a mode string removes the stored choice, leaving the mode to what
        // readPreferences() gives for an absent key.
        services_.settings.removeObject(keys::isolateMode);
    }
}

void MenuBarController::openFeedback() {
    services_.urls.openURL(services_.pages.feedback);
}

void MenuBarController::openMoreApps() {
    services_.urls.openURL(services_.pages.moreApps);
}

// Reached from the menu item and from the tray icon's callback; without a function to call it does
// nothing.
void MenuBarController::showSettings() {
    if (services_.showSettings) {
        services_.showSettings();
    }
}

void MenuBarController::checkForUpdates() {
    if (services_.checkForUpdates) {
        services_.checkForUpdates();
    }
}

void MenuBarController::quit() {
    if (services_.quit) {
        services_.quit();
    }
}

} // namespace lumenveil
