#include "runtime/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "runtime/debug.h"
#include "runtime/failure.h"
#include "runtime/files.h"
#include "runtime/ini.h"
#include "runtime/replace_file.h"
#include "runtime/text.h"

namespace kestrun {
namespace {

std::string ini_text(const IniValue& value) {
    if (const auto* text = std::get_if<std::string>(&value))
        return *text;
    if (const auto* number = std::get_if<std::int64_t>(&value))
        return std::to_string(*number);
    return std::get<bool>(value) ? "True" : "False";
}

/// The state file's current content, read relative to its checked directory: "" when
/// there is none. A link, a FIFO or anything else that is not a regular file is refused.
/// A regular file larger than a state file may be (which only an older tool wrote) is
/// not read but written anew: refusing it would end every later run with its name.
std::string read_state(const Fd& dir, const std::string& name, const std::string& path) {
    Fd file(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.open()) {
        if (errno == ENOENT)
            return {};
        if (errno == ELOOP)
            throw Failure("cannot read state file " + path + ": a symbolic link");
        throw Failure("cannot read state file " + path + ": " + errno_text(errno));
    }
    struct stat status {};
    if (::fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::uintmax_t>(status.st_size) > MAX_SMALL_FILE) {
        debug_print("state file " + path + " holds " + std::to_string(status.st_size) +
                    " bytes, more than a state file may; it is written anew");
        return {};
    }
    return read_regular_file(file, path, "state file");
}

}  // namespace

void set_config(const std::string& section, const IniOptions& options, const std::string& path) {
    // A line break in a section name would forge headers and leave a file that no later
    // write can read back.
    if (section.empty() || section.find_first_of("\r\n") != std::string::npos)
        throw Failure("cannot write state file " + path +
                      ": the section name is empty or holds a line break");
    const auto [dir, name, lock] = lock_folder_for(path, "state file", TrustedLevels::every);
    const std::string old_content = read_state(dir, name, path);
    IniDocument document;
    try {
        document = parse_ini(old_content);
    } catch (const Failure& failure) {
        throw Failure("cannot read state file " + path + ": " + failure.what());
    }

    IniSection* target = nullptr;
    for (auto& existing : document)
        if (existing.name == section)
            target = &existing;
    if (target == nullptr)
        target = &document.emplace_back(IniSection{section, {}});

    for (const auto& [given_name, value] : options) {
        const std::string option = ini_option_name(given_name);
        std::string text = ini_text(value);
        auto found = target->options.begin();
        while (found != target->options.end() && found->first != option)
            ++found;
        if (found != target->options.end())
            found->second = std::move(text);
        else
            target->options.emplace_back(option, std::move(text));
    }
    // Never a file the next run would refuse to read: the write fails instead, and the
    // file stays as it was.
    const std::string content = format_ini(document);
    if (content.size() > MAX_SMALL_FILE)
        throw Failure("cannot write state file " + path + ": it would hold " +
                      std::to_string(content.size()) + " bytes, more than the " +
                      std::to_string(MAX_SMALL_FILE) + " a state file may");
    // No flush to the disk: the rename already keeps a concurrent reader from ever seeing
    // a partial file, which is what the poller needs. A flush would only guard against a
    // crash of the whole machine, after which the task is void anyway (and /tmp is
    // commonly gone), while it costs a flush at every progress step.
    replace_file(dir, name, path, content, {"state file", false});
}

std::string state_file_path(const std::string& directory, const std::string& name) {
    (void)open_trusted_directory(directory, true);
    return directory + "/" + name;
}

std::string state_directory(std::string_view action) {
    return std::string(STATE_ROOT) + "/" + std::string(action);
}

std::string task_state_path(const std::string& directory, const std::string& run,
                            const std::string& task_id) {
    if (task_id.empty())
        return {};
    return state_file_path(directory, run + "_" + task_id);
}

}  // namespace kestrun
