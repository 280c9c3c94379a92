#pragma once

#include <string>
#include <string_view>

#include "runtime/files.h"

namespace kestrun {

// Beside the files the tool replaces in a directory: the lock that serialises every
// write there, and the one file a write is prepared in. Both are hidden, so nothing
// looking for state files (or node_exporter for *.prom files) picks them up, and both
// are short, so that any file name that fits the file-name limit can be written.
inline constexpr const char* LOCK_NAME = ".kestrun.lock";
inline constexpr const char* TEMPORARY_NAME = ".kestrun.tmp";

/// How a file is replaced, and how its failures name it ("state file").
struct ReplaceOptions {
    std::string_view what;
    /// Flush the new content to the disk before the rename, so that a crash of the
    /// machine leaves the old or the new file, never an empty one.
    bool sync = false;
};

/// Replaces the file `name` in the directory open as `dir` by `content`: written whole
/// (mode 0644 whatever the umask) into TEMPORARY_NAME in the same directory and renamed
/// over it, so a reader sees the old or the new content and never a part. The caller
/// holds the directory's lock (LOCK_NAME), so the prepared file is its alone. Throws
/// Failure "cannot write <what> <path>: <step>: <reason>" and leaves the file as it was.
void replace_file(const Fd& dir, const std::string& name, const std::string& path, std::string_view content,
                  const ReplaceOptions& options);

/// Replaces the regular file at `path` by `content` under the same rules as the state
/// files: its folder must exist and pass open_trusted_directory (the levels above it
/// are opened without following links: see TrustedLevels::last), the lock is held,
/// and a link, a FIFO or anything else that is not a regular file at `path` is refused.
/// The content is flushed to the disk before the rename. Throws Failure "cannot write
/// <what> <path>: <reason>"; the file is then as it was.
void write_file_atomically(const std::string& path, std::string_view content, std::string_view what);

}  // namespace kestrun
