#include "runtime/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <deque>
#include <iterator>
#include <system_error>
#include <thread>

#include "runtime/deadline.h"
#include "runtime/failure.h"

namespace kestrun {

std::string errno_text(int error) {
    return std::generic_category().message(error);
}

PathParts split_path(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {".", std::string(path)};
    return {slash == 0 ? "/" : std::string(path.substr(0, slash)), std::string(path.substr(slash + 1))};
}

namespace {

enum class ReadEnd { done, too_large, failed };

/// Appends what `fd` holds to its end, retrying interrupted reads; stops at a read that
/// failed (errno set) or one that would take `content` beyond `limit` bytes.
ReadEnd read_to_end(int fd, std::string& content, std::size_t limit) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            if (static_cast<std::size_t>(got) > limit - content.size())
                return ReadEnd::too_large;
            content.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            return ReadEnd::done;
        } else if (errno != EINTR) {
            return ReadEnd::failed;
        }
    }
}

}  // namespace

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t put = ::write(fd, data.data(), data.size());
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

std::optional<std::string> read_file(const std::string& path, std::string_view what) {
    const auto failure = [&](int error) {
        return Failure("cannot read " + std::string(what) + " " + path + ": " + errno_text(error));
    };
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.open()) {
        if (errno == ENOENT)
            return std::nullopt;
        throw failure(errno);
    }
    std::string content;
    if (read_to_end(fd.get(), content, std::string::npos) == ReadEnd::failed)
        throw failure(errno);
    return content;
}

std::string read_regular_file(const Fd& fd, const std::string& shown, std::string_view what,
                              std::size_t limit) {
    const auto failure = [&](const std::string& reason) {
        return Failure("cannot read " + std::string(what) + " " + shown + ": " + reason);
    };
    const auto too_large = [&] { return failure("larger than " + std::to_string(limit) + " bytes"); };
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        throw failure(errno_text(errno));
    if (!S_ISREG(status.st_mode))
        throw failure("not a regular file");
    if (static_cast<std::size_t>(status.st_size) > limit)
        throw too_large();
    std::string content;
    // The file may grow while it is read.
    switch (read_to_end(fd.get(), content, limit)) {
        case ReadEnd::done:
            return content;
        case ReadEnd::too_large:
            throw too_large();
        case ReadEnd::failed:
            break;
    }
    throw failure(errno_text(errno));
}

Ownership ownership_of(const struct stat& status) {
    if (status.st_uid != 0 && status.st_uid != ::geteuid())
        return Ownership::other_owner;
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return Ownership::others_write;
    return Ownership::trusted;
}

namespace {

/// Why the directory with fstat's record `status` may not be used, or empty when it
/// may. `holds_files`: the last level, the one the tool writes in.
std::string untrusted_reason(const struct stat& status, bool holds_files) {
    if (!S_ISDIR(status.st_mode))
        return "is not a directory";
    switch (ownership_of(status)) {
        case Ownership::trusted:
            return {};
        case Ownership::other_owner:
            return "is owned by another user (uid " + std::to_string(status.st_uid) + ")";
        case Ownership::others_write:
            // A sticky directory of root's: only an entry's owner may remove or rename it.
            // In the folder itself anyone could still plant the lock's name and hold it.
            if ((status.st_mode & S_ISVTX) != 0 && status.st_uid == 0 && !holds_files)
                return {};
            return "may be written by group or others";
    }
    return {};
}

/// Nobody but root may change it, sticky or not.
bool only_root_writes(const struct stat& status) {
    return status.st_uid == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

/// The names of a path's levels, empty ones and "." left out.
std::deque<std::string> level_names(std::string_view path) {
    std::deque<std::string> names;
    for (std::size_t start = 0; start < path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start && path.substr(start, end - start) != ".")
            names.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

std::string joined(const std::string& level, const std::string& name) {
    if (level.empty())
        return name;
    return level == "/" ? "/" + name : level + "/" + name;
}

/// One walk of open_trusted_directory: where it stands, and what it has passed.
class TrustedWalk {
public:
    TrustedWalk(const std::string& path, bool create, TrustedLevels levels)
        : path_(path), create_(create), levels_(levels), todo_(level_names(path)) {}

    Fd run() {
        // ".." in the path as given is refused: which folder it names would depend on
        // where the links on the way lead. A link's target may climb.
        for (std::size_t begin = 0; begin <= path_.size();) {
            std::size_t end = path_.find('/', begin);
            if (end == std::string::npos)
                end = path_.size();
            if (path_.compare(begin, end - begin, "..") == 0)
                throw failure(path_.substr(0, end), "climbs up with \"..\"");
            begin = end + 1;
        }
        start(path_.front() == '/' ? "/" : ".", path_.front() == '/' ? "/" : "");
        while (!todo_.empty()) {
            const std::string name = std::move(todo_.front());
            todo_.pop_front();
            const std::string level = joined(level_, name);
            Fd next = open_level(name, level);
            if (!next.open())
                continue;  // a link: its target's names are next
            level_ = level;
            enter(std::move(next));
        }
        return std::move(dir_);
    }

private:
    Failure failure(const std::string& level, const std::string& reason) const {
        return Failure("cannot use directory " + path_ + ": " + level + " " + reason);
    }

    /// Starts (again) at "/" or the working directory.
    void start(const char* where, const std::string& level) {
        level_ = level;
        Fd dir(::open(where, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir.open())
            throw failure(where, "cannot be opened: " + errno_text(errno));
        enter(std::move(dir));
    }

    void enter(Fd dir) {
        const std::string shown = level_.empty() ? "." : level_;
        struct stat status {};
        if (::fstat(dir.get(), &status) != 0)
            throw failure(shown, "cannot be examined: " + errno_text(errno));
        const bool last = todo_.empty();
        if (levels_ == TrustedLevels::every || last)
            if (std::string reason = untrusted_reason(status, last); !reason.empty())
                throw failure(shown, reason);
        if (unsafe_folder_.empty() && !only_root_writes(status))
            unsafe_folder_ = shown;
        dir_ = std::move(dir);
    }

    /// The level `name` in the current directory, made when missing and asked for; a
    /// closed Fd when it is a link that may be followed, whose target then stands first
    /// in todo_.
    Fd open_level(const std::string& name, const std::string& level) {
        constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        Fd next(::openat(dir_.get(), name.c_str(), flags));
        if (!next.open() && errno == ENOENT && create_ && name != "..") {
            const bool made = ::mkdirat(dir_.get(), name.c_str(), 0755) == 0;
            // EEXIST: another process has just made it; it is checked like any other.
            if (!made && errno != EEXIST)
                throw failure(level, "cannot be created: " + errno_text(errno));
            next = Fd(::openat(dir_.get(), name.c_str(), flags));
            // The mode must not depend on the caller's umask.
            if (made && next.open() && ::fchmod(next.get(), 0755) != 0)
                throw failure(level, "cannot be given mode 0755: " + errno_text(errno));
        }
        if (next.open())
            return next;
        const int error = errno;
        // With O_DIRECTORY a link and any other non-directory both give ENOTDIR.
        struct stat status {};
        if ((error == ELOOP || error == ENOTDIR) &&
            ::fstatat(dir_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(status.st_mode)) {
            follow(name, level, status);
            return {};
        }
        if (error == ENOTDIR)
            throw failure(level, "is not a directory");
        throw failure(level, "cannot be opened: " + errno_text(error));
    }

    void follow(const std::string& name, const std::string& level, const struct stat& link) {
        if (todo_.empty())
            throw failure(level, "is a symbolic link");
        if (link.st_uid != 0)
            throw failure(level, "is a symbolic link owned by another user than root (uid " +
                                     std::to_string(link.st_uid) + ")");
        if (!unsafe_folder_.empty())
            throw failure(
                level, "is a symbolic link below " + unsafe_folder_ + ", which others than root may change");
        if (++links_ > MAX_FOLLOWED_LINKS)
            throw failure(level, "is a symbolic link beyond the " + std::to_string(MAX_FOLLOWED_LINKS) +
                                     " a path may pass");
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlinkat(dir_.get(), name.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size())
            throw failure(level, "is a symbolic link that cannot be read: " +
                                     (length < 0 ? errno_text(errno) : std::string("empty or too long")));
        target.resize(static_cast<std::size_t>(length));
        std::deque<std::string> names = level_names(target);
        todo_.insert(todo_.begin(), std::make_move_iterator(names.begin()),
                     std::make_move_iterator(names.end()));
        if (target.front() == '/')
            start("/", "/");
    }

    const std::string& path_;
    const bool create_;
    const TrustedLevels levels_;
    std::deque<std::string> todo_;  ///< the names still to walk
    std::string level_;             ///< where the walk stands, as shown; "" for "."
    Fd dir_;                        ///< and its descriptor
    std::string unsafe_folder_;     ///< the first folder passed that others than root may change
    int links_ = 0;
};

}  // namespace

Fd open_trusted_directory(const std::string& path, bool create, TrustedLevels levels) {
    if (path.empty())
        throw Failure("cannot use a directory with an empty name");
    return TrustedWalk(path, create, levels).run();
}

FileLock::FileLock(const Fd& dir, const std::string& name, const std::string& shown, LockWait wait) {
    const auto failure = [&](const std::string& reason) {
        return Failure("cannot lock " + shown + ": " + reason);
    };
    fd_ = Fd(::openat(dir.get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd_.open())
        throw failure(errno_text(errno));
    struct stat status {};
    if (::fstat(fd_.get(), &status) != 0)
        throw failure(errno_text(errno));
    if (!S_ISREG(status.st_mode))
        throw failure("not a regular file");
    if (wait == LockWait::unbounded) {
        while (::flock(fd_.get(), LOCK_EX) != 0)
            if (errno != EINTR)
                throw failure(errno_text(errno));
        return;
    }
    // flock has no time limit of its own: asked again and again, at most 50 ms apart.
    std::optional<LockWaitBound> bound;
    auto pause = std::chrono::milliseconds(1);
    while (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            throw failure(errno_text(errno));
        if (wait == LockWait::none) {
            fd_.reset();
            return;
        }
        if (!bound)
            bound = lock_wait_bound();
        const auto now = SteadyClock::now();
        if (now >= bound->until)
            throw failure("another process held it " + bound->limit);
        std::this_thread::sleep_for(std::min<SteadyClock::duration>(pause, bound->until - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

}  // namespace kestrun
