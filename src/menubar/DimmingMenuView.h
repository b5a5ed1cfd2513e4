#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QSlider;

namespace lumenveil {

class SettingsStore;
class SystemVersion;

// The strength slider inside the tray menu: a caption, a continuous slider from 0 to 100 and
// the strength as a whole percentage. A change goes to the callback, or straight to the store
// when there is none.
class DimmingMenuView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 290;
    static constexpr int kHeight = 60;
    // Slider steps per percent: the store's fractions show on the slider without rounding.
    static constexpr int kStepsPerPercent = 100;

    DimmingMenuView(SettingsStore& settings, const SystemVersion& system,
                    std::function<void(double)> onChange, QWidget* parent = nullptr);

    // Slider and label from the stored strength.
    void refreshFromDefaults();

    double sliderPercent() const;
    QString percentText() const;
    QSlider* slider() const { return slider_; }

    // Slider percent to strength: value / 100 clamped to 0...1.
    static double strengthFor(double percent);
    // The label for a strength: the percentage rounded half away from zero.
    static QString labelFor(double strength);

private:
    void changed(int value);

    SettingsStore& settings_;
    const SystemVersion& system_;
    std::function<void(double)> onChange_;
    QSlider* slider_;
    QLabel* percent_;
};

} // namespace lumenveil
