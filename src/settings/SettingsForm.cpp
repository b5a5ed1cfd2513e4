/*
 * Builds the common pieces of a settings page from plain Qt widgets and layouts. An error line is
 * a note recoloured and hidden until its owner shows it. The two switch helpers work as a pair:
 * one runs a handler on the toggled signal, the other changes the state with that signal blocked.
 */
#include "settings/SettingsForm.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QPalette>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace lumenveil::form {

QVBoxLayout* pageLayout(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    return layout;
}

QVBoxLayout* section(QVBoxLayout* page, const QString& title) {
    auto* box = new QGroupBox(title);
    auto* layout = new QVBoxLayout(box);
    layout->setSpacing(6);
    page->addWidget(box);
    return layout;
}

QLabel* note(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont caption = label->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    label->setFont(caption);
    QPalette dim = label->palette();
    dim.setColor(QPalette::WindowText, dim.color(QPalette::PlaceholderText));
    label->setPalette(dim);
    return label;
}

QLabel* errorLine(QWidget* parent) {
    auto* label = note(QString(), parent);
    QPalette red = label->palette();
    red.setColor(QPalette::WindowText, QColor(0xD0, 0x1F, 0x1F));
    label->setPalette(red);
    label->hide();
    return label;
}

void onToggled(QAbstractButton* box, std::function<void(bool)> handler) {
    // The box is also the context object, so the connection ends when the box is destroyed.
    QObject::connect(box, &QAbstractButton::toggled, box, std::move(handler));
}

void showChecked(QAbstractButton* box, bool checked) {
    // Without the blocker, showing a stored value would emit toggled and run the handler as if the
    // user had changed it.
    const QSignalBlocker quiet(box);
    box->setChecked(checked);
}

} // namespace lumenveil::form
