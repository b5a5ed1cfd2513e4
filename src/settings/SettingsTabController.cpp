/*
 * Puts a row of exclusive buttons above a stack of scrollable pages and keeps the window as tall
 * as the selected page asks. A click or a caller enters through selectTab, which switches the page
 * and then has fitWindowToSelectedTab work out the height; showing the window fits it again
 * without animation. Minimum and maximum height are equal at rest and open only for a glide.
 */
#include "settings/SettingsTabController.h"

#include "settings/AppearanceSettingsView.h"
#include "settings/DimmingSettingsView.h"
#include "settings/GeneralSettingsView.h"
#include "settings/ShortcutsSettingsView.h"
#include "settings/WindowFit.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

namespace lumenveil {
SettingsTabController::SettingsTabController(SettingsServices services, SettingsTab initial,
                                             QWidget* parent)
    : QWidget(parent)
    , selector_(new QButtonGroup(this))
    , pages_(new QStackedWidget)
    , selectorBar_(new QWidget)
    , resize_(nullptr) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    selectorBar_->setObjectName(QStringLiteral("settings.tabs"));
    selectorBar_->setAccessibleName(QStringLiteral("Settings tabs"));
    auto* bar = new QHBoxLayout(selectorBar_);
    bar->setContentsMargins(8, 8, 8, 4);
    bar->setSpacing(0);
    bar->addStretch();
    for (std::size_t i = 0; i < kLabels.size(); ++i) {
        auto* segment = new QPushButton(QString::fromUtf8(kLabels[i]));
        segment->setCheckable(true);
        segment->setObjectName(QStringLiteral("settings.tab.") +
                               QString::fromUtf8(kLabels[i]).toLower());
        selector_->addButton(segment, static_cast<int>(i));
        bar->addWidget(segment);
    }
    bar->addStretch();
    selector_->setExclusive(true);
    // idClicked reports user clicks only, so the setChecked call in selectTab does not call back
    // into it.
    connect(selector_, &QButtonGroup::idClicked, this, &SettingsTabController::selectTab);
    layout->addWidget(selectorBar_);

    // The order must match kLabels and the values of SettingsTab: one index picks the button, the
    // scroll area and the stacked page.
    const std::array<QWidget*, 4> contents{
        new GeneralSettingsView(services), new DimmingSettingsView(services),
        new AppearanceSettingsView(services), new ShortcutsSettingsView(services)};
    for (std::size_t i = 0; i < contents.size(); ++i) {
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(contents[i]);
        scrolls_[i] = scroll;
        pages_->addWidget(scroll);
    }
    layout->addWidget(pages_, 1);
    setFixedWidth(kWidth);

    resize_ = new QPropertyAnimation(this, "geometry", this);
    resize_->setDuration(kResizeMilliseconds);
    resize_->setEasingCurve(QEasingCurve::InOutQuad);
    // The user cannot resize the window: its height is the page's. While the height glides
    // from one page's to the next, the limits open just as wide as the glide.
    connect(resize_, &QPropertyAnimation::finished, this,
            [this] { setFixedHeight(resize_->endValue().toRect().height()); });

    // The member starts at 0, so selecting the first page would look like no change. With -1 the
    // first selectTab takes its switching branch whatever the page. selectedPageHeight must not
    // run before that, as it uses the index unchecked.
    selectedIndex_ = -1;
    selectTab(static_cast<int>(initial));
}

QWidget* SettingsTabController::page(int index) const {
    return index >= 0 && index < static_cast<int>(scrolls_.size()) ? scrolls_[index]->widget()
                                                                   : nullptr;
}

void SettingsTabController::selectTab(int index) {
    if (index < 0 || index >= static_cast<int>(scrolls_.size())) {
        return;
    }
    if (index != selectedIndex_) {
        // A field being edited commits before its page goes.
        if (QWidget* focused = focusWidget()) {
            // Losing the focus also ends a shortcut recording, through
            // ShortcutRecorder::focusOutEvent, so its keyboard grab does not outlast the page.
            focused->clearFocus();
        }
        selectedIndex_ = index;
        pages_->setCurrentIndex(index);
    }
    // Needed when the call did not come from a click; the exclusive group unchecks the previous
    // button. Selecting the current tab again still reaches this point and refits the window.
    selector_->button(index)->setChecked(true);
    fitWindowToSelectedTab(true);
}

int SettingsTabController::selectedPageHeight() const {
    const QScrollArea* scroll = scrolls_[static_cast<std::size_t>(selectedIndex_)];
    QWidget* content = scroll->widget();
    const int document = content ? content->sizeHint().height() : 0;
    // A missing widget gives a document height of 0, so the first test also keeps the null pointer
    // from being used in the second.
    if (document <= 1 || content->layout() == nullptr) {
        return kDefaultPageHeight;
    }
    // What the scroll area takes up around its viewport. With content of 400 and none of this, the
    // result is 402; a selector bar of 40 then makes the window 442, inside the limits of 150 and
    // 2000.
    const int chrome = scroll->height() - scroll->viewport()->height();
    return static_cast<int>(std::ceil(document + std::max(chrome, 0) + kExtraHeight));
}

void SettingsTabController::fitWindowToSelectedTab(bool animated) {
    const int height = std::clamp(selectorBar_->sizeHint().height() + selectedPageHeight(),
                                  kMinimumHeight, kMaximumHeight);
    // Before the window is visible there is nothing to glide, so only the height is fixed;
    // showEvent fits it again.
    if (!isWindow() || !isVisible()) {
        setFixedHeight(height);
        return;
    }
    std::optional<QRect> available;
    if (const QScreen* screen = this->screen()) {
        // The available area for the client part: the frame's title bar and edges taken off.
        const QRect frame = frameGeometry();
        const QRect client = geometry();
        // With a title bar of 30 and edges of 2, the top of the area moves down by 30 and its
        // bottom up by 2.
        available = screen->availableGeometry().adjusted(
            client.left() - frame.left(), client.top() - frame.top(),
            client.right() - frame.right(), client.bottom() - frame.bottom());
    }
    const auto fitted = fittedWindowGeometry(geometry(), height, available);
    if (!fitted) {
        return;
    }
    // Stopping a glide midway does not emit finished, so its limits are still open here; both
    // branches below set them anew.
    resize_->stop();
    if (animated) {
        // Qt holds a widget's geometry within its limits, so a fixed height would block the glide.
        // Going from 300 to 500 opens the range 300 to 500, and the finished handler then fixes
        // 500.
        setMinimumHeight(std::min(this->height(), fitted->height()));
        setMaximumHeight(std::max(this->height(), fitted->height()));
        resize_->setStartValue(geometry());
        resize_->setEndValue(*fitted);
        resize_->start();
    } else {
        // The limits change first, or setGeometry would be held to the old fixed height.
        setFixedHeight(fitted->height());
        setGeometry(*fitted);
    }
}

void SettingsTabController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fitWindowToSelectedTab(false);
}

} // namespace lumenveil
