#include "settings/SettingsPresenter.h"

#include "settings/SettingsTabController.h"

#include <QGuiApplication>
#include <QScreen>

namespace lumenveil {

SettingsPresenter::SettingsPresenter(SettingsServices services,
                                     std::optional<SettingsTab> initialTab)
    : services_(std::move(services))
    , initialTab_(initialTab) {}

SettingsPresenter::~SettingsPresenter() = default;

void SettingsPresenter::create() {
    window_ = std::make_unique<SettingsTabController>(services_,
                                                      initialTab_.value_or(SettingsTab::general));
    window_->setWindowTitle(QStringLiteral("Lumenveil Settings"));
    window_->setObjectName(QStringLiteral("settings.window"));
    // Titled, closable and minimisable, not resizable: the height follows the page.
    window_->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                            Qt::WindowMinimizeButtonHint);
    window_->fitWindowToSelectedTab(false);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect centred(QPoint(0, 0), window_->size());
        centred.moveCenter(screen->availableGeometry().center());
        window_->move(centred.topLeft());
    }
}

void SettingsPresenter::show(bool activate) {
    if (!window_) {
        create();
    }
    // In front it stays above every window, as a status window does; behind, it is an
    // ordinary window that does not take the focus.
    const bool wasVisible = window_->isVisible();
    const bool onTop = window_->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    if (onTop != activate) {
        // Changing the flags hides a shown window; it is shown again below.
        window_->setWindowFlag(Qt::WindowStaysOnTopHint, activate);
    }
    window_->setAttribute(Qt::WA_ShowWithoutActivating, !activate);
    if (activate) {
        window_->showNormal();
        window_->raise();
        window_->activateWindow();
    } else {
        if (!wasVisible || onTop != activate) {
            window_->show();
        }
        window_->lower();
    }
}

void SettingsPresenter::showTab(SettingsTab tab, bool activate) {
    if (!window_) {
        initialTab_ = tab;
        show(activate);
        return;
    }
    window_->selectTab(static_cast<int>(tab));
    show(activate);
}

} // namespace lumenveil
