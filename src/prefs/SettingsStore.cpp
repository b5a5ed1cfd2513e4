#include "prefs/SettingsStore.h"

#include <algorithm>
#include <cctype>

namespace lumenveil {

SettingsStore::SettingsStore(MainLoop& loop)
    : loop_(loop) {}

SettingsStore::SettingsStore(MainLoop& loop, std::filesystem::path file, WarningSink warn,
                             Seconds pollInterval)
    : loop_(loop)
    , file_(std::in_place, std::move(file))
    , warn_(std::move(warn)) {
    load();
    // Polling the file's identity costs one stat; inotify would need a second mechanism for
    // editors that replace the file and for the directory appearing later.
    pollTimer_ =
        loop_.schedule(pollInterval, pollInterval / 5, true, [this] { checkForExternalChanges(); });
}

SettingsStore::~SettingsStore() {
    flush();
}

void SettingsStore::load() {
    auto result = file_->load();
    if (result.warning && warn_) {
        warn_(*result.warning);
    }
    writable_ = result.writable;
    knownIdentity_ = file_->identity();
    replaceStoredValues(std::move(result.document));
}

void SettingsStore::replaceStoredValues(nlohmann::json document) {
    document_ = std::move(document);
    ++changeCount_;
    stored_.clear();
    for (const auto& [key, json] : document_.items()) {
        stored_.emplace(key, settingValueFromJson(json));
    }
}

void SettingsStore::checkForExternalChanges() {
    if (!file_) {
        return;
    }
    save();
    if (writesInFlight_ > 0) {
        // Our own write may be landing: what the file says is looked at once it has.
        return;
    }
    if (adoptOutsideEdit() && !unwritten_.empty()) {
        scheduleSave();
    }
}

bool SettingsStore::adoptOutsideEdit() {
    const auto identity = file_->identity();
    if (identity == knownIdentity_) {
        return writable_;
    }
    knownIdentity_ = identity;
    // A deleted file is how a user resets the settings.
    nlohmann::json document = nlohmann::json::object();
    if (identity) {
        auto result = file_->load(SettingsFile::BrokenFile::leave);
        if (result.warning) {
            // Perhaps an editor halfway through: the values in effect stay, nothing is saved
            // over the user's text, and the file is read again when it changes.
            if (warn_) {
                warn_(*result.warning);
            }
            writable_ = false;
            return false;
        }
        document = std::move(result.document);
    }
    writable_ = true;
    for (const auto& [key, value] : unwritten_) {
        if (value) {
            document[key] = *value;
        } else {
            document.erase(key);
        }
    }
    replaceStoredValues(std::move(document));
    notifyObservers();
    return true;
}

void SettingsStore::takeValuesFrom(const SettingsFile& file) {
    auto result = file.load(SettingsFile::BrokenFile::leave);
    if (!result.warning) {
        replaceStoredValues(std::move(result.document));
    }
}

void SettingsStore::registerDefaults(const std::map<std::string, SettingValue>& defaults) {
    for (const auto& [key, value] : defaults) {
        registered_.insert_or_assign(key, value);
    }
    ++changeCount_;
}

std::optional<SettingValue> SettingsStore::object(std::string_view key) const {
    if (auto it = stored_.find(key); it != stored_.end()) {
        return it->second;
    }
    if (auto it = registered_.find(key); it != registered_.end()) {
        return it->second;
    }
    return std::nullopt;
}

bool SettingsStore::hasStoredValue(std::string_view key) const {
    return stored_.contains(key);
}

bool SettingsStore::boolForKey(std::string_view key) const {
    const auto value = object(key);
    if (!value) {
        return false;
    }
    if (const auto* b = std::get_if<bool>(&*value)) {
        return *b;
    }
    if (const auto number = numberValue(*value)) {
        return *number != 0.0;
    }
    return false;
}

std::optional<std::string> SettingsStore::stringForKey(std::string_view key) const {
    const auto value = object(key);
    if (value) {
        if (const auto* s = std::get_if<std::string>(&*value)) {
            return *s;
        }
    }
    return std::nullopt;
}

std::optional<Bytes> SettingsStore::dataForKey(std::string_view key) const {
    const auto value = object(key);
    if (value) {
        if (const auto* bytes = std::get_if<Bytes>(&*value)) {
            return *bytes;
        }
    }
    return std::nullopt;
}

void SettingsStore::set(std::string_view key, SettingValue value) {
    if (std::holds_alternative<OtherValue>(value)) {
        return;
    }
    auto json = settingValueToJson(value);
    document_[std::string(key)] = json;
    if (file_) {
        unwritten_.insert_or_assign(std::string(key), std::move(json));
    }
    stored_.insert_or_assign(std::string(key), std::move(value));
    ++changeCount_;
    scheduleSave();
    notifyObservers();
}

void SettingsStore::removeObject(std::string_view key) {
    document_.erase(std::string(key));
    if (file_) {
        unwritten_.insert_or_assign(std::string(key), std::nullopt);
    }
    stored_.erase(std::string(key));
    ++changeCount_;
    scheduleSave();
    notifyObservers();
}

void SettingsStore::scheduleSave() {
    if (!file_ || savePending_) {
        return;
    }
    // Writes made in one turn of the loop (turning everything off writes nine keys) share one
    // save; the save runs before the change notification that the same write posted.
    savePending_ = true;
    loop_.post([alive = std::weak_ptr<const bool>(alive_), this] {
        if (!alive.expired()) {
            save();
        }
    });
}

void SettingsStore::save() {
    if (background_) {
        saveElsewhere();
    } else {
        flush();
    }
}

void SettingsStore::flush() {
    const bool unwritten = savePending_ || writesInFlight_ > 0 || rereadBeforeSaving_;
    savePending_ = false;
    rereadBeforeSaving_ = false;
    if (!unwritten || !file_) {
        return;
    }
    Written written;
    Changes carried;
    {
        // Waits for a write under way; one handed over but not begun stands down, as this
        // one holds everything it held.
        std::lock_guard lock(writes_->mutex);
        ++writes_->latest;
        if (writes_->lastWritten && file_->identity() == writes_->lastWritten) {
            knownIdentity_ = writes_->lastWritten;
        }
        if (!adoptOutsideEdit()) {
            return;
        }
        carried = unwritten_;
        written.failure = file_->save(document_);
        written.identity = file_->identity();
        if (!written.failure) {
            writes_->lastWritten = written.identity;
        }
    }
    takeWritten(written, carried);
}

void SettingsStore::saveElsewhere() {
    if (!savePending_) {
        return;
    }
    savePending_ = false;
    if (!file_) {
        return;
    }
    // While our own write is landing the file's identity says nothing about other programs;
    // the worker looks again just before it writes.
    if (writesInFlight_ == 0 && !adoptOutsideEdit()) {
        return;
    }
    if (!writable_) {
        return;
    }
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(writes_->mutex);
        generation = ++writes_->latest;
    }
    ++writesInFlight_;
    runInBackground<std::optional<Written>>(
        *background_,
        [writes = writes_, file = *file_, document = document_, expected = knownIdentity_,
         generation]() -> std::optional<Written> {
            std::lock_guard lock(writes->mutex);
            if (generation != writes->latest) {
                return std::nullopt;
            }
            const auto current = file.identity();
            if (current != expected && current != writes->lastWritten) {
                return Written{std::nullopt, current, true};
            }
            Written written{file.save(document), file.identity(), false};
            if (!written.failure) {
                writes->lastWritten = written.identity;
            }
            return written;
        },
        [this, alive = std::weak_ptr<const bool>(alive_),
         carried = unwritten_](std::optional<Written> written) {
            if (alive.expired()) {
                return;
            }
            --writesInFlight_;
            if (written) {
                takeWritten(*written, carried);
            }
            if (writesInFlight_ == 0 && rereadBeforeSaving_) {
                rereadBeforeSaving_ = false;
                savePending_ = true;
                saveElsewhere();
            }
        });
}

void SettingsStore::takeWritten(const Written& written, const Changes& carried) {
    if (written.changedOnDisk) {
        rereadBeforeSaving_ = true;
        return;
    }
    if (written.failure) {
        // One message per run: a full disk would otherwise report on every slider step.
        if (!saveFailureReported_ && warn_) {
            warn_("lumenveil: settings could not be saved (" + *written.failure +
                  "); changes last until the program quits");
        }
        saveFailureReported_ = true;
        return;
    }
    saveFailureReported_ = false;
    knownIdentity_ = written.identity;
    // What the write carried is in the file now, unless it changed here again meanwhile.
    for (const auto& [key, value] : carried) {
        if (auto it = unwritten_.find(key); it != unwritten_.end() && it->second == value) {
            unwritten_.erase(it);
        }
    }
}

SettingsStore::ObserverId SettingsStore::addObserver(Observer observer) {
    const ObserverId id = observers_->nextId++;
    observers_->byId.emplace(id, std::move(observer));
    return id;
}

void SettingsStore::removeObserver(ObserverId id) {
    observers_->byId.erase(id);
}

void SettingsStore::notifyObservers() {
    loop_.post([weak = std::weak_ptr<Observers>(observers_)] {
        auto observers = weak.lock();
        if (!observers) {
            return;
        }
        // An observer may add or remove observers; call each one that is still registered.
        std::vector<ObserverId> ids;
        for (const auto& [id, observer] : observers->byId) {
            ids.push_back(id);
        }
        for (const ObserverId id : ids) {
            if (auto it = observers->byId.find(id); it != observers->byId.end()) {
                auto observer = it->second;
                observer();
            }
        }
    });
}

} // namespace lumenveil
