#pragma once

#include "app/MenuBar.h"
#include "base/Registration.h"
#include "prefs/AllOffState.h"
#include "prefs/SettingsStore.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QMessageBox;

class QAction;
class QMenu;

namespace lumenveil {

class DimmingMenuView;
class HotkeyController;
class KeyboardLayout;
class KeyboardShortcuts;
class OverlayEngine;
class SystemVersion;
class TrayStatusItem;
class UrlOpener;

// Who draws the tray menu: the program itself at the pointer, with its strength slider, or
// the tray host, from the menu exported over D-Bus, which carries plain items only (a Wayland
// program cannot open a menu at a point of the screen).
enum class TrayMenuForm { ownPopup, exported };

// The maker's pages the menu opens; configuration, kept in one place.
struct WebPages {
    std::string feedback;
    std::string moreApps;
};

// The tray menu and its controller: every effect's switch, turn all off and on, the strength,
// which windows stay sharp and on which displays, the settings window, the maker's pages and
// quitting. The check marks and titles follow the settings at every change and whenever the
// menu opens; while it is open the global shortcuts pause so that their keys reach the menu.
class MenuBarController final : public QObject, public MenuBar {
    Q_OBJECT
public:
    struct Services {
        SettingsStore& settings;
        const SystemVersion& systemVersion;
        OverlayEngine& engine;
        HotkeyController& hotkeys;
        KeyboardShortcuts& shortcuts;
        KeyboardLayout& keyboardLayout;
        UrlOpener& urls;
        // Ends the program through its shutdown sequence.
        std::function<void()> quit;
        // Shows the settings window in front; empty while there is none.
        std::function<void()> showSettings;
        // Empty: the menu has no "Check for Updates…" item.
        std::function<void()> checkForUpdates;
        // Whether a compositing manager runs; empty counts as yes.
        std::function<bool()> compositorRunning;
        // Runs after every turn-all-off or turn-on; empty: the fn-key watching follows the
        // setting again.
        std::function<void()> applyAllOffChange;
        WebPages pages;
        TrayMenuForm form = TrayMenuForm::ownPopup;
        // What is said when no tray runs, where the desktop has a word of its own; empty: the
        // usual line.
        std::string noTrayLine;
    };

    // The icon is installed in the tray when asked; the menu works either way (from the
    // shortcuts, and for tests).
    MenuBarController(Services services, bool installStatusItem);
    ~MenuBarController() override;

    void toggleAll() override;
    void tearDown() override;

    void refreshMenu();
    QMenu* menu() const { return menu_.get(); }
    // The slider of the menu the program draws; nothing in an exported menu.
    DimmingMenuView* strengthView() const { return strengthView_; }
    // The strength steps of an exported menu; nothing in the program's own.
    QMenu* strengthSteps() const { return strengthSteps_; }
    TrayStatusItem* statusItem() const { return statusItem_.get(); }

    // The isolate submenu's actions, by what their item holds (public for tests).
    void selectCount(const QAction* sender);
    void selectMode(const QAction* sender);

    // The exported menu's strength steps, in percent.
    static constexpr int kStrengthStepPercent = 10;

    // The compositor line's text.
    static const char* const kNoCompositorText;

protected:
    // An open popup menu gets no shortcut events of its own: its items' keys are matched here.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* addItem(QMenu& menu, const QString& title, void (MenuBarController::*action)());
    QAction* addShortcutItem(const QString& title, const std::string& shortcutName,
                             void (MenuBarController::*action)());
    void buildIsolateMenu();
    void buildStrengthSteps();
    void refreshStrengthSteps(double strength);
    void setStrength(double strength);
    void menuWillOpen();
    void menuDidClose();
    void refreshShortcuts();
    void flip(std::string_view key);

    void toggleFn();
    void toggleFocus();
    void toggleDimming();
    void toggleBlur();
    void toggleBorder();
    void toggleCover();
    void increase();
    void decrease();
    void toggleDisplays();
    void pinActiveWindow();
    void unpinAll();
    void refreshPins();
    void openFeedback();
    void openMoreApps();
    void showSettings();
    void checkForUpdates();
    void quit();

    Services services_;
    std::unique_ptr<QMenu> menu_;
    DimmingMenuView* strengthView_ = nullptr;
    QMenu* strengthSteps_ = nullptr;
    std::unique_ptr<TrayStatusItem> statusItem_;
    std::optional<SettingsStore::ObserverId> observer_;
    std::vector<std::pair<QAction*, std::string>> shortcutItems_;
    AllOffState allOffState_;
    QAction* compositorItem_ = nullptr;
    QAction* refusedItem_ = nullptr;
    QAction* allOffItem_ = nullptr;
    QAction* fnItem_ = nullptr;
    QAction* focusItem_ = nullptr;
    QAction* dimItem_ = nullptr;
    QAction* blurItem_ = nullptr;
    QAction* borderItem_ = nullptr;
    QAction* coverItem_ = nullptr;
    QAction* pinItem_ = nullptr;
    QAction* unpinAllItem_ = nullptr;
    // Pins are no setting: the engine says when they change.
    Registration pinObserver_;
    // Says why fn could not be switched on; gone once the user closes it.
    QPointer<QMessageBox> fnRefusal_;
    bool open_ = false;
};

} // namespace lumenveil
