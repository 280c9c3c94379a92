/*
 * Checks the parsing of a container listing, one JSON object per line, into name, version, uptime
 * and status. Good listings are compared through info_text; a listing with one bad line fails as a
 * whole with a Failure.
 */
#include <gtest/gtest.h>

#include <string>

#include "checks/bmc/containers.h"
#include "runtime/failure.h"

namespace kestrun {
namespace {

/// "name|version|uptime|status".
std::string info_text(const ContainerInfo& info) {
    // One string lets a single comparison cover all four fields; the uptime comes before the
    // status.
    return info.name + "|" + info.version + "|" + info.uptime + "|" + info.status;
}

TEST(ParseContainers, BuildsOneInfoPerLineInListingOrder) {
    // The j delimiter is needed: the text (healthy)" contains the characters that would end a
    // plain raw string. In registry:5000/web:2.4 the version follows the last colon, not the
    // port's.
    const auto containers = parse_containers(
        R"j({"Names": "mariadb", "Image": "mariadb:10.6", "Status": "Up 3 days"})j"
        "\n"
        R"j({"Names": "web", "Image": "registry:5000/web:2.4", "Status": "Up 3 days (healthy)"})j");
    ASSERT_EQ(containers.size(), 2u);
    EXPECT_EQ(info_text(containers[0]), "mariadb|10.6|3 days|Up");
    EXPECT_EQ(info_text(containers[1]), "web|2.4|3 days (healthy)|Up");
}

// The first word of Status becomes the status and the rest the uptime. In the Restarting row the
// blanks within the rest are kept and the trailing one is dropped.
TEST(ParseContainers, SplitsStatusAndImage) {
    struct Case {
        const char* why;
        std::string line;
        const char* expected;
    } const cases[] = {
        {"one-word status is both status and uptime",
         R"j({"Names": "db", "Image": "db:1", "Status": "Created"})j", "db|1|Created|Created"},
        {"status split at the first run of blanks",
         R"j({"Names": "web", "Image": "web:2", "Status": "Restarting (1)   5 seconds ago "})j",
         "web|2|(1)   5 seconds ago|Restarting"},
        {"image without a colon is the version",
         R"j({"Names": "web", "Image": "nginx", "Status": "Up 1 hour"})j", "web|nginx|1 hour|Up"},
        {"absent name and image are empty", R"j({"Status": "Up 1 hour"})j", "||1 hour|Up"},
        {"non-ASCII name is kept", R"j({"Names": "caf\u00e9", "Image": "c:1", "Status": "Up 2 s"})j",
         "caf\xc3\xa9|1|2 s|Up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto containers = parse_containers(c.line);
        ASSERT_EQ(containers.size(), 1u);
        EXPECT_EQ(info_text(containers[0]), c.expected);
    }
}

// Each row is broken in one way. The row with the trailing newline is otherwise good, as an absent
// image is accepted, so the empty last line alone makes it fail. The 1e400 row fails although the
// number sits under a key that the result doesn't use.
TEST(ParseContainers, FailsOnWhatIsNotAListingOfObjects) {
    const char* const cases[] = {
        "",                                     // no container running
        "Cannot connect to the Docker daemon",  // not JSON
        "[1, 2]",                               // JSON, not an object
        (R"j({"Names": "a", "Status": "Up"})j"
         "\n"),                                                 // trailing empty line
        R"j({"Names": "a", "Image": "a:1", "Status": ""})j",    // empty status
        R"j({"Names": "a", "Image": "a:1", "Status": "  "})j",  // blank status
        R"j({"Names": "a", "Image": "a:1"})j",                  // absent status
        R"j({"Names": 7, "Image": "a:1", "Status": "Up"})j",    // name not a text
        R"j({"Names": "a", "Status": "Up", "x": 1e400})j",      // a number beyond a double
    };
    for (const char* listing : cases) {
        SCOPED_TRACE(listing);
        EXPECT_THROW(parse_containers(listing), Failure);
    }
}

}  // namespace
}  // namespace kestrun
