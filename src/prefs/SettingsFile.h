#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace lumenveil {

// What stat says about the file; a change in any field means someone rewrote it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The settings document in a file's text, or why the text cannot be used (too large, nested
// too deep, not JSON, not an object).
struct ParsedSettings {
    nlohmann::json document = nlohmann::json::object();
    std::string problem;
};
ParsedSettings parseSettingsText(std::string_view text);

// The settings file on disk: one JSON object. Reading never fails the program: a file that
// cannot be used is moved aside so the user keeps it. Writing replaces the file atomically.
class SettingsFile {
public:
    struct LoadResult {
        nlohmann::json document = nlohmann::json::object();
        // One line for the user when the file could not be used.
        std::optional<std::string> warning;
        // False when a broken file could not be moved aside: saving would destroy it.
        bool writable = true;
    };

    explicit SettingsFile(std::filesystem::path path);

    const std::filesystem::path& path() const { return path_; }

    // What to do with a file that cannot be used: at start-up it is moved aside so that the
    // user keeps it; while the program runs it is left alone, as an editor may be halfway
    // through writing it.
    enum class BrokenFile { moveAside, leave };

    // A missing file loads as an empty object, without a warning.
    LoadResult load(BrokenFile broken = BrokenFile::moveAside) const;
    // Writes a temporary file beside the target, flushes it and renames it over the target, so
    // a crash at any moment leaves either the old or the new content. Returns the reason on
    // failure.
    std::optional<std::string> save(const nlohmann::json& document) const;
    // Nothing when the file does not exist.
    std::optional<FileIdentity> identity() const;

private:
    std::filesystem::path targetPath() const;
    std::optional<std::filesystem::path> moveAside(std::string& reason) const;

    std::filesystem::path path_;
};

} // namespace lumenveil
