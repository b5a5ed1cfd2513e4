#pragma once

#include <QString>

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

} // namespace lumenveil::form
