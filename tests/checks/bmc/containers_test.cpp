#include <gtest/gtest.h>

#include <string>

#include "checks/bmc/containers.h"
#include "runtime/failure.h"

namespace kestrun {
namespace {

TEST(DockerListing, TemplatePrintsOneJsonObjectPerContainer) {
    EXPECT_EQ(DOCKER_PS_COMMAND,
              "docker ps --format "
              "'{\"Names\": \"{{.Names}}\", \"Image\": \"{{.Image}}\", \"Status\": \"{{.Status}}\"}'");
}

TEST(ParseContainers, BuildsOneInfoPerLineInListingOrder) {
    const Record containers = parse_containers(
        R"j({"Names": "mariadb", "Image": "mariadb:10.6", "Status": "Up 3 days"})j"
        "\n"
        R"j({"Names": "web", "Image": "registry:5000/web:2.4", "Status": "Up 3 days (healthy)"})j");
    EXPECT_EQ(containers.dump(),
              R"j([{"name":"mariadb","version":"10.6","uptime":"3 days","status":"Up"},)j"
              R"j({"name":"web","version":"2.4","uptime":"3 days (healthy)","status":"Up"}])j");
}

TEST(ParseContainers, SplitsStatusAndImage) {
    struct Case {
        const char* why;
        std::string line;
        const char* expected;
    } const cases[] = {
        {"one-word status is both status and uptime",
         R"j({"Names": "db", "Image": "db:1", "Status": "Created"})j",
         R"j({"name":"db","version":"1","uptime":"Created","status":"Created"})j"},
        {"status split at the first run of blanks",
         R"j({"Names": "web", "Image": "web:2", "Status": "Restarting (1)   5 seconds ago "})j",
         R"j({"name":"web","version":"2","uptime":"(1)   5 seconds ago","status":"Restarting"})j"},
        {"image without a colon is the version",
         R"j({"Names": "web", "Image": "nginx", "Status": "Up 1 hour"})j",
         R"j({"name":"web","version":"nginx","uptime":"1 hour","status":"Up"})j"},
        {"absent name and image are empty", R"j({"Status": "Up 1 hour"})j",
         R"j({"name":"","version":"","uptime":"1 hour","status":"Up"})j"},
        {"non-ASCII name is kept", R"j({"Names": "caf\u00e9", "Image": "c:1", "Status": "Up 2 s"})j",
         "{\"name\":\"caf\xc3\xa9\",\"version\":\"1\",\"uptime\":\"2 s\",\"status\":\"Up\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Record containers = parse_containers(c.line);
        ASSERT_EQ(containers.size(), 1u);
        EXPECT_EQ(containers[0].dump(), c.expected);
    }
}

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
    };
    for (const char* listing : cases) {
        SCOPED_TRACE(listing);
        EXPECT_THROW(parse_containers(listing), Failure);
    }
}

}  // namespace
}  // namespace kestrun
