#pragma once

#include "settings/SettingsServices.h"
#include "settings/StoreFollower.h"

#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;

namespace lumenveil {

class ShortcutRecorder;

// The Shortcuts page: a recorder for each of the five global shortcuts, and the fn key's
// switch.
class ShortcutsSettingsView final : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutsSettingsView(SettingsServices services, QWidget* parent = nullptr);

    void refresh();
    void setFnEnabled(bool enabled);
    QString fnError() const;
    QString recorderError() const;
    ShortcutRecorder* recorder(const std::string& name) const;

private:
    SettingsServices services_;
    std::unique_ptr<StoreFollower> follower_;
    std::vector<ShortcutRecorder*> recorders_;
    QLabel* recorderError_;
    QCheckBox* fn_;
    QLabel* fnError_;
};

} // namespace lumenveil
