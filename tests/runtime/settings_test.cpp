/*
 * Checks how settings text becomes a Settings object and which files may supply it. The first
 * tests hand strings to parse_settings for defaults, overrides, time limits and refusals. The
 * later ones write a kestrun.conf into a temporary directory and read it with load_settings, which
 * also looks at the file's type, owner, mode and size. A refusal arrives as a Failure, and its
 * text is checked for the path and against leaking a password.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "runtime/failure.h"
#include "runtime/settings.h"
#include "support/debug_on.h"
#include "support/temp_dir.h"

namespace kestrun {
namespace {

TEST(Settings, DefaultsAndOverrides) {
    const Settings defaults = parse_settings("");
    EXPECT_EQ(defaults.switch_password, "wemblonk");
    EXPECT_EQ(defaults.db_password, "kelp");
    EXPECT_FALSE(defaults.ping_host.empty());

    // Key names match in either case, both '=' and ':' separate key from value, and '%' and '$'
    // are plain characters: nothing is interpolated. A key that isn't given keeps its default, as
    // switch_password does here.
    const Settings s =
        parse_settings("# site settings\n[kestrun]\nping_host = ping.example\nDB_PASSWORD: p%w$d\n");
    EXPECT_EQ(s.ping_host, "ping.example");
    EXPECT_EQ(s.db_password, "p%w$d");
    EXPECT_EQ(s.switch_password, "wemblonk");
    // The bytes c3 a9 are one valid UTF-8 character, so they pass; the refusal test has the same
    // word in Latin-1, which doesn't.
    EXPECT_EQ(parse_settings("[kestrun]\nswitch_password = caf\xc3\xa9\n").switch_password, "caf\xc3\xa9");
}

TEST(Settings, TimeLimits) {
    const Settings defaults = parse_settings("");
    EXPECT_EQ(defaults.command_timeout, 30);
    EXPECT_EQ(defaults.inspect_timeout, 120);
    EXPECT_EQ(defaults.sweep_timeout, 600);
    // 0 and 86400 are the two ends of the accepted range; the refusal test takes the values just
    // outside, -1 and 86401.
    const Settings s =
        parse_settings("[kestrun]\ncommand_timeout = 0\ninspect_timeout = 86400\nsweep_timeout = 0\n");
    EXPECT_EQ(s.command_timeout, 0);  // no limit
    EXPECT_EQ(s.inspect_timeout, 86400);
    EXPECT_EQ(s.sweep_timeout, 0);
    // Leading zeros are no error: 007 gives 7.
    EXPECT_EQ(parse_settings("[kestrun]\ncommand_timeout = 007\n").command_timeout, 7);
}

TEST(Settings, RefusesWhatItCannotUse) {
    // A host that starts with '-' could be taken for an option by the command that receives it.
    // The last number is beyond the 64-bit range (about 1.8e19), so it has to be refused rather
    // than wrap round into an accepted value.
    const char* bad[] = {
        "ping_host = x\n",                    // no section
        "[other]\nping_host = x\n",           // unknown section
        "[kestrun]\nping_hots = x\n",         // unknown key
        "[kestrun]\nping_host = a;reboot\n",  // not a host name: would reach the shell
        "[kestrun]\nping_host = -f\n",
        "[kestrun]\nping_host =\n",
        "[kestrun]\ndb_password = a\ndb_password = b\n",
        "[kestrun]\ndb_password =\n",  // an empty password
        "[kestrun]\nswitch_password = \n",
        "[kestrun]\nswitch_password = a\n  b\n",  // a line break would end the answer
        "[kestrun]\ndb_password = a\x1b[2Jb\n",   // an escape sequence
        "[kestrun]\ndb_password = a\x7f\n",
        "[kestrun]\ndb_password = caf\xe9\n",            // Latin-1, not UTF-8
        "[kestrun]\nswitch_password = a\xc3\n",          // a character cut short
        "[kestrun]\nswitch_password = \xed\xa0\x80x\n",  // a surrogate
        "[kestrun]\ncommand_timeout = 86401\n",          // beyond one day
        "[kestrun]\ncommand_timeout = -1\n",
        "[kestrun]\ninspect_timeout = 1.5\n",  // whole seconds only
        "[kestrun]\ninspect_timeout = 1e3\n",
        "[kestrun]\ninspect_timeout = +5\n",
        "[kestrun]\ninspect_timeout =\n",
        "[kestrun]\nsweep_timeout = 86401\n",
        "[kestrun]\ncommand_timeout = 99999999999999999999\n",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(parse_settings(text), Failure);
    }
}

TEST(Settings, FileMissingGivesDefaultsAndBadFileFailsWithoutSecrets) {
    testing::TempDir dir;
    // An absent file is no failure and gives the defaults, unlike a file that exists but can't be
    // used.
    EXPECT_EQ(load_settings(dir / "absent.conf").db_password, "kelp");

    const std::string path = dir / "kestrun.conf";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is loaded. The broken line comes after the password, so the parser has
    // already passed the secret when it fails.
    std::ofstream(path) << "[kestrun]\ndb_password = s3cret\nthis line is broken\n";
    try {
        load_settings(path);
        // Without this, a load that throws nothing would skip the checks in the handler and pass.
        ADD_FAILURE() << "accepted";
    } catch (const Failure& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find(path), std::string::npos);
        EXPECT_EQ(text.find("s3cret"), std::string::npos);
    }
    EXPECT_THROW(load_settings(dir.path().string()), Failure);  // a directory cannot be read
}

// The settings file holds passwords and decides what the tool pings: a file another user
// owns or may change, or one that is no plain small file, is refused.
TEST(Settings, FileMustBeRootsOwnPlainFile) {
    const std::string good = "[kestrun]\ndb_password = s3cret\n";
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
        const char* failure;  ///< the end of the failure text; empty: loads
    } const cases[] = {
        {"mode 0600", [&](const std::string& p) { std::ofstream(p) << good; }, ""},
        {"writable by the group",
         [&](const std::string& p) {
             // The file is created under the umask 077 set in the loop; chmod ignores the umask,
             // so the group's write bit really is set.
             std::ofstream(p) << good;
             ::chmod(p.c_str(), 0620);
         },
         ": group or others may write it"},
        {"writable by all",
         [&](const std::string& p) {
             std::ofstream(p) << good;
             ::chmod(p.c_str(), 0666);
         },
         ": group or others may write it"},
        {"another user's",
         [&](const std::string& p) {
             std::ofstream(p) << good;
             if (::chown(p.c_str(), 65534, 65534) != 0)
                 GTEST_SKIP() << "needs root";
         },
         ": owned by another user (uid 65534)"},
        {"a FIFO", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, ": not a regular file"},
        {"over 1 MB",
         [](const std::string& p) {
             // The filler is one long comment line, so size is the only thing wrong: 10 bytes of
             // header, 1048576 semicolons and a line break make 1048587 bytes.
             std::ofstream(p) << "[kestrun]\n" << std::string(1024 * 1024, ';') << "\n";
         },
         ": larger than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const std::string path = dir / "kestrun.conf";
        // A stream creates files with 0666 less the umask, so 077 gives 0600 and a case differs
        // from a good file only by what make changes.
        const mode_t mask = ::umask(077);
        c.make(path);
        ::umask(mask);
        // Stays empty when the load succeeds, which is how the check below tells the two outcomes
        // apart.
        std::string failure;
        try {
            EXPECT_EQ(load_settings(path).db_password, "s3cret");
        } catch (const Failure& e) {
            failure = e.what();
        }
        if (std::string_view(c.failure).empty()) {
            EXPECT_EQ(failure, "");
        } else {
            // The first slash in the text has to be where path begins, so no other path is named
            // ahead of it.
            EXPECT_EQ(failure.find(path), failure.find_first_of('/')) << failure;
            EXPECT_TRUE(failure.ends_with(c.failure)) << failure;
        }
    }
}

TEST(Settings, FileOthersMayReadLoadsWithAWarning) {
    testing::TempDir dir;
    const std::string path = dir / "kestrun.conf";
    std::ofstream(path) << "[kestrun]\ndb_password = s3cret\n";
    // Read bits for others bring a warning only; the write bits in the test above bring a refusal.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    testing::DebugOn debug;
    ::testing::internal::CaptureStdout();
    // The capture surrounds this call alone, and the comparison below is exact, so any further
    // output from loading would fail the test.
    const Settings loaded = load_settings(path);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(loaded.db_password, "s3cret");
    EXPECT_EQ(printed, "settings file " + path + " may be read by group or others; keep it mode 0600\n");
}

}  // namespace
}  // namespace kestrun
