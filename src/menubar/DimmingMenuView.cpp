/*
 * Shows the stored strength on a slider and a label, and sends slider moves back. A move becomes a
 * strength from 0 to 1, goes to the callback or the store, and is then read back from the store.
 * What the widget shows is therefore the stored value, not the position asked for.
 */
#include "menubar/DimmingMenuView.h"

#include "prefs/Preferences.h"
#include "prefs/SettingsKeys.h"
#include "prefs/SettingsStore.h"

#include <QApplication>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>
#include <cmath>

namespace lumenveil {
namespace {

// The layout is given with the origin at the lower left; widgets count from the top.
QRect fromBottom(int x, int y, int width, int height) {
    // The caption at y 35 with height 17 lands at 60 - 35 - 17 = 8 from the top.
    return QRect(x, DimmingMenuView::kHeight - y - height, width, height);
}

} // namespace

DimmingMenuView::DimmingMenuView(SettingsStore& settings, const SystemVersion& system,
                                 std::function<void(double)> onChange, QWidget* parent)
    : QWidget(parent)
    , settings_(settings)
    , system_(system)
    , onChange_(std::move(onChange))
    , slider_(new QSlider(Qt::Horizontal, this))
    , percent_(new QLabel(QStringLiteral("45%"), this)) {
    setFixedSize(kWidth, kHeight);
    auto* caption = new QLabel(QStringLiteral("Dimming strength"), this);
    caption->setGeometry(fromBottom(18, 35, 200, 17));
    // The menu's own font, as its items use.
    const QFont menuFont = QApplication::font("QMenu");
    caption->setFont(menuFont);

    percent_->setObjectName(QStringLiteral("dimmingPercent"));
    percent_->setGeometry(fromBottom(226, 35, 46, 17));
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    percent_->setFont(menuFont);

    slider_->setObjectName(QStringLiteral("dimmingSlider"));
    slider_->setGeometry(fromBottom(18, 6, 254, 24));
    slider_->setRange(0, 100 * kStepsPerPercent);
    // A placeholder like the label's "45%"; the refresh at the end of the constructor replaces
    // both.
    slider_->setValue(45 * kStepsPerPercent);
    slider_->setSingleStep(kStepsPerPercent);
    slider_->setPageStep(10 * kStepsPerPercent);
    slider_->setTracking(true);
    slider_->setTickPosition(QSlider::NoTicks);
    slider_->setAccessibleName(QStringLiteral("Dimming strength"));
    // Connected only after the range and value are set, so building the widget writes nothing to
    // the store.
    connect(slider_, &QSlider::valueChanged, this, &DimmingMenuView::changed);
    refreshFromDefaults();
}

double DimmingMenuView::strengthFor(double percent) {
    const double strength = percent / 100.0;
    // Testing for greater than zero first also turns NaN into 0.
    return strength > 0 ? std::min(strength, 1.0) : 0.0;
}

QString DimmingMenuView::labelFor(double strength) {
    return QString::number(static_cast<long long>(std::round(strength * 100))) +
           QStringLiteral("%");
}

double DimmingMenuView::sliderPercent() const {
    return static_cast<double>(slider_->value()) / kStepsPerPercent;
}

QString DimmingMenuView::percentText() const {
    return percent_->text();
}

void DimmingMenuView::changed(int value) {
    // A slider value of 4550 is 45.5 percent, a strength of 0.455.
    const double strength = strengthFor(static_cast<double>(value) / kStepsPerPercent);
    if (onChange_) {
        onChange_(strength);
    } else {
        settings_.setDouble(keys::dimIntensityLight, strength);
    }
    refreshFromDefaults();
}

void DimmingMenuView::refreshFromDefaults() {
    const double strength = readPreferences(settings_, system_).dimIntensityLight;
    // Setting the slider from the store is no user change.
    const QSignalBlocker quiet(slider_);
    // Without the blocker, this call would reach changed() and write the value straight back.
    // Rounding matters because a product just below a whole step would otherwise be cut to the
    // step beneath: 0.455 has to return to 4550.
    slider_->setValue(static_cast<int>(std::lround(strength * 100 * kStepsPerPercent)));
    percent_->setText(labelFor(strength));
}

} // namespace lumenveil
