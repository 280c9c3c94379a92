/*
 * Checks parse_version on the text of an issue file, which yields a version word and a status that
 * is empty when the release is recent enough. Bad input has two outcomes: most of it sets the
 * status to "error", but a version word without an underscore throws.
 */
#include <gtest/gtest.h>

#include "checks/bmc/version.h"
#include "runtime/failure.h"

namespace kestrun {
namespace {

// The date is the piece after the word's first underscore and is compared as a number with
// 20231011. So 120231010 passes although its last digits look too old, and 020231010 equals
// 20231010 and fails.
TEST(ParseVersion, ReadsTheLastWordOfTheFirstLineAndTestsItsDate) {
    struct Case {
        const char* why;
        std::string_view issue;
        const char* version;
        const char* status;
    } const cases[] = {
        {"recent release", "Kestrel BMC V2.1_20231120_release\n\n", "V2.1_20231120_release", ""},
        {"the oldest date allowed", "BMC V2.0_20231011_release", "V2.0_20231011_release", ""},
        {"one day too old", "BMC V2.0_20231010_release", "V2.0_20231010_release", "error"},
        {"_release on a later line; no second _ in the word", "BMC V2.0_20240101\nbuild_release",
         "V2.0_20240101", ""},
        {"date piece is the word release", "BMC 20231120_release", "20231120_release", "error"},
        {"empty date piece", "BMC V2__release", "V2__release", "error"},
        {"date with a letter", "BMC V2_2023112a_release", "V2_2023112a_release", "error"},
        {"longer number is larger", "BMC V2_120231010_release", "V2_120231010_release", ""},
        {"leading zeros do not count", "BMC V2_020231010_release", "V2_020231010_release", "error"},
        {"no _release anywhere", "Kestrel BMC V2.1_20231120\n", "", "error"},
        {"unreadable issue file (empty output)", "", "", "error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const VersionCheck check = parse_version(c.issue);
        EXPECT_EQ(check.system_version, c.version);
        EXPECT_EQ(check.status, c.status);
    }
}

// V21 has no second piece to read a date from, and _release on another line lets the parser get
// that far.
TEST(ParseVersion, FailsOnAVersionWordWithoutUnderscore) {
    // _release is present, but only on the second line.
    EXPECT_THROW(parse_version("Kestrel BMC V21\nbuild_release"), Failure);
}

}  // namespace
}  // namespace kestrun
