// The INI document of the task state file: reading and writing without interpolation.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrun {

/// One section of an INI document, options in file order.
struct IniSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> options;  ///< lower-case names

    friend bool operator==(const IniSection&, const IniSection&) = default;
};

/// A whole INI document, sections in file order.
using IniDocument = std::vector<IniSection>;

/// Reads INI text: comments (# or ;) dropped, "=" or ":" between name and value, blanks
/// around names and values ignored, deeper-indented lines continue a value. Throws
/// Failure (with the line number) on text before the first header, an unreadable line,
/// or a section or option that occurs twice.
IniDocument parse_ini(std::string_view text);

/// Writes the document in the state file's format ("name = value", continuation lines
/// indented by a tab, an empty line after every section).
std::string format_ini(const IniDocument& document);

/// An option's name as the INI files hold it: ASCII letters lower-cased.
std::string ini_option_name(std::string_view name);

}  // namespace kestrun
