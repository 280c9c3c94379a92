/*
 * Reads the BMC's issue text and judges the release date inside its version word. parse_version
 * picks the word and cuts out the date, and release_date_ok compares it with MIN_RELEASE_DATE. A
 * date that is too old or malformed gives the status "error", but a version word without the
 * expected shape throws.
 */
#include "checks/bmc/version.h"

#include <string>

#include "runtime/exec.h"
#include "runtime/failure.h"
#include "runtime/text.h"

namespace kestrun {

bool release_date_ok(std::string_view date) {
    if (!all_digits(date))
        return false;
    // Compare as numbers of any length: drop leading zeros, then longer is larger and
    // equal lengths compare digit by digit.
    const auto first = date.find_first_not_of('0');
    const std::string_view digits = first == std::string_view::npos ? "" : date.substr(first);
    // "020231012" is stripped to "20231012" and passes, while the seven digits "9999999" fail on
    // length alone. A date of only zeros becomes empty and fails too.
    if (digits.size() != MIN_RELEASE_DATE.size())
        return digits.size() > MIN_RELEASE_DATE.size();
    return digits >= MIN_RELEASE_DATE;
}

VersionCheck parse_version(std::string_view issue_text) {
    std::string version;
    bool passed = false;
    if (contains(issue_text, "_release")) {
        const auto words = split_words(issue_text.substr(0, issue_text.find('\n')));
        if (words.empty())
            throw Failure("the first line of /etc/issue holds no version word");
        const std::string_view word = words.back();
        version = word;
        const auto first = word.find('_');
        if (first == std::string_view::npos)
            throw Failure("version word '" + version + "' holds no '_'");
        // For "v1_20231101_release" the date is "20231101", the part between the first two
        // underscores. Without a second underscore the whole rest is tested.
        const auto rest = word.substr(first + 1);
        passed = release_date_ok(trim(rest.substr(0, rest.find('_'))));
    }
    return {passed ? "" : "error", version};
}

VersionCheck chk_version() {
    return parse_version(output_unless_stopped(exec_cmd(ISSUE_COMMAND), ISSUE_COMMAND));
}

}  // namespace kestrun
