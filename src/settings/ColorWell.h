#pragma once

#include "base/Colors.h"

#include <QPointer>
#include <QPushButton>
#include <functional>
#include <string>

class QColorDialog;

namespace lumenveil {

// A colour setting's swatch: it shows the stored string's colour (or the fallback for an empty
// one) and writes every colour the user picks back at once, opaque, while the dialog is still
// open.
class ColorWell final : public QPushButton {
    Q_OBJECT
public:
    struct Binding {
        std::function<std::string()> read;
        std::function<void(const std::string&)> write;
        // Shown for an empty string: the accent colour or black.
        std::function<Color()> fallback;
    };

    ColorWell(Binding binding, const QString& label, QWidget* parent = nullptr);

    // The stored string again (after any change of it).
    void refresh();
    // What the user chose in the dialog, as it goes.
    void picked(const QColor& color);
    Color shown() const { return shown_; }

private:
    void openDialog();

    Binding binding_;
    Color shown_;
    QPointer<QColorDialog> dialog_;
    // What the dialog showed when it opened.
    QColor opened_;
};

} // namespace lumenveil
