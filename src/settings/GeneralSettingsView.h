#pragma once

#include "base/Registration.h"
#include "platform/WindowServer.h"
#include "settings/SettingsServices.h"
#include "settings/StoreFollower.h"

#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QToolButton;

namespace lumenveil {

class ExcludedAppsList;

// The General page: starting at login, which displays the effects use, which windows stay
// sharp and which applications always do. Every control shows the stored value, whoever
// changed it.
class GeneralSettingsView final : public QWidget {
    Q_OBJECT
public:
    explicit GeneralSettingsView(SettingsServices services, QWidget* parent = nullptr);

    // Reads the store again (run after every change of it).
    void refresh();
    // The first time the page shows: the running applications (offered once they are in) and
    // the login item's state.
    void loadOnce();

    void setLoginItem(bool enabled);
    void addExcluded(const std::string& id);
    void removeExcluded(const std::string& id);
    void stepCount(int delta);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showExcluded(const std::string& stored);
    void offerRunning(const std::vector<RunningApplication>& running);

    SettingsServices services_;
    std::unique_ptr<StoreFollower> follower_;
    bool loaded_ = false;
    QCheckBox* launchAtLogin_;
    QLabel* loginFailed_;
    QComboBox* displays_;
    QComboBox* isolateMode_;
    QLabel* countLabel_;
    QToolButton* countDown_;
    QToolButton* countUp_;
    QWidget* countRow_;
    QLabel* noneExcluded_;
    ExcludedAppsList* excludedList_;
    // The stored text the list shows: a change of another setting leaves the list alone.
    std::optional<std::string> shownExcluded_;
    QToolButton* addRunning_;
    // The running applications asked of the window server, until they come.
    Registration runningAsked_;
};

} // namespace lumenveil
