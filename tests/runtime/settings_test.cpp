#include <gtest/gtest.h>

#include <fstream>

#include "runtime/failure.h"
#include "runtime/settings.h"
#include "support/temp_dir.h"

namespace kestrun {
namespace {

TEST(Settings, DefaultsAndOverrides) {
    const Settings defaults = parse_settings("");
    EXPECT_EQ(defaults.switch_password, "wemblonk");
    EXPECT_EQ(defaults.db_password, "kelp");
    EXPECT_FALSE(defaults.ping_host.empty());

    const Settings s =
        parse_settings("# site settings\n[kestrun]\nping_host = ping.example\nDB_PASSWORD: p%w$d\n");
    EXPECT_EQ(s.ping_host, "ping.example");
    EXPECT_EQ(s.db_password, "p%w$d");
    EXPECT_EQ(s.switch_password, "wemblonk");
}

TEST(Settings, RefusesWhatItCannotUse) {
    const char* bad[] = {
        "ping_host = x\n",                    // no section
        "[other]\nping_host = x\n",           // unknown section
        "[kestrun]\nping_hots = x\n",         // unknown key
        "[kestrun]\nping_host = a;reboot\n",  // not a host name: would reach the shell
        "[kestrun]\nping_host = -f\n",
        "[kestrun]\nping_host =\n",
        "[kestrun]\ndb_password = a\ndb_password = b\n",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(parse_settings(text), Failure);
    }
}

TEST(Settings, FileMissingGivesDefaultsAndBadFileFailsWithoutSecrets) {
    testing::TempDir dir;
    EXPECT_EQ(load_settings(dir / "absent.conf").db_password, "kelp");

    const std::string path = dir / "kestrun.conf";
    std::ofstream(path) << "[kestrun]\ndb_password = s3cret\nthis line is broken\n";
    try {
        load_settings(path);
        ADD_FAILURE() << "accepted";
    } catch (const Failure& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find(path), std::string::npos);
        EXPECT_EQ(text.find("s3cret"), std::string::npos);
    }
    EXPECT_THROW(load_settings(dir.path().string()), Failure);  // a directory cannot be read
}

}  // namespace
}  // namespace kestrun
