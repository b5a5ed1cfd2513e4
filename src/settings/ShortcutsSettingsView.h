#pragma once

#include "prefs/SettingsStore.h"
#include "settings/SettingsServices.h"

#include <QWidget>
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
    ~ShortcutsSettingsView() override;

    void refresh();
    void setFnEnabled(bool enabled);
    QString fnError() const;
    QString recorderError() const;
    ShortcutRecorder* recorder(const std::string& name) const;

private:
    SettingsServices services_;
    std::optional<SettingsStore::ObserverId> observer_;
    std::vector<ShortcutRecorder*> recorders_;
    QLabel* recorderError_;
    QCheckBox* fn_;
    QLabel* fnError_;
};

} // namespace lumenveil
