#include "runtime/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/failure.h"

namespace kestrun {

void replace_file(const Fd& dir, const std::string& name, const std::string& path, std::string_view content,
                  const ReplaceOptions& options) {
    const auto failure = [&](const char* step, int error) {
        return Failure("cannot write " + std::string(options.what) + " " + path + ": " + step + ": " +
                       errno_text(error));
    };
    // Left behind only by a run that was killed while writing.
    if (::unlinkat(dir.get(), TEMPORARY_NAME, 0) != 0 && errno != ENOENT)
        throw failure("remove the old temporary file", errno);
    Fd file(::openat(dir.get(), TEMPORARY_NAME, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.open())
        throw failure("create", errno);
    const auto fail = [&](const char* step) {
        const int error = errno;
        file.reset();
        ::unlinkat(dir.get(), TEMPORARY_NAME, 0);
        throw failure(step, error);
    };
    // Its readers need the mode an ordinary file gets, whatever the caller's umask.
    if (::fchmod(file.get(), 0644) != 0)
        fail("chmod");
    if (!write_all(file.get(), content))
        fail("write");
    if (options.sync && ::fsync(file.get()) != 0)
        fail("flush");
    if (file.close() != 0)
        fail("close");
    if (::renameat(dir.get(), TEMPORARY_NAME, dir.get(), name.c_str()) != 0)
        fail("rename");
}

LockedFolder lock_folder_for(const std::string& path, std::string_view what, TrustedLevels levels) {
    const auto failure = [&](const std::string& reason) {
        return Failure("cannot write " + std::string(what) + " " + path + ": " + reason);
    };
    auto [directory, name] = split_path(path);
    if (name.empty() || name == "." || name == ".." || name == LOCK_NAME || name == TEMPORARY_NAME)
        throw failure("not a usable file name");
    try {
        Fd dir = open_trusted_directory(directory, false, levels);
        // Writers of the folder would otherwise interleave: two read-modify-writes of one
        // state file lose a section, two replacements share the temporary file.
        FileLock lock(dir, LOCK_NAME, directory + "/" + LOCK_NAME, LockWait::within_run);
        return {std::move(dir), std::move(name), std::move(lock)};
    } catch (const Failure& e) {
        throw failure(e.what());
    }
}

void write_file_atomically(const std::string& path, std::string_view content, std::string_view what) {
    const auto failure = [&](const std::string& reason) {
        return Failure("cannot write " + std::string(what) + " " + path + ": " + reason);
    };
    const auto [dir, name, lock] = lock_folder_for(path, what, TrustedLevels::last);
    struct stat status {};
    if (::fstatat(dir.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(status.st_mode))
            throw failure("a symbolic link");
        if (!S_ISREG(status.st_mode))
            throw failure("not a regular file");
    } else if (errno != ENOENT) {
        throw failure(errno_text(errno));
    }
    // A file that others read while the machine may go down (a board losing power):
    // without the flush a crash after the rename can leave it empty.
    replace_file(dir, name, path, content, {what, true});
}

}  // namespace kestrun
