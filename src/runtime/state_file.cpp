#include "runtime/state_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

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

/// Replaces the file at `path` by `content` through a new file in the same directory
/// renamed over it, so a poller sees the old or the new content and never a part.
void replace_file(const std::string& path, std::string_view content) {
    const std::filesystem::path target(path);
    std::filesystem::path directory = target.parent_path();
    if (directory.empty())
        directory = ".";
    // A hidden name, so that nothing looking for state files picks up a half-written one.
    // Built by appending: g++ 12 at -O3 reports prepending a literal to a temporary string
    // as an overlapping copy (a false -Wrestrict).
    std::string name = ".";
    name.append(target.filename().string()).append(".XXXXXX");
    std::string temporary = (directory / name).string();

    Fd file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!file.open())
        throw Failure("cannot write state file " + path + ": " + errno_text(errno));
    const auto fail = [&](const char* step) {
        const int error = errno;
        file.reset();
        ::unlink(temporary.c_str());
        throw Failure("cannot write state file " + path + ": " + step + ": " + errno_text(error));
    };
    // mkostemp creates the file private (0600); the platform that polls it needs the
    // mode an ordinary file gets.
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
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        fail("rename");
}

}  // namespace

IniDocument parse_ini(std::string_view text) {
    IniDocument document;
    // The option that continuation lines extend, its lines so far, and its indentation.
    std::vector<std::string>* value_parts = nullptr;
    std::size_t indent = 0;
    std::vector<std::vector<std::string>> parts_of_section;  // parallel to current options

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
            for (const auto& section : document)
                if (section.name == name)
                    throw Failure(line_failure(number, "section [" + name + "] occurs twice"));
            finish_section();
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
        auto& options = document.back().options;
        for (const auto& existing : options)
            if (existing.first == option)
                throw Failure(line_failure(
                    number, "option " + option + " occurs twice in [" + document.back().name + "]"));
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
    const std::string old_content = read_file(path, "state file").value_or("");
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
        const std::string name = lower(given_name);
        std::string text = ini_text(value);
        auto found = target->options.begin();
        while (found != target->options.end() && found->first != name)
            ++found;
        if (found != target->options.end())
            found->second = std::move(text);
        else
            target->options.emplace_back(name, std::move(text));
    }
    replace_file(path, format_ini(document));
}

void make_directories(const std::string& path) {
    if (path.empty())
        throw Failure("cannot create a directory with an empty name");
    std::filesystem::path prefix;
    for (const auto& component : std::filesystem::path(path)) {
        prefix /= component;
        if (component.empty())
            continue;  // the empty last piece of "a/b/"
        struct stat status {};
        if (::stat(prefix.c_str(), &status) == 0) {
            if (!S_ISDIR(status.st_mode))
                throw Failure("cannot create directory " + path + ": " + prefix.string() +
                              " is not a directory");
            continue;
        }
        if (::mkdir(prefix.c_str(), 0755) == 0)
            continue;
        const int error = errno;
        // Another process may have created it between our look and our mkdir.
        if (error == EEXIST && ::stat(prefix.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            continue;
        throw Failure("cannot create directory " + path + ": " + prefix.string() + ": " + errno_text(error));
    }
}

}  // namespace kestrun
