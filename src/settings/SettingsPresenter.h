#pragma once

#include "app/SettingsWindow.h"
#include "settings/SettingsServices.h"

#include <memory>
#include <optional>

namespace lumenveil {

class SettingsTabController;

// Makes the settings window on first use and brings it forward: in front and above the
// overlay panels, or quietly behind the other windows. Closing it only hides it.
class SettingsPresenter final : public SettingsWindow {
public:
    SettingsPresenter(SettingsServices services, std::optional<SettingsTab> initialTab);
    ~SettingsPresenter() override;

    void show(bool activate) override;
    void showTab(SettingsTab tab, bool activate) override;

    // The window, once made.
    SettingsTabController* window() const { return window_.get(); }

private:
    void create();

    SettingsServices services_;
    std::optional<SettingsTab> initialTab_;
    std::unique_ptr<SettingsTabController> window_;
};

} // namespace lumenveil
