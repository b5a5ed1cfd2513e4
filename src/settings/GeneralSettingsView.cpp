#include "settings/GeneralSettingsView.h"

#include "platform/LoginItem.h"
#include "prefs/Preferences.h"
#include "prefs/SettingsKeys.h"
#include "settings/ExcludedAppsList.h"
#include "settings/GeneralRules.h"
#include "settings/SettingsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumenveil {
namespace {

// The range the stepper can reach; refresh disables a button at its end and stepCount clamps to
// the same limits.
constexpr int kMinimumCount = 1;
constexpr int kMaximumCount = 5;

// The length is passed along because a string_view need not end in a null byte.
QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

GeneralSettingsView::GeneralSettingsView(SettingsServices services, QWidget* parent)
    : QWidget(parent)
    , services_(std::move(services)) {
    auto* page = form::pageLayout(this);

    auto* startup = new QVBoxLayout;
    form::section(page, QStringLiteral("Startup"))->addLayout(startup);
    launchAtLogin_ = new QCheckBox(QStringLiteral("Launch at login"));
    launchAtLogin_->setObjectName(QStringLiteral("settings.launchAtLogin"));
    form::onToggled(launchAtLogin_, [this](bool on) { setLoginItem(on); });
    loginFailed_ =
        form::note(QStringLiteral("Could not change login item. Check ") +
                   QString::fromStdString(services_.loginItem.location()) + QStringLiteral("."));
    loginFailed_->hide();
    startup->addWidget(launchAtLogin_);
    startup->addWidget(loginFailed_);

    auto* displays = new QFormLayout;
    form::section(page, QStringLiteral("Displays"))->addLayout(displays);
    displays_ = new QComboBox;
    displays_->setObjectName(QStringLiteral("settings.displays"));
    // refresh selects these entries by position, 0 for all displays and 1 for the active one, so
    // their order must match it.
    displays_->addItem(QStringLiteral("All displays"), true);
    displays_->addItem(QStringLiteral("Active display only"), false);
    // The activated signal comes from the user's choice and not from setCurrentIndex, so refresh
    // can set the box without writing the value back.
    connect(displays_, &QComboBox::activated, this, [this](int index) {
        services_.settings.setBool(keys::allDisplays, displays_->itemData(index).toBool());
    });
    displays->addRow(QStringLiteral("Apply to"), displays_);
    displays->addRow(
        form::note(QStringLiteral("Active display is the screen that currently contains the "
                                  "pointer.")));

    auto* sharp = new QFormLayout;
    form::section(page, QStringLiteral("Windows that stay sharp"))->addLayout(sharp);
    isolateMode_ = new QComboBox;
    isolateMode_->setObjectName(QStringLiteral("settings.isolateMode"));
    // Each entry carries the stored text of its mode as data; refresh finds the entry by that
    // text, so the order is free here.
    isolateMode_->addItem(QStringLiteral("Top windows"), text(rawValue(IsolateMode::topN)));
    isolateMode_->addItem(QStringLiteral("All windows of active app"),
                          text(rawValue(IsolateMode::activeApp)));
    connect(isolateMode_, &QComboBox::activated, this, [this](int index) {
        services_.settings.setString(keys::isolateMode,
                                     isolateMode_->itemData(index).toString().toStdString());
    });
    sharp->addRow(QStringLiteral("Mode"), isolateMode_);
    countRow_ = new QWidget;
    countRow_->setObjectName(QStringLiteral("settings.isolateCount"));
    auto* count = new QHBoxLayout(countRow_);
    count->setContentsMargins(0, 0, 0, 0);
    countLabel_ = new QLabel;
    countDown_ = new QToolButton;
    countDown_->setText(QStringLiteral("−"));
    countDown_->setAccessibleName(QStringLiteral("Fewer top windows"));
    countUp_ = new QToolButton;
    countUp_->setText(QStringLiteral("+"));
    countUp_->setAccessibleName(QStringLiteral("More top windows"));
    connect(countDown_, &QToolButton::clicked, this, [this] { stepCount(-1); });
    connect(countUp_, &QToolButton::clicked, this, [this] { stepCount(1); });
    count->addWidget(countLabel_);
    count->addStretch();
    count->addWidget(countDown_);
    count->addWidget(countUp_);
    sharp->addRow(countRow_);
    sharp->addRow(form::note(QStringLiteral("Applies to Focus mode and Blur background.")));

    auto* excluded = form::section(page, QStringLiteral("Excluded apps (always stay sharp)"));
    noneExcluded_ = form::note(QStringLiteral("None"));
    excluded->addWidget(noneExcluded_);
    // The list only reports the identifier; the row disappears once the store has changed and
    // refresh has passed the new text on.
    excludedList_ = new ExcludedAppsList([this](const std::string& id) { removeExcluded(id); });
    excluded->addWidget(excludedList_);
    addRunning_ = new QToolButton;
    addRunning_->setObjectName(QStringLiteral("settings.exclude.add"));
    addRunning_->setText(QStringLiteral("Add running app"));
    addRunning_->setPopupMode(QToolButton::InstantPopup);
    // The menu starts empty and is filled by loadOnce.
    addRunning_->setMenu(new QMenu(addRunning_));
    excluded->addWidget(addRunning_);
    page->addStretch();

    // Comes last because refresh touches the widgets created above. The direct call fills in the
    // current values without waiting for a change.
    follower_ = std::make_unique<StoreFollower>(services_.settings, this, [this] { refresh(); });
    refresh();
}

void GeneralSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    loadOnce();
}

void GeneralSettingsView::loadOnce() {
    if (loaded_) {
        return;
    }
    loaded_ = true;
    runningAsked_ = services_.windowServer.askRunningApplications(
        [this](const std::vector<RunningApplication>& running) { offerRunning(running); });
    form::showChecked(launchAtLogin_, services_.loginItem.isEnabled());
}

void GeneralSettingsView::offerRunning(const std::vector<RunningApplication>& running) {
    QMenu* menu = addRunning_->menu();
    menu->clear();
    for (const auto& app : runningApps(running, services_.ownPID)) {
        const std::string id = app.id;
        menu->addAction(QString::fromStdString(app.name), this, [this, id] { addExcluded(id); });
    }
}

void GeneralSettingsView::refresh() {
    const auto& store = services_.settings;
    const Preferences p = readPreferences(store, services_.systemVersion);
    displays_->setCurrentIndex(p.allDisplays ? 0 : 1);
    const std::string mode = store.stringForKey(keys::isolateMode).value_or("topN");
    // An unknown mode gives -1, which leaves the box without a selection instead of showing a mode
    // that is not stored.
    const int modeIndex = isolateMode_->findData(QString::fromStdString(mode));
    isolateMode_->setCurrentIndex(modeIndex);
    // The count as stored, even outside the range the stepper offers.
    const auto stored = store.object(keys::isolateCount);
    // A missing value and one that is no integer both show as 1.
    const std::int64_t count = stored ? integerValue(*stored).value_or(1) : 1;
    countLabel_->setText(QStringLiteral("Top windows: ") + QString::number(count));
    const bool topN = mode == rawValue(IsolateMode::topN);
    countRow_->setEnabled(topN);
    // The label shows the stored number, while the buttons follow the count from readPreferences,
    // the same one stepCount starts from. In any mode but topN the whole row is disabled.
    countDown_->setEnabled(topN && p.isolateCount > kMinimumCount);
    countUp_->setEnabled(topN && p.isolateCount < kMaximumCount);
    showExcluded(store.stringForKey(keys::excludedBundleIDs).value_or(""));
}

// Runs at each refresh, so text equal to what was shown last returns early and a change to another
// setting does not parse the list again. An empty list gives way to the "None" note.
void GeneralSettingsView::showExcluded(const std::string& stored) {
    if (shownExcluded_ == stored) {
        return;
    }
    shownExcluded_ = stored;
    excludedList_->setIDs(excludedIDs(stored));
    const bool none = excludedList_->ids().empty();
    noneExcluded_->setVisible(none);
    excludedList_->setVisible(!none);
}

// After a failure the note appears and the box goes back to the state the login item reports, so
// it does not claim a change that did not happen.
void GeneralSettingsView::setLoginItem(bool enabled) {
    const bool done = services_.loginItem.setEnabled(enabled);
    loginFailed_->setVisible(!done);
    form::showChecked(launchAtLogin_, done ? enabled : services_.loginItem.isEnabled());
}

void GeneralSettingsView::addExcluded(const std::string& id) {
    const std::string stored =
        services_.settings.stringForKey(keys::excludedBundleIDs).value_or("");
    const std::string updated = withExcluded(stored, id);
    // withExcluded returns the text untouched if the app is listed already, and the store is then
    // not written.
    if (updated != stored) {
        services_.settings.setString(keys::excludedBundleIDs, updated);
    }
}

// Reads the store afresh instead of using the rows shown, so entries added in the meantime
// survive. Duplicates of the identifier go together.
void GeneralSettingsView::removeExcluded(const std::string& id) {
    const std::string stored =
        services_.settings.stringForKey(keys::excludedBundleIDs).value_or("");
    services_.settings.setString(keys::excludedBundleIDs, withoutExcluded(stored, id));
}

// A step past either end stays there: 5 + 1 = 6 is clamped to 5, and 1 - 1 = 0 to 1. The label
// changes through refresh, not here.
void GeneralSettingsView::stepCount(int delta) {
    const auto p = readPreferences(services_.settings, services_.systemVersion);
    const auto next =
        std::clamp<std::int64_t>(p.isolateCount + delta, kMinimumCount, kMaximumCount);
    services_.settings.setInteger(keys::isolateCount, next);
}

} // namespace lumenveil
