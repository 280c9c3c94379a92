#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "findings/codes.h"
#include "runtime/text.h"

namespace kestrun {
namespace {

// The runbook's table of result codes, in the README and in the manual page, says what
// RESULT_CODES says: the level the reports give, the meaning, the handling they suggest.

std::vector<std::string> file_lines(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

/// The lines after the first that equals `heading`, up to the next that starts with
/// one of `ends`.
std::vector<std::string> section(const std::vector<std::string>& lines, const std::string& heading,
                                 const std::vector<std::string>& ends) {
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& line : lines) {
        if (in) {
            for (const std::string& end : ends)
                if (line.starts_with(end))
                    return out;
            out.push_back(line);
        } else {
            in = line == heading;
        }
    }
    EXPECT_TRUE(in) << "no " << heading;
    return out;
}

std::string level_of(const ResultCode& row) {
    const std::string_view level = error_level(row.code);
    return level.empty() ? "-" : std::string(level);
}

std::string handling_text(const ResultCode& row) {
    if (row.handling.empty())
        return "-";
    std::string text(row.handling);
    if (!row.other_handling.empty())
        text += "; " + std::string(row.other_handling);
    return text;
}

TEST(Runbook, TheReadmesResultCodesAreTheReportsTable) {
    std::vector<std::string> want;
    for (const ResultCode& row : RESULT_CODES)
        want.push_back("| " + std::string(row.code) + " | " + level_of(row) + " | " +
                       std::string(row.meaning) + " | " + handling_text(row) + " |");
    std::vector<std::string> got;
    for (const std::string& line :
         section(file_lines(KESTRUN_SOURCE_DIR "/README.md"), "### Result codes", {"#"}))
        if (std::regex_search(line, std::regex("^\\| [0-9]{6} \\|")))
            got.push_back(line);
    EXPECT_EQ(got, want) << "the rows:\n" << join(want, "\n");
}

TEST(Runbook, TheManualPagesResultCodesAreTheReportsTable) {
    std::vector<std::string> want;
    for (const ResultCode& row : RESULT_CODES) {
        want.push_back(".TP");
        want.push_back(".B " + std::string(row.code));
        const std::string_view level = error_level(row.code);
        want.push_back((level.empty() ? "No level" : "Level " + std::string(level)) + ". " +
                       std::string(row.meaning) +
                       " Handling: " + (row.handling.empty() ? "none" : handling_text(row)) + ".");
    }
    std::vector<std::string> got = section(file_lines(KESTRUN_SOURCE_DIR "/doc/kestrun.1"),
                                           ".SS \"Result codes\"", {".SS", ".SH", ".PP"});
    while (!got.empty() && !got.front().starts_with(".TP"))
        got.erase(got.begin());  // the words before the list
    EXPECT_EQ(got, want) << "the entries:\n" << join(want, "\n");
}

TEST(Runbook, EveryAlertLinksItsEntry) {
    // Each alert of the rules, in their order, with the anchor its runbook_url names
    // (empty for none), against the entries of the README's runbook.
    std::vector<std::string> got;
    const std::regex alert("^ *- alert: (\\w+)$");
    const std::regex link("^ *runbook_url: \"file:///usr/local/share/doc/kestrun/README.md#(\\w+)\"$");
    for (const std::string& line : file_lines(KESTRUN_SOURCE_DIR "/packaging/prometheus/kestrun.rules.yml")) {
        std::smatch match;
        if (std::regex_match(line, match, alert))
            got.push_back(match[1].str() + " #");
        else if (std::regex_match(line, match, link) && !got.empty())
            got.back() += match[1].str();
    }
    std::vector<std::string> want;
    for (const std::string& line :
         section(file_lines(KESTRUN_SOURCE_DIR "/README.md"), "### Alerts", {"## ", "### "}))
        if (line.starts_with("#### ")) {
            std::string name = line.substr(5);
            std::string anchor;  // GitHub's anchor of the heading
            for (const char c : name)
                anchor += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            want.push_back(name + " #" + anchor);
        }
    EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace kestrun
