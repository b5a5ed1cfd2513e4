#pragma once

#include <QString>
#include <functional>

class QAbstractButton;
class QGroupBox;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace lumenveil::form {

// The pieces every settings page is made of: titled sections, notes in a smaller, dimmer
// font, and the page's outer layout with its 12-point margin.
QVBoxLayout* pageLayout(QWidget* page);
// A titled section; its layout, to add rows to.
QVBoxLayout* section(QVBoxLayout* page, const QString& title);
QLabel* note(const QString& text, QWidget* parent = nullptr);
// A line of text in red for a failure the user can act on.
QLabel* errorLine(QWidget* parent = nullptr);
// Runs the handler whenever the user turns the switch: a click, the keyboard, or an assistive
// tool's toggle action, which emits no click. The view's own updates go through showChecked.
void onToggled(QAbstractButton* box, std::function<void(bool)> handler);
// Shows the state without running the switch's handler.
void showChecked(QAbstractButton* box, bool checked);

} // namespace lumenveil::form
