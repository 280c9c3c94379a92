#include "runtime/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <unordered_set>

#include "runtime/debug.h"
#include "runtime/failure.h"
#include "runtime/files.h"
#include "runtime/text.h"

namespace kestrun {
namespace {

constexpr std::string_view kBlanks = " \t\r\v\f";

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string line_failure(std::size_t number, std::string_view what) {
    return "line " + std::to_string(number) + ": " + std::string(what);
}

/// A header is "[" name "]" where the name runs to the last "]" of the line; whatever
/// follows that "]" is ignored, as other INI readers do.
bool read_header(std::string_view line, std::string& name) {
    if (line.size() < 3 || line.front() != '[')
        return false;
    const std::size_t close = line.rfind(']');
    if (close == std::string_view::npos || close < 2)
        return false;
    name = std::string(line.substr(1, close - 1));
    return true;
}

std::string ini_text(const IniValue& value) {
    if (const auto* text = std::get_if<std::string>(&value))
        return *text;
    if (const auto* number = std::get_if<std::int64_t>(&value))
        return std::to_string(*number);
    return std::get<bool>(value) ? "True" : "False";
}

// Beside the state files in their directory: the lock that serialises every
// read-modify-write there, and the one file a write is prepared in. Both are hidden, so
// nothing looking for state files picks them up, and both are short, so that any state
// file name that fits the file-name limit can be written.
constexpr const char* LOCK_NAME = ".kestrun.lock";
constexpr const char* TEMPORARY_NAME = ".kestrun.tmp";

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

/// Replaces the state file by `content` through a file prepared in the same directory
/// and renamed over it, so a poller sees the old or the new content and never a part.
/// The caller holds the directory's lock, so the prepared file is ours alone.
void replace_file(const Fd& dir, const std::string& name, const std::string& path, std::string_view content) {
    const auto failure = [&](const char* step, int error) {
        return Failure("cannot write state file " + path + ": " + step + ": " + errno_text(error));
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
    // The platform that polls the file needs the mode an ordinary file gets, whatever
    // the caller's umask.
    if (::fchmod(file.get(), 0644) != 0)
        fail("chmod");
    if (!write_all(file.get(), content))
        fail("write");
    // No fsync: the rename already keeps a concurrent reader from ever seeing a partial
    // file, which is what the poller needs. fsync would only guard against a crash of the
    // whole machine, after which the task is void anyway (and /tmp is commonly gone), while
    // it costs a flush at every progress step.
    if (file.close() != 0)
        fail("close");
    if (::renameat(dir.get(), TEMPORARY_NAME, dir.get(), name.c_str()) != 0)
        fail("rename");
}

}  // namespace

IniDocument parse_ini(std::string_view text) {
    IniDocument document;
    // The option that continuation lines extend, its lines so far, and its indentation.
    std::vector<std::string>* value_parts = nullptr;
    std::size_t indent = 0;
    std::vector<std::vector<std::string>> parts_of_section;  // parallel to current options
    // Hash sets keep the duplicate checks linear in the size of the text.
    std::unordered_set<std::string> section_names;
    std::unordered_set<std::string> option_names;  // of the current section

    const auto finish_section = [&] {
        if (document.empty())
            return;
        auto& options = document.back().options;
        for (std::size_t i = 0; i < options.size(); ++i) {
            auto& parts = parts_of_section[i];
            while (!parts.empty() && parts.back().empty())
                parts.pop_back();
            options[i].second = join(parts, "\n");
        }
        parts_of_section.clear();
    };

    const auto lines = split(text, "\n");
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::size_t number = index + 1;
        const std::string_view line = lines[index];
        const std::string_view content = trim(line);
        if (content.empty()) {
            // Kept only as a part of a multi-line value; dropped at its end if nothing follows.
            if (value_parts != nullptr)
                value_parts->emplace_back();
            continue;
        }
        if (content.front() == '#' || content.front() == ';')
            continue;

        const std::size_t line_indent = line.find_first_not_of(kBlanks);
        if (value_parts != nullptr && line_indent > indent) {
            value_parts->emplace_back(content);
            continue;
        }
        indent = line_indent;

        std::string name;
        if (read_header(content, name)) {
            if (!section_names.insert(name).second)
                throw Failure(line_failure(number, "section [" + name + "] occurs twice"));
            finish_section();
            option_names.clear();
            document.push_back(IniSection{name, {}});
            value_parts = nullptr;
            continue;
        }
        if (document.empty())
            throw Failure(line_failure(number, "text before the first section header"));

        const std::size_t split_at = content.find_first_of("=:");
        const std::string option =
            split_at == std::string_view::npos ? "" : lower(trim(content.substr(0, split_at)));
        if (option.empty())
            throw Failure(line_failure(number, "neither a section header nor an option"));
        if (!option_names.insert(option).second)
            throw Failure(
                line_failure(number, "option " + option + " occurs twice in [" + document.back().name + "]"));
        auto& options = document.back().options;
        options.emplace_back(option, std::string());
        parts_of_section.push_back({std::string(trim(content.substr(split_at + 1)))});
        value_parts = &parts_of_section.back();
    }
    finish_section();
    return document;
}

std::string format_ini(const IniDocument& document) {
    std::string out;
    for (const auto& section : document) {
        out += "[" + section.name + "]\n";
        for (const auto& [name, value] : section.options) {
            out += name + " = ";
            for (char c : value) {
                out += c;
                if (c == '\n')
                    out += '\t';
            }
            out += '\n';
        }
        out += '\n';
    }
    return out;
}

void set_config(const std::string& section, const IniOptions& options, const std::string& path) {
    // A line break in a section name would forge headers and leave a file that no later
    // write can read back.
    if (section.empty() || section.find_first_of("\r\n") != std::string::npos)
        throw Failure("cannot write state file " + path +
                      ": the section name is empty or holds a line break");
    const std::size_t slash = path.rfind('/');
    const std::string directory =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || name == LOCK_NAME || name == TEMPORARY_NAME)
        throw Failure("cannot write state file " + path + ": not a usable file name");

    Fd dir;
    try {
        dir = open_trusted_directory(directory, false);
    } catch (const Failure& failure) {
        throw Failure("cannot write state file " + path + ": " + failure.what());
    }
    // Runs with the same file name would otherwise interleave their read-modify-writes
    // and lose each other's sections.
    const FileLock lock(dir, LOCK_NAME, directory + "/" + LOCK_NAME);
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
        const std::string option = lower(given_name);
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
    replace_file(dir, name, path, content);
}

std::string state_file_path(const std::string& directory, const std::string& name) {
    (void)open_trusted_directory(directory, true);
    return directory + "/" + name;
}

}  // namespace kestrun
