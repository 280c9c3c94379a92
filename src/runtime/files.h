// Files and descriptors: whole-file reads, writes, trusted folders, locks and error texts.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kestrun {

/// The system's text for an errno value.
std::string errno_text(int error);

/// A path cut at its last "/".
struct PathParts {
    std::string folder;  ///< "." without a "/", "/" for a name at the root
    std::string name;    ///< empty when the path ends in "/"
};
PathParts split_path(std::string_view path);

/// Owns one descriptor; closes it when reset or destroyed.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    // No retry on EINTR: on Linux the descriptor is gone whatever close reports.
    void reset() {
        if (fd_ >= 0)
            ::close(std::exchange(fd_, -1));
    }
    /// Closes now; 0, or -1 with errno set when the kernel refused the last writes.
    int close() { return fd_ >= 0 ? ::close(std::exchange(fd_, -1)) : 0; }

private:
    int fd_ = -1;
};

/// Writes all of `data`, retrying short and interrupted writes; false (errno set) on
/// failure.
bool write_all(int fd, std::string_view data);

/// The whole content of the file at `path`, read through a close-on-exec descriptor;
/// nothing when the file does not exist. Any other failure throws Failure
/// "cannot read <what> <path>: <reason>".
std::optional<std::string> read_file(const std::string& path, std::string_view what);

/// Largest settings or state file the tool reads: both hold a few lines.
inline constexpr std::size_t MAX_SMALL_FILE = 1024 * 1024;

/// Reads the file open as `fd` to its end. It must be a regular file (not a FIFO or
/// a device, which could block or never end) of at most `limit` bytes, also while it
/// is being read. Throws Failure "cannot read <what> <shown>: <reason>".
std::string read_regular_file(const Fd& fd, const std::string& shown, std::string_view what,
                              std::size_t limit = MAX_SMALL_FILE);

/// Which levels of a path open_trusted_directory checks for their owner and mode.
enum class TrustedLevels {
    every,
    /// The last alone: for a folder that belongs to another program (node_exporter's
    /// /var/lib/prometheus/node-exporter, whose parent is the prometheus user's). The
    /// file is made and renamed through the descriptor of the last level, so what
    /// matters is who may change that folder; the owner of a level above can at most
    /// put another folder in its place, which must then pass the check itself.
    last,
};

/// Who may change a file or directory.
enum class Ownership {
    trusted,       ///< owned by root or the tool's own user, written by nobody else
    other_owner,   ///< owned by another user
    others_write,  ///< owned as it should be, but group or others may write it
};

/// The owner and mode rule for what decides what the tool does (its settings, the
/// folders of its state files), from fstat's record.
Ownership ownership_of(const struct stat& status);

/// Opens the directory at `path` one level at a time, never following a symbolic link,
/// and with `create` makes the missing levels (mode 0755). Every level (or with
/// TrustedLevels::last the last one) must be a directory owned by root or by the
/// tool's own user that nobody else may write to; a sticky directory owned by root
/// (such as /tmp, where only an entry's owner may remove or rename it) passes too. So a
/// level that another user planted or may replace is refused instead of being written
/// through. Throws Failure "cannot use directory <path>: <level> <reason>".
Fd open_trusted_directory(const std::string& path, bool create, TrustedLevels levels = TrustedLevels::every);

/// Holds an exclusive flock on the file `name` in the directory `dir`, created (mode
/// 0600, so that no other user can open it and hold the lock) when missing. Waits for
/// the lock, or with `wait` false takes it only when nobody holds it (see held()); it is
/// let go when the holder goes, also when the process is killed.
class FileLock {
public:
    FileLock(const Fd& dir, const std::string& name, const std::string& shown, bool wait = true);

    /// False when `wait` was false and another holder had the lock.
    bool held() const { return fd_.open(); }

private:
    Fd fd_;
};

}  // namespace kestrun
