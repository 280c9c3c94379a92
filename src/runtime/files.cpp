#include "runtime/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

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

/// Why the directory open as `fd` may not be used, or empty when it may.
std::string untrusted_reason(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return "cannot be examined: " + errno_text(errno);
    if (!S_ISDIR(status.st_mode))
        return "is not a directory";
    switch (ownership_of(status)) {
        case Ownership::trusted:
            return {};
        case Ownership::other_owner:
            return "is owned by another user (uid " + std::to_string(status.st_uid) + ")";
        case Ownership::others_write:
            // A sticky directory of root's: only an entry's owner may remove or rename it.
            if ((status.st_mode & S_ISVTX) != 0 && status.st_uid == 0)
                return {};
            return "may be written by group or others";
    }
    return {};
}

}  // namespace

Fd open_trusted_directory(const std::string& path, bool create, TrustedLevels levels) {
    const auto failure = [&](const std::string& level, const std::string& reason) {
        return Failure("cannot use directory " + path + ": " + level + " " + reason);
    };
    if (path.empty())
        throw Failure("cannot use a directory with an empty name");
    std::string level = path.front() == '/' ? "/" : ".";
    Fd dir(::open(level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.open())
        throw failure(level, "cannot be opened: " + errno_text(errno));
    // Whether `path` holds no further level after `end` ("." and empty ones aside).
    const auto last_level = [&path](std::size_t end) {
        return path.find_first_not_of("/.", end) == std::string::npos;
    };
    const auto check = [&](const Fd& fd, std::size_t end) {
        if (levels == TrustedLevels::last && !last_level(end))
            return;
        if (std::string reason = untrusted_reason(fd.get()); !reason.empty())
            throw failure(level, reason);
    };
    check(dir, 0);

    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        level = path.substr(0, end);
        if (part == "..")
            throw failure(level, "climbs up with \"..\"");

        constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        Fd next(::openat(dir.get(), part.c_str(), flags));
        if (!next.open() && errno == ENOENT && create) {
            const bool made = ::mkdirat(dir.get(), part.c_str(), 0755) == 0;
            // EEXIST: another process has just made it; it is checked like any other.
            if (!made && errno != EEXIST)
                throw failure(level, "cannot be created: " + errno_text(errno));
            next = Fd(::openat(dir.get(), part.c_str(), flags));
            // The mode must not depend on the caller's umask.
            if (made && next.open() && ::fchmod(next.get(), 0755) != 0)
                throw failure(level, "cannot be given mode 0755: " + errno_text(errno));
        }
        if (!next.open()) {
            const int error = errno;
            // With O_DIRECTORY a link and any other non-directory both give ENOTDIR.
            struct stat status {};
            if (error == ELOOP ||
                (error == ENOTDIR && ::fstatat(dir.get(), part.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISLNK(status.st_mode)))
                throw failure(level, "is a symbolic link");
            if (error == ENOTDIR)
                throw failure(level, "is not a directory");
            throw failure(level, "cannot be opened: " + errno_text(error));
        }
        check(next, end);
        dir = std::move(next);
    }
    return dir;
}

FileLock::FileLock(const Fd& dir, const std::string& name, const std::string& shown, bool wait) {
    const auto failure = [&](int error) {
        return Failure("cannot lock " + shown + ": " + errno_text(error));
    };
    fd_ = Fd(::openat(dir.get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd_.open())
        throw failure(errno);
    struct stat status {};
    if (::fstat(fd_.get(), &status) != 0)
        throw failure(errno);
    if (!S_ISREG(status.st_mode))
        throw Failure("cannot lock " + shown + ": not a regular file");
    while (::flock(fd_.get(), wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
        if (!wait && errno == EWOULDBLOCK) {
            fd_.reset();
            return;
        }
        if (errno != EINTR)
            throw failure(errno);
    }
}

}  // namespace kestrun
