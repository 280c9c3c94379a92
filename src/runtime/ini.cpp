/*
 * Reads INI text into sections of options and writes such a document back as text. The parser
 * walks the lines once and collects each option's value as a list of lines, joined into the
 * document only when its section ends, at the next header or at the end of the text. Input it
 * cannot read stops it with a Failure that names the line, counted from 1.
 */
#include "runtime/ini.h"

#include <unordered_set>

#include "runtime/failure.h"
#include "runtime/text.h"

namespace kestrun {
namespace {

constexpr std::string_view kBlanks = " \t\r\v\f";

std::string line_failure(std::size_t number, std::string_view what) {
    return "line " + std::to_string(number) + ": " + std::string(what);
}

/// A header is "[" name "]" where the name runs to the last "]" of the line; whatever
/// follows that "]" is ignored, as other INI readers do.
bool read_header(std::string_view line, std::string& name) {
    // The shortest header is "[a]". An empty name, as in "[]x", is refused, while "[a]b] c" gives
    // the name "a]b".
    if (line.size() < 3 || line.front() != '[')
        return false;
    const std::size_t close = line.rfind(']');
    if (close == std::string_view::npos || close < 2)
        return false;
    name = std::string(line.substr(1, close - 1));
    return true;
}

}  // namespace

std::string ini_option_name(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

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
            // Blank lines at the end of a value do not belong to it: the parts "a", "", "b", ""
            // become two texts with one empty line between them.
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
        // Only a whole line is a comment: "a = b # c" keeps "b # c" as its value. Inside a
        // multi-line value a comment line does not end the value.
        if (content.front() == '#' || content.front() == ';')
            continue;

        const std::size_t line_indent = line.find_first_not_of(kBlanks);
        // Tested before headers and names, so a deeper "[x]" or "b = c" under an option is value
        // text. Continuations leave the indentation to compare with unchanged.
        if (value_parts != nullptr && line_indent > indent) {
            value_parts->emplace_back(content);
            continue;
        }
        indent = line_indent;

        std::string name;
        if (read_header(content, name)) {
            if (!section_names.insert(name).second)
                throw Failure(line_failure(number, "section [" + name + "] occurs twice"));
            // Must come before the new section is added, because it fills the options of the
            // document's last section.
            finish_section();
            option_names.clear();
            document.push_back(IniSection{name, {}});
            // The lists it pointed into are gone, and an indented first option must not be taken
            // for a continuation.
            value_parts = nullptr;
            continue;
        }
        if (document.empty())
            throw Failure(line_failure(number, "text before the first section header"));

        // The first separator wins: "a:b=c" is the option "a" with the value "b=c".
        const std::size_t split_at = content.find_first_of("=:");
        const std::string option =
            split_at == std::string_view::npos ? "" : ini_option_name(trim(content.substr(0, split_at)));
        if (option.empty())
            throw Failure(line_failure(number, "neither a section header nor an option"));
        if (!option_names.insert(option).second)
            throw Failure(
                line_failure(number, "option " + option + " occurs twice in [" + document.back().name + "]"));
        auto& options = document.back().options;
        options.emplace_back(option, std::string());
        parts_of_section.push_back({std::string(trim(content.substr(split_at + 1)))});
        // Taken anew after each push_back, which may move the lists.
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
                // The tab makes the next line deeper than its option, so parse_ini reads it as a
                // continuation.
                if (c == '\n')
                    out += '\t';
            }
            out += '\n';
        }
        out += '\n';
    }
    return out;
}

}  // namespace kestrun
