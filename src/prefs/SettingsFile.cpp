/*
 * Loads and saves the settings document, treating whatever is at the path as possibly damaged.
 * load opens and reads the file within a size limit, and parseSettingsText checks size and nesting
 * before it parses; each failure becomes a short problem text, which ends up in one warning.
 * Depending on the caller, the unusable file is then renamed or left in place with saving switched
 * off. save resolves a symbolic link first, then writes a temporary file and renames it over the
 * target. The object holds only the path, so changes between calls are noticed by comparing
 * identity results.
 */
#include "prefs/SettingsFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace lumenveil {
namespace {

// Far beyond any settings file the program writes, and small enough that reading, keeping and
// writing back what another program put there stays cheap.
constexpr off_t kMaximumFileBytes = 1024 * 1024;
// Exactly 64 levels still pass; 65 are refused.
constexpr int kMaximumNesting = 64;

// The deepest nesting of arrays and objects in JSON text, strings skipped.
int nestingDepth(std::string_view text) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                // Skips the escaped character, so that \" does not end the string and brackets
                // after it are not counted.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            // A stray closing bracket can take the count below zero; the parser rejects such text
            // at that bracket.
            --depth;
        }
    }
    return deepest;
}

std::string errnoText(int error) {
    return std::strerror(error);
}

// Closes a descriptor on every path out of a function.
class FileDescriptor {
public:
    // Takes ownership of the descriptor. A negative value from a failed open is allowed and is not
    // closed.
    explicit FileDescriptor(int fd)
        : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    // Closing can report a deferred write error, so the writer checks it.
    int close() {
        const int result = ::close(fd_);
        // Forgetting the number keeps the destructor from closing it a second time, when another
        // thread may already have been given it.
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

// One write may take only part of the text, so the loop goes on from where it stopped. On false,
// errno still holds the reason for the caller to report.
bool writeAll(int fd, const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// Local time to the second, so two calls can give the same text; moveAside adds a counter for that
// case.
std::string timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &local);
    return buffer;
}

} // namespace

SettingsFile::SettingsFile(std::filesystem::path path)
    : path_(std::move(path)) {}

// Gives the path that save has to replace, which is path_ itself unless that is a symbolic link.
std::filesystem::path SettingsFile::targetPath() const {
    // A settings file kept in a dotfiles repository is often a symbolic link; replace the file it
    // points to, not the link.
    std::error_code error;
    if (std::filesystem::is_symlink(path_, error)) {
        // Followed by hand: a link whose file does not exist yet still names where it goes.
        auto pointed = std::filesystem::read_symlink(path_, error);
        if (!error) {
            if (pointed.is_relative()) {
                // A relative link is meant from the folder that holds the link, not from the
                // working directory.
                pointed = path_.parent_path() / pointed;
            }
            // Resolves the part of the path that exists, including further links, and accepts a
            // missing tail. If that fails, the path is only tidied as text.
            auto resolved = std::filesystem::weakly_canonical(pointed, error);
            return error ? pointed.lexically_normal() : resolved;
        }
    }
    return path_;
}

// stat follows links, so an edit of the file behind a link is noticed too.
std::optional<FileIdentity> SettingsFile::identity() const {
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec,
                        info.st_mtim.tv_nsec};
}

// Renames path_ itself: where it is a link, the link moves and the file behind it stays. On
// failure, reason receives the system's error text.
std::optional<std::filesystem::path> SettingsFile::moveAside(std::string& reason) const {
    const auto base = path_.string() + ".broken-" + timestamp();
    std::filesystem::path aside = base;
    // If the name is taken, "-1", "-2" and so on are tried, up to "-999".
    for (int n = 1; std::filesystem::exists(aside) && n < 1000; ++n) {
        aside = base + "-" + std::to_string(n);
    }
    if (::rename(path_.c_str(), aside.c_str()) != 0) {
        reason = errnoText(errno);
        return std::nullopt;
    }
    return aside;
}

ParsedSettings parseSettingsText(std::string_view text) {
    ParsedSettings parsed;
    // The cheap checks come first, so the parser never sees oversized or deeply nested text.
    if (text.size() > static_cast<std::size_t>(kMaximumFileBytes)) {
        parsed.problem = "it is larger than " + std::to_string(kMaximumFileBytes / 1024) + " KB";
    } else if (nestingDepth(text) > kMaximumNesting) {
        parsed.problem =
            "it nests values deeper than " + std::to_string(kMaximumNesting) + " levels";
    } else {
        // With exceptions off, a syntax error yields a discarded value, which has to be tested
        // before the document is used.
        auto document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
        if (document.is_discarded()) {
            parsed.problem = "it is not valid JSON";
        } else if (!document.is_object()) {
            // Valid JSON such as [1] or 3 ends here, since settings are looked up by member name.
            parsed.problem = "it does not hold a JSON object";
        } else {
            parsed.document = std::move(document);
        }
    }
    return parsed;
}

SettingsFile::LoadResult SettingsFile::load(BrokenFile broken) const {
    LoadResult result;
    std::string problem;

    // Never waiting on a FIFO or a device that the path may name.
    FileDescriptor fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    // With a failed open, fd.get() >= 0 stops both tests before another system call, so errno
    // below is still the one from open. If fstat fails, info stays zeroed and the read loop
    // decides.
    if (fd.get() >= 0 && ::fstat(fd.get(), &info) == 0 && !S_ISREG(info.st_mode)) {
        problem = "it is not a regular file";
    } else if (fd.get() >= 0 && info.st_size > kMaximumFileBytes) {
        problem = "it is larger than " + std::to_string(kMaximumFileBytes / 1024) + " KB";
    } else if (fd.get() < 0) {
        // No file yet, or no settings directory yet (a file in its place fails the first save).
        if (errno == ENOENT || errno == ENOTDIR) {
            // The untouched result means an empty document that may be saved, so the first save
            // creates the file.
            return result;
        }
        problem = "it cannot be opened: " + errnoText(errno);
    } else {
        std::string text;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                problem = "it cannot be read: " + errnoText(errno);
                break;
            }
            if (n == 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
            // Checked again while reading, because the file can grow after fstat reported its
            // size.
            if (text.size() > static_cast<std::size_t>(kMaximumFileBytes)) {
                problem = "it is larger than " + std::to_string(kMaximumFileBytes / 1024) + " KB";
                break;
            }
        }
        if (problem.empty()) {
            ParsedSettings parsed = parseSettingsText(text);
            if (parsed.problem.empty()) {
                result.document = std::move(parsed.document);
                return result;
            }
            problem = std::move(parsed.problem);
        }
    }

    // The document in this result is empty, not the last good one; a caller has to look at the
    // warning before using it, as SettingsStore does.
    if (broken == BrokenFile::leave) {
        result.writable = false;
        result.warning = "lumenveil: the settings file " + path_.string() + " cannot be used (" +
                         problem + "); it is left as it is, the settings in effect stay, and " +
                         "nothing is saved until it is fixed";
        return result;
    }
    std::string moveError;
    // After a successful move writable stays true, because the path is free and a later save
    // cannot overwrite the user's text.
    if (auto aside = moveAside(moveError)) {
        result.warning = "lumenveil: the settings file " + path_.string() + " was not used (" +
                         problem + "); it is kept as " + aside->string() +
                         " and the default settings apply";
    } else {
        result.writable = false;
        result.warning = "lumenveil: the settings file " + path_.string() + " was not used (" +
                         problem + ") and could not be moved aside (" + moveError +
                         "); the default settings apply and changes will not be saved";
    }
    return result;
}

std::optional<std::string> SettingsFile::save(const nlohmann::json& document) const {
    std::error_code error;
    // A link into a dotfiles folder that is not there yet: neither replace the link nor make
    // folders in someone else's tree; say so and keep the values in memory.
    if (std::filesystem::is_symlink(path_, error) && !std::filesystem::exists(path_, error)) {
        auto pointed = std::filesystem::read_symlink(path_, error);
        if (pointed.is_relative()) {
            pointed = path_.parent_path() / pointed;
        }
        // If the folder exists, saving goes on and creates the file where the link points.
        if (!std::filesystem::is_directory(pointed.parent_path(), error)) {
            return path_.string() + " is a link to " + pointed.string() +
                   ", whose folder does not exist; create it (or remove the link) to keep the "
                   "settings";
        }
    }
    const auto target = targetPath();
    const auto directory = target.parent_path();
    // The directory is empty when the path is a bare file name; there is nothing to create then.
    if (!directory.empty() && !std::filesystem::exists(directory, error)) {
        std::filesystem::create_directories(directory, error);
        if (error) {
            return "cannot create " + directory.string() + ": " + error.message();
        }
        // Only a folder created just now is restricted to its owner; an existing one keeps its
        // permissions.
        std::filesystem::permissions(directory, std::filesystem::perms::owner_all, error);
    }

    // The replace handler substitutes invalid UTF-8; the default handler would throw here.
    const std::string text =
        document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // Kept in the target's folder so that the rename stays within one file system, where it is
    // atomic.
    const std::filesystem::path temporary = target.string() + ".tmp";
    // O_TRUNC clears a leftover temporary, and O_NOFOLLOW makes the open fail if that name is a
    // symbolic link.
    FileDescriptor fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) {
        return "cannot write " + temporary.string() + ": " + errnoText(errno);
    }
    // The temporary may be left over with other permissions; settings are private.
    if (::fchmod(fd.get(), 0600) != 0 || !writeAll(fd.get(), text) || ::fsync(fd.get()) != 0 ||
        fd.close() != 0) {
        // unlink may change errno, so the cause is kept first.
        const int saved = errno;
        ::unlink(temporary.c_str());
        return "cannot write " + temporary.string() + ": " + errnoText(saved);
    }
    // Comes after fsync and close have succeeded, so the name never points to content that is
    // still incomplete.
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        return "cannot replace " + target.string() + ": " + errnoText(saved);
    }
    return std::nullopt;
}

} // namespace lumenveil
