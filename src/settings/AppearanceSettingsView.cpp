/*
 * Builds the page's controls once and from then on treats the settings store as the only home of
 * their values. The handlers write a key to the store, and refresh() reads the keys back and shows
 * what it answers. The constructor gives refresh() to a StoreFollower and calls it once itself for
 * the first display. All sliders share one conversion: sliderRow() turns whole steps into a stored
 * number, and showValue() turns the number back into a step without letting that movement count as
 * a write.
 */
#include "settings/AppearanceSettingsView.h"

#include "platform/Appearance.h"
#include "prefs/Preferences.h"
#include "prefs/SettingsKeys.h"
#include "settings/ColorWell.h"
#include "settings/SettingsForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <array>
#include <cmath>

namespace lumenveil {
namespace {

// QSlider counts in whole numbers, so each row spreads its range over these steps: a radius of 0
// to 40 moves by 0.004 per step.
constexpr int kSliderSteps = 10000;

struct Segment {
    const char* title;
    const char* stored;
};
constexpr std::array<Segment, 3> kDragRefresh{
    {{"Standard", "standard"}, {"High", "high"}, {"Maximum", "maximum"}}};

// A registered default counts too, since object() falls back to it. The result is empty when there
// is neither or numberValue() gives nothing, and refresh() then uses its own fallback.
std::optional<double> storedNumber(const SettingsStore& store, std::string_view key) {
    const auto value = store.object(key);
    return value ? numberValue(*value) : std::nullopt;
}

} // namespace

// The corner fallback is taken from services_, as the parameter has been moved from by then;
// services_ must stay declared before cornerFallback_.
AppearanceSettingsView::AppearanceSettingsView(SettingsServices services, QWidget* parent)
    : QWidget(parent)
    , services_(std::move(services))
    , cornerFallback_(defaultHoleCornerRadius(services_.systemVersion)) {
    auto* page = form::pageLayout(this);

    auto* blur = form::section(page, QStringLiteral("Blur background"));
    blur_ = new QCheckBox(QStringLiteral("Blur background"));
    blur_->setObjectName(QStringLiteral("settings.blur.enabled"));
    form::onToggled(
        blur_, [this](bool on) { services_.settings.setBool(keys::blurBackgroundEnabled, on); });
    blur->addWidget(blur_);
    auto* dragLine = new QHBoxLayout;
    blur->addLayout(dragLine);
    dragLine->addWidget(new QLabel(QStringLiteral("Drag refresh")));
    dragLine->addStretch();
    auto* segments = new QWidget;
    segments->setObjectName(QStringLiteral("settings.blur.dragRefresh"));
    auto* segmentLine = new QHBoxLayout(segments);
    segmentLine->setContentsMargins(0, 0, 0, 0);
    segmentLine->setSpacing(0);
    dragRefresh_ = new QButtonGroup(this);
    // refresh() alone decides what is checked. An exclusive group would refuse to uncheck its last
    // button, yet a stored mode that matches none must leave all of them unchecked.
    dragRefresh_->setExclusive(false);
    for (std::size_t i = 0; i < kDragRefresh.size(); ++i) {
        auto* button = new QPushButton(QString::fromUtf8(kDragRefresh[i].title));
        button->setCheckable(true);
        dragRefresh_->addButton(button, static_cast<int>(i));
        segmentLine->addWidget(button);
    }
    connect(dragRefresh_, &QButtonGroup::idClicked, this, [this](int id) {
        services_.settings.setString(keys::dragRefreshMode,
                                     kDragRefresh[static_cast<std::size_t>(id)].stored);
        // The click has already flipped its button, which could leave none or two checked. Reading
        // the store back at once puts that right without waiting for the queued change
        // notification.
        refresh();
    });
    dragLine->addWidget(segments);
    blur->addWidget(form::note(QStringLiteral(
        "Frosted glass behind other windows, with a soft shadow behind the frontmost window. "
        "Works on its own, without Focus or dimming.")));
    blur->addWidget(form::note(QStringLiteral(
        "Standard uses display refresh while dragging. High also updates the blur cutout on "
        "every drag event. Maximum uses a wider cutout and skips blur hole animation during "
        "drag.")));

    auto* border = form::section(page, QStringLiteral("Active window border"));
    border_ = new QCheckBox(QStringLiteral("Show border"));
    border_->setObjectName(QStringLiteral("settings.border.enabled"));
    form::onToggled(border_, [this](bool on) {
        services_.settings.setBool(keys::activeWindowBorderEnabled, on);
    });
    border->addWidget(border_);
    borderColorRow_ = new QWidget;
    auto* colorLine = new QHBoxLayout(borderColorRow_);
    colorLine->setContentsMargins(0, 0, 0, 0);
    colorLine->addWidget(new QLabel(QStringLiteral("Color")));
    colorLine->addStretch();
    // For an empty string the well shows the accent colour, asked for anew at each of its
    // refreshes. Its constructor already calls these functions.
    borderColor_ = new ColorWell(
        ColorWell::Binding{
            [this] {
                return services_.settings.stringForKey(keys::activeWindowBorderColor).value_or("");
            },
            [this](const std::string& hex) {
                services_.settings.setString(keys::activeWindowBorderColor, hex);
            },
            [this] { return services_.appearance.accentColor(); }},
        QStringLiteral("Border color"));
    borderColor_->setObjectName(QStringLiteral("settings.border.color"));
    colorLine->addWidget(borderColor_);
    border->addWidget(borderColorRow_);
    borderWidth_ = sliderRow(QStringLiteral("Width"), keys::activeWindowBorderWidth, 1, 12);
    border->addWidget(borderWidth_.row);
    borderRadius_ =
        sliderRow(QStringLiteral("Radius"), keys::activeWindowBorderCornerRadius, 0, 40);
    border->addWidget(borderRadius_.row);
    border->addWidget(form::note(QStringLiteral(
        "Draws a click-through outline around the frontmost window. Radius 0 matches the "
        "system window shape.")));

    auto* corners = form::section(page, QStringLiteral("Window corners"));
    cornerRadius_ = sliderRow(QStringLiteral("Radius"), keys::holeCornerRadius, 0, 40);
    // The border's row is titled Radius as well; without a name of its own this slider would sound
    // the same to a screen reader.
    cornerRadius_.row->setAccessibleName(QStringLiteral("Cutout corner radius"));
    corners->addWidget(cornerRadius_.row);
    corners->addWidget(
        form::note(QStringLiteral("Rounds the cutout around sharp windows to match their "
                                  "corners.")));

    auto* animation = form::section(page, QStringLiteral("Animation"));
    fade_ = sliderRow(QStringLiteral("Fade"), keys::fadeDuration, 0, 1);
    fade_.slider->setAccessibleName(QStringLiteral("Fade duration"));
    animation->addWidget(fade_.row);
    page->addStretch();

    // Comes last because refresh() uses every control made above.
    follower_ = std::make_unique<StoreFollower>(services_.settings, this, [this] { refresh(); });
    refresh();
}

// The row has no parent yet: the caller must add row.row to a layout, whose widget then owns it
// with the slider and label inside. Only a view of the key is kept, so its characters must outlive
// the page.
AppearanceSettingsView::SliderRow AppearanceSettingsView::sliderRow(const QString& title,
                                                                    std::string_view key,
                                                                    double minimum,
                                                                    double maximum) {
    SliderRow row{new QWidget, new QSlider(Qt::Horizontal), new QLabel, key, minimum, maximum};
    auto* line = new QHBoxLayout(row.row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(title);
    label->setFixedWidth(68);
    row.slider->setRange(0, kSliderSteps);
    row.slider->setAccessibleName(title);
    row.value->setFixedWidth(52);
    row.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(label);
    line->addWidget(row.slider, 1);
    line->addWidget(row.value);
    // Writes at every step of a drag. For the width, 1 to 12, step 5000 stores 1 + 11 * 5000 /
    // 10000 = 6.5. The text beside the slider is left to refresh().
    connect(row.slider, &QSlider::valueChanged, this, [this, key, minimum, maximum](int step) {
        services_.settings.setDouble(key, minimum + (maximum - minimum) * step / kSliderSteps);
    });
    return row;
}

void AppearanceSettingsView::showValue(SliderRow& row, double value, const QString& text) {
    // Moving the slider would otherwise emit valueChanged and store the step over the exact
    // number: a width of 3 lands on step 1818 and would be written back as 2.9998.
    const QSignalBlocker quiet(row.slider);
    const double fraction = (value - row.minimum) / (row.maximum - row.minimum);
    // A stored number may lie outside the range. A radius of 50 on 0 to 40 puts the slider at its
    // end, step 10000, while the text still says 50 pt and the store keeps 50.
    row.slider->setValue(
        static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * kSliderSteps)));
    row.value->setText(text);
}

QString AppearanceSettingsView::roundedText(double value, const QString& unit) {
    return QString::number(static_cast<long long>(std::round(value))) + QStringLiteral(" ") + unit;
}

QString AppearanceSettingsView::secondsText(double seconds) {
    return QString::asprintf("%.2f", seconds) + QStringLiteral(" s");
}

void AppearanceSettingsView::refresh() {
    const auto& store = services_.settings;
    form::showChecked(blur_, store.boolForKey(keys::blurBackgroundEnabled));
    // A string that is not in kDragRefresh leaves every button unchecked. setChecked() does not
    // emit idClicked, so showing the mode writes nothing.
    const std::string mode = store.stringForKey(keys::dragRefreshMode).value_or("high");
    for (std::size_t i = 0; i < kDragRefresh.size(); ++i) {
        dragRefresh_->button(static_cast<int>(i))->setChecked(mode == kDragRefresh[i].stored);
    }
    const bool borderOn = store.boolForKey(keys::activeWindowBorderEnabled);
    form::showChecked(border_, borderOn);
    for (QWidget* row : {borderColorRow_, borderWidth_.row, borderRadius_.row}) {
        row->setEnabled(borderOn);
    }
    borderColor_->refresh();
    const double width = storedNumber(store, keys::activeWindowBorderWidth).value_or(3.0);
    showValue(borderWidth_, width, roundedText(width, QStringLiteral("pt")));
    const double radius = storedNumber(store, keys::activeWindowBorderCornerRadius).value_or(0.0);
    showValue(borderRadius_, radius, roundedText(radius, QStringLiteral("pt")));
    const double corner = storedNumber(store, keys::holeCornerRadius).value_or(cornerFallback_);
    showValue(cornerRadius_, corner, roundedText(corner, QStringLiteral("pt")));
    const double fade = storedNumber(store, keys::fadeDuration).value_or(0.25);
    showValue(fade_, fade, secondsText(fade));
}

} // namespace lumenveil
