#include "settings/ColorWell.h"

#include <QColorDialog>

namespace lumenveil {
namespace {

QColor toQColor(const Color& c) {
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green),
                            static_cast<float>(c.blue), static_cast<float>(c.alpha));
}

} // namespace

ColorWell::ColorWell(Binding binding, const QString& label, QWidget* parent)
    : QPushButton(parent)
    , binding_(std::move(binding)) {
    setFixedSize(48, 26);
    setAccessibleName(label);
    connect(this, &QPushButton::clicked, this, &ColorWell::openDialog);
    refresh();
}

void ColorWell::refresh() {
    shown_ = parseHexColor(binding_.read ? binding_.read() : std::string(),
                           binding_.fallback ? binding_.fallback() : Color{0, 0, 0, 1});
    setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 1px solid #888; "
                                 "border-radius: 3px; }")
                      .arg(toQColor(shown_).name(QColor::HexArgb)));
}

void ColorWell::picked(const QColor& color) {
    if (!color.isValid()) {
        return;
    }
    // Every pick is stored opaque, whatever opacity the dialog offered.
    const Color opaque{color.redF(), color.greenF(), color.blueF(), 1};
    if (binding_.write) {
        binding_.write(formatHexColor(opaque));
    }
    refresh();
}

void ColorWell::openDialog() {
    if (!dialog_) {
        dialog_ = new QColorDialog(toQColor(shown_), window());
        dialog_->setAttribute(Qt::WA_DeleteOnClose);
        dialog_->setWindowTitle(accessibleName());
        // Each colour as the user drags through the dialog, not only the last one. OK on the
        // colour the dialog opened with is no pick: an empty string keeps following its
        // fallback (the accent colour).
        connect(dialog_, &QColorDialog::currentColorChanged, this, &ColorWell::picked);
        connect(dialog_, &QColorDialog::colorSelected, this, [this](const QColor& color) {
            if (color != opened_) {
                picked(color);
            }
        });
    }
    opened_ = dialog_->currentColor();
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

} // namespace lumenveil
