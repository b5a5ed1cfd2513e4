#pragma once

#include "base/Colors.h"
#include "base/Registration.h"
#include "settings/SettingsServices.h"
#include "settings/StoreFollower.h"

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFileDialog;
class QLabel;
class QPushButton;
class QSlider;

namespace lumenveil {

class ColorWell;

// The Focus page: the switch, what fills the area around the sharp windows (a colour, a chosen
// image or the desktop's wallpaper), which windows always stay sharp, the tint's strength and
// colour, and whether the tint fades out a while after each switch of the active window. A
// change of the look switches Focus mode on at once as a live preview.
class DimmingSettingsView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSliderSteps = 10000;

    explicit DimmingSettingsView(SettingsServices services, QWidget* parent = nullptr);

    void refresh();
    // Asks for a picture (the file dialog answers later, from the loop) and takes the answer.
    void chooseImage();
    void refreshImageName();
    // Looks on a background task whether every display's wallpaper can be read, and shows
    // the answer in wallpaper mode; an answer overtaken by a newer look is dropped.
    void checkWallpaperReadable();

    QString imageName() const { return imageName_; }
    QString imageError() const { return imageError_; }
    bool wallpaperAvailable() const { return wallpaperAvailable_; }
    QString strengthText() const;

    static QString percentFor(double strength);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showImageError(const QString& sentence, const QString& detail = {});
    // The file chosen; nothing or empty when the choice was cancelled.
    void takeChosenFile(const std::optional<QString>& file);
    // A decoded picture's path: its bookmark is stored and Focus mode shows it.
    void storeChosenImage(const std::string& path);
    // Stores the value, then switches Focus mode on to show it at once.
    void writeWithPreview(std::string_view key, SettingValue value);
    ColorWell* colorWell(std::string_view key, Color fallback, const QString& label);

    SettingsServices services_;
    std::unique_ptr<StoreFollower> follower_;
    QString imageName_;
    QString imageError_;
    bool wallpaperAvailable_ = true;
    std::uint64_t wallpaperLook_ = 0;
    // The newest picture chosen: an older one still being decoded is dropped.
    std::uint64_t imageChoice_ = 0;
    std::string shownMode_;
    Registration wallpaperObservation_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QPointer<QFileDialog> imageDialog_;
    QCheckBox* enabled_;
    QComboBox* mode_;
    QWidget* imageRow_;
    QLabel* imageLabel_;
    QLabel* imageErrorLabel_;
    QWidget* colorRow_;
    ColorWell* backgroundColor_;
    QLabel* wallpaperNote_;
    QCheckBox* keepFullScreen_;
    QCheckBox* keepAlwaysOnTop_;
    QSlider* strength_;
    QLabel* strengthValue_;
    ColorWell* dimColor_;
    QCheckBox* briefDim_;
    QWidget* briefDimRow_;
    QDoubleSpinBox* briefDimDelay_;
    std::vector<std::uint8_t> shownBookmark_;
};

} // namespace lumenveil
