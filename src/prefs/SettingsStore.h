#pragma once

#include "platform/BackgroundWork.h"
#include "platform/MainLoop.h"
#include "prefs/SettingValue.h"
#include "prefs/SettingsFile.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace lumenveil {

// The settings store: typed values by key, a registration domain that answers for keys
// without a stored value and is never saved, persistence in the settings file, and a change
// notification after every write, delivered to observers on the main loop.
class SettingsStore {
public:
    using Observer = std::function<void()>;
    using ObserverId = std::uint64_t;
    // Receives one line a user can act on (a broken file, a failed save).
    using WarningSink = std::function<void(const std::string&)>;

    // A store kept in memory only; nothing is read or written.
    explicit SettingsStore(MainLoop& loop);
    // A store backed by the file: loaded now, saved after every write, and re-read when another
    // process changes the file (noticed within the poll interval).
    SettingsStore(MainLoop& loop, std::filesystem::path file, WarningSink warn,
                  Seconds pollInterval = 0.5);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // Later registrations of a key replace earlier ones; stored values are untouched.
    void registerDefaults(const std::map<std::string, SettingValue>& defaults);

    // The stored value, else the registered one.
    std::optional<SettingValue> object(std::string_view key) const;
    bool hasStoredValue(std::string_view key) const;
    // True for true and for non-zero numbers; false for everything else and for nothing.
    bool boolForKey(std::string_view key) const;
    std::optional<std::string> stringForKey(std::string_view key) const;
    std::optional<Bytes> dataForKey(std::string_view key) const;
    // Grows with every change of what the store answers, so that a reader can keep what it
    // decoded until the next change.
    std::uint64_t changeCount() const { return changeCount_; }

    void set(std::string_view key, SettingValue value);
    void setBool(std::string_view key, bool value) { set(key, value); }
    void setInteger(std::string_view key, std::int64_t value) { set(key, value); }
    void setDouble(std::string_view key, double value) { set(key, value); }
    void setString(std::string_view key, std::string value) { set(key, std::move(value)); }
    void setData(std::string_view key, Bytes value) { set(key, std::move(value)); }
    void setDictionary(std::string_view key, BoolDictionary value) { set(key, std::move(value)); }
    void removeObject(std::string_view key);

    ObserverId addObserver(Observer observer);
    void removeObserver(ObserverId id);

    // The values a settings file holds, taken into this store as its own; the file is only
    // read (one that cannot be used is left as it is and gives nothing). For a store kept in
    // memory, such as a diagnosis's, which must not change the user's file.
    void takeValuesFrom(const SettingsFile& file);
    // Looks at the file now instead of at the next poll.
    void checkForExternalChanges();
    // Saves now what would be saved at the end of this turn of the loop, and whatever was
    // handed to the background and has not been written yet.
    void flush();
    // From now on the file is written away from the main loop (writing waits for the disk);
    // the store's end still writes at once what has not landed. Null: written here again.
    void saveInBackground(BackgroundWork* work) { background_ = work; }

private:
    // What the worker reports of a write; nothing when a newer write replaced it.
    struct Written {
        std::optional<std::string> failure;
        std::optional<FileIdentity> identity;
        // Another program changed the file after the store last read it: nothing was written,
        // and the store reads the file again before it writes.
        bool changedOnDisk = false;
    };
    // Orders the writes of the file: a write handed over before a newer one stands down.
    struct Writes {
        std::mutex mutex;
        std::uint64_t latest = 0;
        // The file as our last write left it, so that a write handed over before it landed
        // does not take it for another program's edit.
        std::optional<FileIdentity> lastWritten;
    };
    // Keys changed here and not yet in the file: a value, or nothing for a removed key.
    using Changes = std::map<std::string, std::optional<nlohmann::json>, std::less<>>;

    void load();
    void replaceStoredValues(nlohmann::json document);
    // Another program rewrote the file since the store last read or wrote it: its values are
    // read again and the changes not yet written are laid on top, so neither side is lost.
    // False when the file is now unusable (nothing may be written over it).
    bool adoptOutsideEdit();
    void scheduleSave();
    void save();
    void saveElsewhere();
    void takeWritten(const Written& written, const Changes& carried);
    void notifyObservers();

    MainLoop& loop_;
    std::optional<SettingsFile> file_;
    WarningSink warn_;
    bool writable_ = true;
    bool saveFailureReported_ = false;
    bool savePending_ = false;
    std::optional<FileIdentity> knownIdentity_;
    Changes unwritten_;
    std::uint64_t changeCount_ = 0;
    // A write found the file changed by someone else: once no write is under way, the file is
    // read again and written with the changes on top.
    bool rereadBeforeSaving_ = false;
    Registration pollTimer_;
    BackgroundWork* background_ = nullptr;
    std::shared_ptr<Writes> writes_ = std::make_shared<Writes>();
    // Writes handed to the background whose report has not come back.
    int writesInFlight_ = 0;

    nlohmann::json document_ = nlohmann::json::object();
    std::map<std::string, SettingValue, std::less<>> stored_;
    std::map<std::string, SettingValue, std::less<>> registered_;

    // Observers live behind a shared pointer so a notification already queued finds out
    // whether the store (and each observer) still exists when it runs.
    struct Observers {
        std::map<ObserverId, Observer> byId;
        ObserverId nextId = 1;
    };
    std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
    // Tells a queued save whether the store still exists.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

} // namespace lumenveil
