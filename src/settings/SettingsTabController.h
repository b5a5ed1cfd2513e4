#pragma once

#include "app/CommandLine.h"
#include "settings/SettingsServices.h"

#include <QWidget>
#include <array>

class QButtonGroup;
class QPropertyAnimation;
class QScrollArea;
class QStackedWidget;

namespace lumenveil {

// The settings window's content: the page selector centred at the top and the four pages, of
// which the selected one shows. The window's height follows the selected page's content.
class SettingsTabController final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 600;
    static constexpr int kDefaultPageHeight = 650;
    static constexpr int kMinimumHeight = 150;
    static constexpr int kMaximumHeight = 2000;
    static constexpr int kExtraHeight = 2;
    static constexpr int kResizeMilliseconds = 180;
    static constexpr std::array<const char*, 4> kLabels{"General", "Focus", "Appearance",
                                                        "Shortcuts"};

    SettingsTabController(SettingsServices services, SettingsTab initial,
                          QWidget* parent = nullptr);

    void selectTab(int index);
    int selectedIndex() const { return selectedIndex_; }
    QWidget* page(int index) const;
    // The content height the selected page asks for: its scrollable content, what it shows
    // outside the scrolling, and 2; 650 for a page with nothing to scroll.
    int selectedPageHeight() const;
    void fitWindowToSelectedTab(bool animated);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QButtonGroup* selector_;
    QStackedWidget* pages_;
    std::array<QScrollArea*, 4> scrolls_{};
    QWidget* selectorBar_;
    QPropertyAnimation* resize_;
    int selectedIndex_ = 0;
};

} // namespace lumenveil
