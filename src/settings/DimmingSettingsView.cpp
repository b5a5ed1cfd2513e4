#include "settings/DimmingSettingsView.h"

#include "base/Colors.h"
#include "base/RegularFile.h"
#include "overlay/OverlayEngine.h"
#include "platform/BackgroundWork.h"
#include "platform/Screens.h"
#include "platform/Wallpaper.h"
#include "prefs/Preferences.h"
#include "prefs/SettingsKeys.h"
#include "settings/ColorWell.h"
#include "settings/SettingsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace lumenveil {
namespace {

QString wallpaperNoteText(bool available) {
    return available ? QStringLiteral("Follows each display’s current wallpaper. Dynamic "
                                      "wallpapers use their readable still image.")
                     : QStringLiteral("The desktop did not provide a readable wallpaper. Using "
                                      "the background color; choose the image file instead.");
}

} // namespace

DimmingSettingsView::DimmingSettingsView(SettingsServices services, QWidget* parent)
    : QWidget(parent)
    , services_(std::move(services)) {
    auto* page = form::pageLayout(this);

    auto* top = new QGroupBox;
    auto* topLayout = new QVBoxLayout(top);
    enabled_ = new QCheckBox(QStringLiteral("Focus mode"));
    enabled_->setObjectName(QStringLiteral("settings.focus.enabled"));
    form::onToggled(enabled_, [this](bool on) {
        services_.settings.setBool(keys::focusModeEnabled, on);
        services_.engine.applySettings();
    });
    topLayout->addWidget(enabled_);
    page->addWidget(top);

    auto* background = new QVBoxLayout;
    form::section(page, QStringLiteral("Background behind the focused window"))
        ->addLayout(background);
    auto* modeRow = new QFormLayout;
    mode_ = new QComboBox;
    mode_->setObjectName(QStringLiteral("settings.focus.background"));
    mode_->addItem(QStringLiteral("Color"), QStringLiteral("color"));
    mode_->addItem(QStringLiteral("Custom image"), QStringLiteral("image"));
    mode_->addItem(QStringLiteral("Current wallpaper"), QStringLiteral("wallpaper"));
    connect(mode_, &QComboBox::activated, this, [this](int index) {
        writeWithPreview(keys::backgroundMode, mode_->itemData(index).toString().toStdString());
        checkWallpaperReadable();
    });
    modeRow->addRow(QStringLiteral("Background"), mode_);
    background->addLayout(modeRow);

    imageRow_ = new QWidget;
    auto* image = new QVBoxLayout(imageRow_);
    image->setContentsMargins(0, 0, 0, 0);
    auto* imageLine = new QHBoxLayout;
    imageLabel_ = new QLabel;
    imageLabel_->setTextInteractionFlags(Qt::NoTextInteraction);
    imageLabel_->setMinimumWidth(100);
    imageLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* choose = new QPushButton(QStringLiteral("Choose image…"));
    choose->setObjectName(QStringLiteral("settings.focus.chooseImage"));
    connect(choose, &QPushButton::clicked, this, &DimmingSettingsView::chooseImage);
    imageLine->addWidget(imageLabel_, 1);
    imageLine->addWidget(choose);
    image->addLayout(imageLine);
    imageErrorLabel_ = form::errorLine();
    image->addWidget(imageErrorLabel_);
    background->addWidget(imageRow_);

    colorRow_ = new QWidget;
    auto* colorLine = new QHBoxLayout(colorRow_);
    colorLine->setContentsMargins(0, 0, 0, 0);
    colorLine->addWidget(new QLabel(QStringLiteral("Background color")));
    colorLine->addStretch();
    backgroundColor_ =
        colorWell(keys::coverColor, Color{0, 0, 0, 1}, QStringLiteral("Background color"));
    backgroundColor_->setObjectName(QStringLiteral("settings.focus.backgroundColor"));
    colorLine->addWidget(backgroundColor_);
    background->addWidget(colorRow_);

    wallpaperNote_ = form::note(wallpaperNoteText(true));
    background->addWidget(wallpaperNote_);
    wallpaperObservation_ = services_.wallpaper.observeChanges([this] {
        if (isVisible()) {
            checkWallpaperReadable();
        }
    });

    auto* kept = new QVBoxLayout;
    form::section(page, QStringLiteral("Always sharp"))->addLayout(kept);
    const auto keepSwitch = [&](std::string_view key, const QString& name, const QString& title) {
        auto* box = new QCheckBox(title);
        box->setObjectName(name);
        form::onToggled(box, [this, key](bool on) { services_.settings.setBool(key, on); });
        kept->addWidget(box);
        return box;
    };
    keepFullScreen_ =
        keepSwitch(keys::keepFullScreenSharp, QStringLiteral("settings.focus.keepFullScreen"),
                   QStringLiteral("Keep full-screen windows sharp"));
    keepAlwaysOnTop_ =
        keepSwitch(keys::keepAlwaysOnTopSharp, QStringLiteral("settings.focus.keepAlwaysOnTop"),
                   QStringLiteral("Keep always-on-top windows sharp"));
    kept->addWidget(form::note(QStringLiteral(
        "They stay sharp beside the windows chosen in General, without taking their place.")));

    auto* dimming = new QVBoxLayout;
    form::section(page, QStringLiteral("Dimming"))->addLayout(dimming);
    auto* strengthLine = new QHBoxLayout;
    auto* strengthLabel = new QLabel(QStringLiteral("Strength"));
    strengthLabel->setFixedWidth(68);
    strength_ = new QSlider(Qt::Horizontal);
    strength_->setObjectName(QStringLiteral("settings.dimming.strength"));
    strength_->setAccessibleName(QStringLiteral("Dimming strength"));
    strength_->setRange(0, kSliderSteps);
    strength_->setPageStep(kSliderSteps / 10);
    connect(strength_, &QSlider::valueChanged, this, [this](int value) {
        writeWithPreview(keys::dimIntensityLight, static_cast<double>(value) / kSliderSteps);
    });
    strengthValue_ = new QLabel;
    strengthValue_->setFixedWidth(52);
    strengthValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    strengthLine->addWidget(strengthLabel);
    strengthLine->addWidget(strength_, 1);
    strengthLine->addWidget(strengthValue_);
    dimming->addLayout(strengthLine);
    auto* dimColorLine = new QHBoxLayout;
    dimColorLine->addWidget(new QLabel(QStringLiteral("Dimming color")));
    dimColorLine->addStretch();
    dimColor_ = colorWell(keys::dimColorLight, Color{0, 0, 0, 1}, QStringLiteral("Dimming color"));
    dimColor_->setObjectName(QStringLiteral("settings.dimming.color"));
    dimColorLine->addWidget(dimColor_);
    dimming->addLayout(dimColorLine);
    dimming->addWidget(form::note(QStringLiteral(
        "0% is transparent; 100% is opaque. Changes turn Focus mode on for a live preview.")));
    briefDim_ = new QCheckBox(QStringLiteral("Dim briefly after a switch"));
    briefDim_->setObjectName(QStringLiteral("settings.dimming.briefDim"));
    form::onToggled(briefDim_, [this](bool on) {
        services_.settings.setBool(keys::briefDimEnabled, on);
        services_.engine.applySettings();
    });
    dimming->addWidget(briefDim_);
    briefDimRow_ = new QWidget;
    auto* delayLine = new QHBoxLayout(briefDimRow_);
    delayLine->setContentsMargins(0, 0, 0, 0);
    delayLine->addWidget(new QLabel(QStringLiteral("Fade out after")));
    delayLine->addStretch();
    briefDimDelay_ = new QDoubleSpinBox;
    briefDimDelay_->setObjectName(QStringLiteral("settings.dimming.briefDimDelay"));
    briefDimDelay_->setAccessibleName(QStringLiteral("Fade out after"));
    briefDimDelay_->setRange(kShortestBriefDimDelay, kLongestBriefDimDelay);
    briefDimDelay_->setSingleStep(0.5);
    briefDimDelay_->setDecimals(1);
    briefDimDelay_->setSuffix(QStringLiteral(" s"));
    // Typing "10" must not store a 1 on the way.
    briefDimDelay_->setKeyboardTracking(false);
    connect(briefDimDelay_, &QDoubleSpinBox::valueChanged, this, [this](double seconds) {
        services_.settings.setDouble(keys::briefDimDelay, seconds);
        services_.engine.applySettings();
    });
    delayLine->addWidget(briefDimDelay_);
    dimming->addWidget(briefDimRow_);
    page->addStretch();

    follower_ = std::make_unique<StoreFollower>(services_.settings, this, [this] { refresh(); });
    refresh();
    refreshImageName();
}

// Catches up on what a hidden page skips: the bookmark is resolved afresh, as its file may have
// changed meanwhile, and the wallpaper is looked at again.
void DimmingSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshImageName();
    checkWallpaperReadable();
}

// Rounds for display only: 0.256 reads as 26% while the store keeps 0.256.
QString DimmingSettingsView::percentFor(double strength) {
    return QString::number(static_cast<long long>(std::round(strength * 100))) +
           QStringLiteral("%");
}

QString DimmingSettingsView::strengthText() const {
    return strengthValue_->text();
}

void DimmingSettingsView::refresh() {
    const auto& store = services_.settings;
    const Preferences p = readPreferences(store, services_.systemVersion);
    form::showChecked(enabled_, p.focusModeEnabled);
    form::showChecked(keepFullScreen_, p.keepFullScreenSharp);
    form::showChecked(keepAlwaysOnTop_, p.keepAlwaysOnTopSharp);
    const std::string mode = store.stringForKey(keys::backgroundMode).value_or("color");
    mode_->setCurrentIndex(mode_->findData(QString::fromStdString(mode)));
    imageRow_->setVisible(mode == "image");
    colorRow_->setVisible(mode == "color");
    wallpaperNote_->setVisible(mode == "wallpaper");
    // The mode may change from the menu or the file too: the note is looked up again then.
    if (mode != shownMode_) {
        shownMode_ = mode;
        if (isVisible()) {
            checkWallpaperReadable();
        }
    }
    {
        const QSignalBlocker quiet(strength_);
        strength_->setValue(static_cast<int>(std::lround(p.dimIntensityLight * kSliderSteps)));
    }
    strengthValue_->setText(percentFor(p.dimIntensityLight));
    backgroundColor_->refresh();
    dimColor_->refresh();
    form::showChecked(briefDim_, p.briefDimEnabled);
    briefDimRow_->setEnabled(p.briefDimEnabled);
    {
        const QSignalBlocker quiet(briefDimDelay_);
        briefDimDelay_->setValue(p.briefDimDelay);
    }
    const auto bookmark = store.dataForKey(keys::coverImageBookmark).value_or(Bytes{});
    if (bookmark != shownBookmark_) {
        refreshImageName();
    }
}

// The order matters: the new value is in the store before the engine is asked to show it.
void DimmingSettingsView::writeWithPreview(std::string_view key, SettingValue value) {
    services_.settings.set(key, std::move(value));
    services_.engine.enableForPreview(true);
}

// The well keeps only a view of the key, whose characters must outlive it, and has no parent until
// the caller adds it to a layout. Since a well writes each colour picked in its dialog, the
// preview follows the user there.
ColorWell* DimmingSettingsView::colorWell(std::string_view key, Color fallback,
                                          const QString& label) {
    return new ColorWell(
        ColorWell::Binding{
            [this, key] { return services_.settings.stringForKey(key).value_or(""); },
            [this, key](const std::string& hex) { writeWithPreview(key, hex); },
            [fallback] { return fallback; }},
        label);
}

void DimmingSettingsView::chooseImage() {
    if (services_.chooseImageFile) {
        takeChosenFile(services_.chooseImageFile());
        return;
    }
    if (imageDialog_) {
        imageDialog_->raise();
        imageDialog_->activateWindow();
        return;
    }
    // Shown, not run in a loop of its own: the program's loop goes on while the user chooses.
    imageDialog_ = new QFileDialog(
        this, QStringLiteral("Choose a background image"), QString(),
        QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.gif *.webp *.tif *.tiff *.svg)"));
    imageDialog_->setFileMode(QFileDialog::ExistingFile);
    imageDialog_->setAttribute(Qt::WA_DeleteOnClose);
    imageDialog_->setWindowModality(Qt::ApplicationModal);
    connect(imageDialog_, &QFileDialog::fileSelected, this,
            [this](const QString& path) { takeChosenFile(path); });
    imageDialog_->show();
}

void DimmingSettingsView::takeChosenFile(const std::optional<QString>& file) {
    if (!file || file->isEmpty()) {
        return;
    }
    QImageReader reader(*file);
    const QSize size = reader.canRead() ? reader.size() : QSize();
    if (!reader.canRead() || size.width() > kLargestPictureSide ||
        size.height() > kLargestPictureSide) {
        showImageError(QStringLiteral("This image could not be read."),
                       reader.canRead()
                           ? QStringLiteral("It is %1 × %2 pixels; pictures of up to %3 pixels on "
                                            "a side can be shown.")
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(kLargestPictureSide)
                           : QString());
        return;
    }
    // The header alone says little (a picture cut short reads as one): the whole picture is
    // decoded first, away from the page, as the overlay will decode it.
    const std::string path = file->toStdString();
    const std::uint64_t choice = ++imageChoice_;
    ImageCodec* codec = services_.imageCodec;
    auto decode = [path, codec]() -> std::optional<std::string> {
        if (codec) {
            const auto read = readRegularFile(path, kLargestPictureBytes);
            const auto decoded = codec->decodeToCover(read.bytes, 64, 64);
            return decoded.image ? std::nullopt : std::optional(decoded.problem);
        }
        return QImageReader(QString::fromStdString(path)).read().isNull()
                   ? std::optional(std::string())
                   : std::nullopt;
    };
    auto finish = [this, path, choice,
                   alive = std::weak_ptr<bool>(alive_)](std::optional<std::string> problem) {
        if (alive.expired() || choice != imageChoice_) {
            return;
        }
        if (problem) {
            showImageError(QStringLiteral("This image could not be read."),
                           problem->empty()
                               ? QString()
                               : QStringLiteral("It cannot be shown: ") +
                                     QString::fromStdString(*problem) + QStringLiteral("."));
            return;
        }
        storeChosenImage(path);
    };
    if (services_.backgroundWork) {
        runInBackground<std::optional<std::string>>(*services_.backgroundWork, decode, finish);
    } else {
        finish(decode());
    }
}

void DimmingSettingsView::showImageError(const QString& sentence, const QString& detail) {
    imageError_ = detail.isEmpty() ? sentence : sentence + QStringLiteral(" ") + detail;
    imageErrorLabel_->setText(imageError_);
    imageErrorLabel_->show();
}

// Reached only with a picture that has decoded. The label is not updated here: refresh() notices
// the new bookmark and renews the name.
void DimmingSettingsView::storeChosenImage(const std::string& path) {
    // Cleared so that an error left by an earlier call is not reported as this one's. If create()
    // fails without setting errno, EIO stands in, since the text for 0 would describe a success.
    errno = 0;
    const auto bookmark = services_.fileBookmarks.create(path);
    if (!bookmark) {
        imageError_ = QStringLiteral("Could not save image access: ") +
                      QString::fromLocal8Bit(std::strerror(errno != 0 ? errno : EIO));
        imageErrorLabel_->setText(imageError_);
        imageErrorLabel_->show();
        return;
    }
    services_.settings.setData(keys::coverImageBookmark, *bookmark);
    services_.engine.enableForPreview(true);
    // An earlier error stays on the page until a picture has really been stored; cancelling the
    // dialog does not remove it.
    imageError_.clear();
    imageErrorLabel_->hide();
}

// Notes the bookmark first, so that refresh() does not resolve it again while it stays the same.
// No bookmark and one that does not resolve look alike to the user: no image selected.
void DimmingSettingsView::refreshImageName() {
    shownBookmark_ = services_.settings.dataForKey(keys::coverImageBookmark).value_or(Bytes{});
    const auto resolved =
        shownBookmark_.empty() ? std::nullopt : services_.fileBookmarks.resolve(shownBookmark_);
    imageName_ =
        resolved ? QFileInfo(QString::fromStdString(resolved->path)).fileName() : QString();
    const QString shown = imageName_.isEmpty() ? QStringLiteral("No image selected") : imageName_;
    // Before the page is laid out the label's width says little, so the name is given at least 200
    // pixels. The middle is cut, which keeps the start and the file extension readable; the tool
    // tip has the full name.
    imageLabel_->setText(imageLabel_->fontMetrics().elidedText(
        shown, Qt::ElideMiddle, std::max(imageLabel_->width(), 200)));
    imageLabel_->setToolTip(shown);
}

// The desktop's wallpaper is looked up and read on the wallpaper's own worker; this only asks
// whether every display has a picture.
void DimmingSettingsView::checkWallpaperReadable() {
    // Counted before the mode is tested, so leaving the wallpaper mode also invalidates a look
    // still under way, and its late answer no longer touches the note.
    const std::uint64_t look = ++wallpaperLook_;
    if (services_.settings.stringForKey(keys::backgroundMode).value_or("color") != "wallpaper") {
        return;
    }
    // The first look for a picture may wait for the desktop's answer; the page must not.
    Wallpaper& wallpaper = services_.wallpaper;
    // The list of displays is fetched here and captured by value, so the job does not go back to
    // the page for it. The wallpaper is captured by reference and must outlive the job.
    auto check = [&wallpaper, screens = services_.screens.screens()] {
        bool readable = true;
        for (const auto& screen : screens) {
            // An answer, good or bad, settles this display; only without one is the path examined.
            // A single display without a readable picture makes the whole result false, so with
            // one good and one bad display the note reports a missing wallpaper.
            if (const auto picture = wallpaper.desktopPicture(screen)) {
                readable = readable && *picture;
            } else {
                const auto path = wallpaper.desktopImagePath(screen);
                // Never opened: a FIFO named as the picture would keep the look waiting.
                std::error_code error;
                // With the error code, a failure to examine the path counts as not being a regular
                // file instead of throwing. Once one display has failed, the remaining paths are
                // not examined.
                readable = readable && path && std::filesystem::is_regular_file(*path, error) &&
                           ::access(path->c_str(), R_OK) == 0;
            }
        }
        return readable;
    };
    auto show = [this, look, alive = std::weak_ptr<bool>(alive_)](bool readable) {
        // As with the chosen image, the page's existence is tested before its counter is read, and
        // an answer overtaken by a newer look is dropped.
        if (alive.expired() || look != wallpaperLook_) {
            return;
        }
        wallpaperAvailable_ = readable;
        wallpaperNote_->setText(wallpaperNoteText(readable));
    };
    if (services_.backgroundWork) {
        runInBackground<bool>(*services_.backgroundWork, check, show);
    } else {
        show(check());
    }
}

} // namespace lumenveil
