#pragma once

#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>
#include <memory>

class QMenu;

namespace lumenveil {

// The program's icon in the desktop's tray. On X11 both kinds of tray (XEmbed and
// StatusNotifierItem) get the same menu, shown by us at the pointer on a left or right click:
// a StatusNotifierItem host would receive a context menu over D-Bus without the strength
// slider. Where no tray runs it says so once and shows the icon when a tray starts later.
class TrayStatusItem final : public QObject {
    Q_OBJECT
public:
    // How often a missing tray is looked for again.
    static constexpr int kTrayPollMilliseconds = 3000;

    // ownPopup: the program opens the menu at the pointer on a click. exported: the menu goes
    // to the StatusNotifierItem host, which draws it; a click the host hands back (it draws no
    // menu, or the user clicked the icon itself) runs `onActivate`.
    enum class Form { ownPopup, exported };

    // Warn receives the one line said when there is no tray; empty: standard error.
    // `noTrayLine` replaces that line where the desktop has a word of its own.
    explicit TrayStatusItem(QMenu& menu, Form form = Form::ownPopup,
                            std::function<void()> onActivate = {},
                            std::function<void(const QString&)> warn = {}, QString noTrayLine = {});
    ~TrayStatusItem() override;

    bool isShown() const { return icon_.isVisible(); }
    const QSystemTrayIcon& icon() const { return icon_; }

    // The icon at a tray's size: two overlapping windows, the front one dashed.
    static QIcon drawIcon();

private:
    void activated(QSystemTrayIcon::ActivationReason reason);
    void showWhenATrayRuns();

    QMenu& menu_;
    Form form_;
    std::function<void()> onActivate_;
    std::function<void(const QString&)> warn_;
    QString noTrayLine_;
    QSystemTrayIcon icon_;
    QTimer trayPoll_;
    bool warned_ = false;
};

} // namespace lumenveil
