#pragma once

#include "settings/SettingsServices.h"
#include "settings/StoreFollower.h"

#include <QWidget>
#include <memory>
#include <optional>
#include <string_view>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QSlider;

namespace lumenveil {

class ColorWell;

// The Appearance page: Blur background and how it follows drags, the active window's border,
// the cut-outs' corner radius and the fade duration. Each control writes its key directly.
class AppearanceSettingsView final : public QWidget {
    Q_OBJECT
public:
    explicit AppearanceSettingsView(SettingsServices services, QWidget* parent = nullptr);

    void refresh();

    // A value rounded half away from zero with its unit ("3 pt"), and a duration ("0.25 s").
    static QString roundedText(double value, const QString& unit);
    static QString secondsText(double seconds);

private:
    // A titled slider over the range with its value text; the slider stores exact values.
    struct SliderRow {
        QWidget* row = nullptr;
        QSlider* slider = nullptr;
        QLabel* value = nullptr;
        std::string_view key;
        double minimum = 0;
        double maximum = 1;
    };
    SliderRow sliderRow(const QString& title, std::string_view key, double minimum, double maximum);
    void showValue(SliderRow& row, double value, const QString& text);

    SettingsServices services_;
    std::unique_ptr<StoreFollower> follower_;
    QCheckBox* blur_;
    QButtonGroup* dragRefresh_;
    QCheckBox* border_;
    QWidget* borderColorRow_;
    ColorWell* borderColor_;
    SliderRow borderWidth_;
    SliderRow borderRadius_;
    SliderRow cornerRadius_;
    SliderRow fade_;
    double cornerFallback_;
};

} // namespace lumenveil
