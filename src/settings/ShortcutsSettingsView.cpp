#include "settings/ShortcutsSettingsView.h"

#include "controls/HotkeyController.h"
#include "controls/ShortcutText.h"
#include "prefs/SettingsKeys.h"
#include "settings/SettingsForm.h"
#include "settings/ShortcutRecorder.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace lumenveil {
namespace {

const std::vector<std::pair<std::string, QString>>& rows() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<std::pair<std::string, QString>> names = [] {
        std::vector<std::pair<std::string, QString>> rows;
        for (const auto& [name, title] : shortcutTitles()) {
            rows.emplace_back(name, QString::fromStdString(title));
        }
        return rows;
    }();
    return names;
}

} // namespace

ShortcutsSettingsView::ShortcutsSettingsView(SettingsServices services, QWidget* parent)
    : QWidget(parent)
    , services_(std::move(services)) {
    auto* page = form::pageLayout(this);
    auto* hotkeys = form::section(page, QStringLiteral("Hotkeys"));
    auto* table = new QFormLayout;
    hotkeys->addLayout(table);
    recorderError_ = form::errorLine();
    recorderError_->setObjectName(QStringLiteral("settings.shortcut.error"));
    for (const auto& [name, label] : rows()) {
        // Each recorder gets the full list of names, its own included, and skips itself when it
        // looks for duplicates.
        auto* recorder = new ShortcutRecorder(
            ShortcutRecorder::Services{services_.shortcuts, services_.hotkeys,
                                       services_.keyboardLayout, services_.carbonKeyForScanCode,
                                       rows(),
                                       [this](const QString& problem) {
                                           // All recorders write to this one line, so the latest
                                           // outcome replaces the one before, and a success hides
                                           // it.
                                           recorderError_->setText(problem);
                                           recorderError_->setVisible(!problem.isEmpty());
                                       }},
            name, label);
        recorders_.push_back(recorder);
        table->addRow(label, recorder);
    }
    hotkeys->addWidget(recorderError_);

    auto* fnSection = form::section(page, QStringLiteral("fn key"));
    fn_ = new QCheckBox(QStringLiteral("Use fn to toggle Focus"));
    fn_->setObjectName(QStringLiteral("settings.fn.enabled"));
    form::onToggled(fn_, [this](bool on) { setFnEnabled(on); });
    fnSection->addWidget(fn_);
    fnSection->addWidget(form::note(
        QStringLiteral("Off by default. The fn key is watched only when you turn it on.")));
    fnError_ = form::errorLine();
    fnSection->addWidget(fnError_);
    page->addStretch();

    // refresh uses fn_ and the recorders, so the follower is made after them. The direct call then
    // fills in the stored values for the first time.
    follower_ = std::make_unique<StoreFollower>(services_.settings, this, [this] { refresh(); });
    refresh();
}

void ShortcutsSettingsView::refresh() {
    form::showChecked(fn_, services_.hotkeys.fnToggleWorks());
    for (auto* recorder : recorders_) {
        recorder->refresh();
    }
}

void ShortcutsSettingsView::setFnEnabled(bool enabled) {
    const bool done = services_.hotkeys.setFnToggleEnabled(enabled);
    const auto reason = services_.hotkeys.fnRefusalReason();
    fnError_->setText(done ? QString() : QString::fromStdString(reason));
    // A failure without a reason shows no empty line.
    fnError_->setVisible(!done && !reason.empty());
    // Puts the box back to the stored value: if turning fn on was refused and the store still says
    // off, the tick disappears again.
    refresh();
}

QString ShortcutsSettingsView::fnError() const {
    // isHidden tells whether the line itself was hidden. isVisible would also be false while
    // another tab or a closed window covers the page, and the error would seem gone.
    return fnError_->isHidden() ? QString() : fnError_->text();
}

QString ShortcutsSettingsView::recorderError() const {
    return recorderError_->isHidden() ? QString() : recorderError_->text();
}

ShortcutRecorder* ShortcutsSettingsView::recorder(const std::string& name) const {
    for (auto* recorder : recorders_) {
        // The recorder's constructor builds its object name from this same prefix, so the two must
        // change together. An unknown name gives a null pointer.
        if (recorder->objectName() ==
            QStringLiteral("settings.shortcut.") + QString::fromStdString(name)) {
            return recorder;
        }
    }
    return nullptr;
}

} // namespace lumenveil
