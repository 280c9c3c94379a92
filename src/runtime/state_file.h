// The task state file: one INI section read, changed and replaced under a lock.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kestrun {

/// A value written into the state file: a text, an integer, or a yes/no (True/False).
using IniValue = std::variant<std::string, std::int64_t, bool>;

/// Options in the order given; names are lower-cased on writing.
using IniOptions = std::vector<std::pair<std::string, IniValue>>;

/// Read-modify-write of one section of the INI file at `path`, under an exclusive lock
/// on the file's directory, so concurrent writers of one file lose nothing. The directory
/// must pass open_trusted_directory; the file is opened relative to it without following
/// a link and must be a regular file; one larger than MAX_SMALL_FILE bytes is not read
/// but replaced as if it did not exist. The new content replaces the file atomically (a
/// new file in the same directory renamed over the old one), so a reader sees the old or
/// the new content, never a partial one. Throws Failure when the existing file cannot be
/// read or parsed, or the new content would be larger than MAX_SMALL_FILE (the file is
/// left as it was in both cases), or it cannot be written.
void set_config(const std::string& section, const IniOptions& options, const std::string& path);

/// Where a run keeps its state file `name`: `directory`, created with its missing parents
/// through open_trusted_directory (so no level is another user's or a link), a "/" and
/// the name. Throws Failure when the directory cannot be made or used.
std::string state_file_path(const std::string& directory, const std::string& name);

/// The state file of one run with a task id: state_file_path for "<run>_<task id>" (so
/// "inspect_3_2_T", "repair_0_0_T", "sweep_T"). Empty without a task id: nothing is
/// made then.
std::string task_state_path(const std::string& directory, const std::string& run, const std::string& task_id);

}  // namespace kestrun
