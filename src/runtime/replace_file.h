// Beside the files the tool replaces in a directory: the lock that serialises every
// write there, and the one file a write is prepared in. Both are hidden, so nothing
// looking for state files (or node_exporter for *.prom files) picks them up, and both
// are short, so that any file name that fits the file-name limit can be written.
#pragma once

#include <string>
#include <string_view>

#include "runtime/files.h"

namespace kestrun {

inline constexpr const char* LOCK_NAME = ".kestrun.lock";
inline constexpr const char* TEMPORARY_NAME = ".kestrun.tmp";

/// How a file is replaced, and how its failures name it ("state file").
struct ReplaceOptions {
    std::string_view what;
    /// Flush the new content to the disk before the rename, so that a crash of the
    /// machine leaves the old or the new file, never an empty one.
    bool sync = false;
};

/// A folder opened and locked for replacing one file in it.
struct LockedFolder {
    Fd dir;
    std::string name;  ///< the file's name in it
    FileLock lock;     ///< LOCK_NAME, held
};

/// What every replacement of the file at `path` does first: its name must be one the
/// tool may write (neither LOCK_NAME nor TEMPORARY_NAME), its folder must exist and pass
/// open_trusted_directory with `levels`, and the folder's lock is taken, waited for
/// within the run (LockWait::within_run). Throws Failure "cannot write <what> <path>:
/// <reason>"; nothing is written then.
LockedFolder lock_folder_for(const std::string& path, std::string_view what, TrustedLevels levels);

/// Replaces the file `name` in the directory open as `dir` by `content`: written whole
/// (mode 0644 whatever the umask) into TEMPORARY_NAME in the same directory and renamed
/// over it, so a reader sees the old or the new content and never a part. The caller
/// holds the directory's lock (LOCK_NAME), so the prepared file is its alone. Throws
/// Failure "cannot write <what> <path>: <step>: <reason>" and leaves the file as it was.
void replace_file(const Fd& dir, const std::string& name, const std::string& path, std::string_view content,
                  const ReplaceOptions& options);

/// Replaces the regular file at `path` by `content` under the same rules as the state
/// files: lock_folder_for with TrustedLevels::last (the levels above the folder are
/// another program's), and a link, a FIFO or anything else that is not a regular file
/// at `path` is refused.
/// The content is flushed to the disk before the rename. Throws Failure "cannot write
/// <what> <path>: <reason>"; the file is then as it was.
void write_file_atomically(const std::string& path, std::string_view content, std::string_view what);

}  // namespace kestrun
