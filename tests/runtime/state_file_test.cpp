/*
 * Checks the INI state files: set_config merges options into one section and rewrites the file,
 * state_file_path prepares the directory, and FileLock is tried without waiting. Many tests
 * compare the exact bytes and then the directory listing, where .kestrun.lock is expected beside
 * the state file. Others plant links, FIFOs or another user's directories and expect an exact
 * failure text with nothing written through them. Threads try racing creators and writers, and a
 * Python script reads a file back as an independent check of the format.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/failure.h"
#include "runtime/files.h"
#include "runtime/ini.h"
#include "runtime/json_writer.h"
#include "runtime/state_file.h"
#include "support/failure_text.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace kestrun {
namespace {

using testing::entries;
using testing::failure_text;
using testing::read_file;
using testing::TempDir;

// Writes directly, without set_config's rules, so a test can start from contents that set_config
// would refuse or never produce. The stream closes at the end of the statement, so the file is
// complete on return.
void write_file(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

TEST(SetConfig, EachWriteRewritesTheFileInPlace) {
    TempDir dir;
    const std::string path = dir / "inspect_3_2_abc";
    // The steps build on one another: content is the whole file after that step, so no step can be
    // moved or dropped alone. A known option is replaced where it stands, a new one goes to the
    // end of its section, and a new section to the end of the file. In the last step total becomes
    // -1 in the first place while new lands after step. Names are written in lower case (CODE as
    // code), and a line break inside a value is followed by a tab so that it reads as a
    // continuation.
    struct Step {
        const char* section;
        IniOptions options;
        const char* content;
    } const steps[] = {
        {"process", {{"total", std::int64_t{6}}}, "[process]\ntotal = 6\n\n"},
        {"process", {{"step", std::int64_t{1}}}, "[process]\ntotal = 6\nstep = 1\n\n"},
        {"process", {{"step", std::int64_t{2}}}, "[process]\ntotal = 6\nstep = 2\n\n"},
        {"302000",
         {{"CODE", std::string("302000")}, {"fixed", false}, {"message", std::string("a\nb")}},
         "[process]\ntotal = 6\nstep = 2\n\n[302000]\ncode = 302000\nfixed = False\n"
         "message = a\n\tb\n\n"},
        {"process",
         {{"total", std::int64_t{-1}}, {"new", true}},
         "[process]\ntotal = -1\nstep = 2\nnew = True\n\n[302000]\ncode = 302000\n"
         "fixed = False\nmessage = a\n\tb\n\n"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.content);
        set_config(step.section, step.options, path);
        EXPECT_EQ(read_file(path), step.content);
        // A prepared file left behind by the write would show up as a third entry.
        EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{".kestrun.lock", "inspect_3_2_abc"}));
    }
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST(SetConfig, RewritesAFileOfOtherWritersByTheRules) {
    TempDir dir;
    const std::string path = dir / "state";
    // A rewrite brings the whole file into one form, not just the section being set: "Total: 6"
    // becomes "total = 6", "x=1" gets its spaces, the indented line gets a tab, and the comment is
    // dropped. The section name Other keeps its case.
    write_file(path, "; made by hand\n[process]\nTotal: 6\nnote = 50% done\n  in $PWD\n[Other]\nx=1\n");
    set_config("process", {{"step", std::int64_t{3}}}, path);
    EXPECT_EQ(read_file(path),
              "[process]\ntotal = 6\nnote = 50% done\n\tin $PWD\nstep = 3\n\n[Other]\nx = 1\n\n");
}

TEST(SetConfig, LeavesAnUnreadableFileUntouched) {
    const char* const contents[] = {
        "total = 6\n[process]\nstep = 1\n",  // lost its first header line
        "[process]\nstep = 1\n[process]\n",  // duplicate section
        "[process]\nstep = 1\nSTEP = 2\n",   // duplicate option
    };
    for (const char* content : contents) {
        SCOPED_TRACE(content);
        TempDir dir;
        const std::string path = dir / "state";
        write_file(path, content);
        const std::string failure = failure_text([&] {
            set_config("process", {{"step", std::int64_t{2}}}, path);
        });
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // check; which line is named stays open.
        EXPECT_EQ(failure.rfind("cannot read state file " + path + ": line ", 0), 0u) << failure;
        EXPECT_EQ(read_file(path), content);
        // The lock is there although nothing was written, so it is created before the contents are
        // judged.
        EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{".kestrun.lock", "state"}));
    }
}

TEST(SetConfig, FailsWhereItCannotReadOrWrite) {
    TempDir dir;
    write_file(dir / "plain", "x");
    std::filesystem::create_directory(dir / "a_directory");
    // An unusable folder is reported as a failure to write, while a path that is itself a
    // directory is reported as a failure to read the existing state.
    struct Case {
        std::string path;
        std::string failure;
    } const cases[] = {
        {dir / "missing/state", "cannot write state file " + (dir / "missing/state") +
                                    ": cannot use directory " + (dir / "missing") + ": " + (dir / "missing") +
                                    " cannot be opened: No such file or directory"},
        {dir / "plain/state", "cannot write state file " + (dir / "plain/state") + ": cannot use directory " +
                                  (dir / "plain") + ": " + (dir / "plain") + " is not a directory"},
        {dir / "a_directory", "cannot read state file " + (dir / "a_directory") + ": not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(failure_text([&] {
                      set_config("process", {{"total", std::int64_t{2}}}, c.path);
                  }),
                  c.failure);
    }
    // The lock comes from the last case, the only one whose folder is dir itself; the other two
    // fail on their folder, missing or plain.
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{".kestrun.lock", "a_directory", "plain"}));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "a_directory"));
}

TEST(SetConfig, RefusesASectionNameThatWouldForgeHeaders) {
    TempDir dir;
    const std::string path = dir / "state";
    set_config("302000", {{"fixed", false}}, path);
    const std::string before = read_file(path);
    // Written as it stands, the first name would put "[x]" on a line of its own, which a reader
    // takes for another section. A carriage return and an empty name are refused as well.
    for (const char* name : {"302000\n[x]", "30\r2", ""}) {
        SCOPED_TRACE(name);
        EXPECT_NE(failure_text([&] { set_config(name, {{"code", std::string("1")}}, path); }), "no failure");
    }
    EXPECT_EQ(read_file(path), before);
}

// What the platform runs: a standard INI reader without interpolation (Python's
// RawConfigParser, strict) must read back the same sections, options and values, and the
// message as JSON.
TEST(SetConfig, AStandardIniReaderReadsItBack) {
    TempDir dir;
    const std::string path = dir / "state";
    Record message;
    message["bmcinfo"] = "caf\xc3\xa9 100% $HOME";
    message["cardinfo"] = "line\nbreak \xf0\x9f\x98\x80";
    // The reader script opens the file as ASCII and would fail on any other byte, so the accented
    // letter and the emoji have to arrive as JSON escapes.
    const std::string json = to_json(message, JsonText::ascii);
    set_config("process", {{"total", std::int64_t{6}}, {"step", std::int64_t{6}}}, path);
    set_config("chk_card", {{"code", std::string("305001")}, {"message", json}}, path);
    set_config("302000", {{"Fixed", true}, {"message", std::string("two\nlines %(x)s")}}, path);

    write_file(dir / "reader.py",
               "import configparser, json, sys\n"
               "p = configparser.RawConfigParser()\n"
               "with open(sys.argv[1], encoding='ascii') as f:\n"
               "    p.read_file(f)\n"
               "json.loads(p.get('chk_card', 'message'))\n"
               "print(json.dumps([[s, p.items(s)] for s in p.sections()]))\n");
    // Joining stderr to stdout puts a Python traceback into output, where the assertion on status
    // can print it.
    const std::string command = "python3 '" + (dir / "reader.py") + "' '" + path + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    // Reads to the end before pclose: closing the pipe early could end the script with SIGPIPE and
    // spoil its status.
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, got);
    const int status = ::pclose(pipe);
    // 127 is the shell's exit status for a command it can't find.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        GTEST_SKIP() << "no python3";
    ASSERT_EQ(status, 0) << output;

    // INI values have no types, so numbers and booleans come back as text: 6 as "6", true as
    // "True". The message is JSON kept as a string, so dumping Record(json) quotes it a second
    // time. In the raw literal \n is a JSON escape, parsed into the plain line break that the
    // reader returns once it has dropped the continuation's tab.
    const Record expected =
        Record::parse(R"([["process", [["total", "6"], ["step", "6"]]],)"
                      R"( ["chk_card", [["code", "305001"], ["message", )" +
                      Record(json).dump() +
                      R"(]]],)"
                      R"( ["302000", [["fixed", "True"], ["message", "two\nlines %(x)s"]]]])");
    // Compares parsed values, so spacing and the choice of escapes in Python's output don't
    // matter.
    EXPECT_EQ(Record::parse(output), expected) << output;
}

TEST(StateFilePath, CreatesMissingParentsWithAFixedModeAndUsesExistingOnes) {
    TempDir dir;
    const std::string deep = dir / "kestrun/inspect";
    const mode_t mask = ::umask(0);  // the widest umask: the tool's mode must not follow it
    const std::string path = state_file_path(deep, "inspect_bmc_t");
    ::umask(mask);
    EXPECT_EQ(path, deep + "/inspect_bmc_t");
    // Both levels were missing, so the call made both; with the umask at 0, a plain creation with
    // 0777 would have shown as 0777.
    for (const std::string& level : {dir / "kestrun", deep}) {
        struct stat status {};
        ASSERT_EQ(::stat(level.c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777, 0755u) << level;
    }

    write_file(dir / "file", "x");
    // The text names the directory that was asked for first and then the level that is at fault,
    // here its parent.
    EXPECT_EQ(failure_text([&] { state_file_path(dir / "file/sub", "x"); }),
              "cannot use directory " + (dir / "file/sub") + ": " + (dir / "file") + " is not a directory");
    EXPECT_THROW(state_file_path(dir / "file", "x"), Failure);
}

TEST(StateFilePath, ToleratesARacingCreator) {
    TempDir dir;
    // Six missing levels give the threads many chances to find the same one absent and both try to
    // create it.
    const std::string deep = dir / "a/b/c/d/e/f";
    std::vector<std::thread> creators;
    // Sized before the first thread starts and never resized, so the reference each thread holds
    // stays valid. Each thread writes its own element only, and they are read after all joins, so
    // no mutex is needed.
    std::vector<std::string> failures(8);
    for (auto& failure : failures)
        creators.emplace_back(
            [&deep, &failure] { failure = failure_text([&] { state_file_path(deep, "x"); }); });
    for (auto& creator : creators)
        creator.join();
    for (const auto& failure : failures)
        EXPECT_EQ(failure, "no failure");
    EXPECT_TRUE(std::filesystem::is_directory(deep));
}

// Another user on the host may have made /tmp/kestrun or a level below it first, or
// placed a link or a FIFO where the state file goes. Nothing may be written through them.
TEST(StateFilePath, RefusesLevelsAnotherUserPlantedOrMayChange) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to plant another user's directory";
    // plant receives the level to spoil and an unrelated directory that a link can point to.
    struct Case {
        const char* name;
        std::function<void(const std::string& level, const std::string& elsewhere)> plant;
        const char* reason;
        const char* reason_above = nullptr;  ///< at "kestrun", a level above the last, when it differs
    } const cases[] = {
        {"another user's directory",
         [](const std::string& level, const std::string&) {
             std::filesystem::create_directory(level);
             ASSERT_EQ(::chown(level.c_str(), 65534, 65534), 0);
         },
         " is owned by another user (uid 65534)"},
        {"root's, writable by all",
         [](const std::string& level, const std::string&) {
             std::filesystem::create_directory(level);
             ASSERT_EQ(::chmod(level.c_str(), 0777), 0);
         },
         " may be written by group or others"},
        {"a link to a directory elsewhere",
         [](const std::string& level, const std::string& elsewhere) {
             std::filesystem::create_directory_symlink(elsewhere, level);
         },
         " is a symbolic link",
         // /tmp may be changed by anyone: no link below it is followed.
         " is a symbolic link below /tmp, which others than root may change"},
        {"a FIFO",
         [](const std::string& level, const std::string&) { ASSERT_EQ(::mkfifo(level.c_str(), 0600), 0); },
         " is not a directory"},
    };
    for (const auto& c : cases) {
        // Each case is tried at an upper level and at the last one, as a check of the last level
        // alone would miss a planted parent.
        for (const char* planted : {"kestrun", "kestrun/inspect"}) {
            SCOPED_TRACE(std::string(c.name) + " at " + planted);
            TempDir dir;
            std::filesystem::create_directory(dir / "elsewhere");
            // The level above the planted one has to exist, or planting would fail; made here by
            // the test's own user, it is not what gets refused.
            if (std::string(planted) != "kestrun")
                std::filesystem::create_directory(dir / "kestrun");
            c.plant(dir / planted, dir / "elsewhere");
            const std::string state_dir = dir / "kestrun/inspect";
            // The link case shows the difference: planted at kestrun it gets the longer reason
            // about /tmp, at kestrun/inspect the short one.
            const std::string reason =
                c.reason_above != nullptr && std::string(planted) == "kestrun" ? c.reason_above : c.reason;
            EXPECT_EQ(failure_text([&] { state_file_path(state_dir, "inspect_bmc_t"); }),
                      "cannot use directory " + state_dir + ": " + (dir / planted) + reason);
            // The same refusal has to come from set_config when it is given the path directly,
            // with its own words in front.
            EXPECT_EQ(failure_text([&] {
                          set_config("process", {{"total", std::int64_t{2}}}, state_dir + "/s");
                      }),
                      "cannot write state file " + state_dir + "/s: cannot use directory " + state_dir +
                          ": " + (dir / planted) + reason);
            // Matters for the link case: a lock or state file written through the link would land
            // here.
            EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
        }
    }
}

TEST(SetConfig, RefusesAPlantedLinkOrFifoAtTheStatePath) {
    TempDir dir;
    write_file(dir / "secret.conf", "[kestrun]\ndb_password = s3cret\n");
    const std::string path = dir / "inspect_bmc_t";
    struct Case {
        const char* name;
        std::function<void()> plant;
        std::string failure;
    } const cases[] = {
        {"a link to the settings", [&] { std::filesystem::create_symlink(dir / "secret.conf", path); },
         "cannot read state file " + path + ": a symbolic link"},
        {"a dangling link", [&] { std::filesystem::create_symlink(dir / "new", path); },
         "cannot read state file " + path + ": a symbolic link"},
        // Opening a FIFO without O_NONBLOCK would wait for a writer for ever.
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         "cannot read state file " + path + ": not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the link or FIFO of the round before, never the link's target; nothing there in
        // the first round is no error.
        std::filesystem::remove(path);
        c.plant();
        EXPECT_EQ(failure_text([&] {
                      set_config("process", {{"total", std::int64_t{2}}}, path);
                  }),
                  c.failure);
        EXPECT_EQ(read_file(dir / "secret.conf"), "[kestrun]\ndb_password = s3cret\n");
        // Would exist if the write had followed the dangling link.
        EXPECT_FALSE(std::filesystem::exists(dir / "new"));
        // The planted entry is still listed, so it was neither followed nor replaced by a regular
        // file.
        EXPECT_EQ(entries(dir.path()),
                  (std::vector<std::string>{".kestrun.lock", "inspect_bmc_t", "secret.conf"}));
    }
}

// The next run reads what a write leaves, so no write leaves a file over the read limit;
// one that an older tool left is written anew instead of ending every later run.
TEST(SetConfig, NeverLeavesAFileLargerThanItReads) {
    TempDir dir;
    const std::string path = dir / "repair_0_0_t";
    // With the limit of 1048576 bytes, one section takes 524288 + 21 = 524309 bytes and fits,
    // while two take 1048618 and don't. Both section names have six characters, so the refused
    // size is exactly twice the first file's.
    const std::string big(MAX_SMALL_FILE / 2, 'x');
    set_config("302000", {{"message", big}}, path);
    const std::string before = read_file(path);
    EXPECT_EQ(failure_text([&] {
                  set_config("305004", {{"message", big}}, path);
              }),
              "cannot write state file " + path + ": it would hold " + std::to_string(2 * before.size()) +
                  " bytes, more than the 1048576 a state file may");
    EXPECT_EQ(read_file(path), before);
    set_config("305004", {{"message", "small"}}, path);  // what fits is still written
    EXPECT_EQ(read_file(path), before + "[305004]\nmessage = small\n\n");

    // Written directly, since set_config would refuse this size.
    write_file(path, "[process]\ntotal = 6\n\n[old]\nmessage = " + std::string(MAX_SMALL_FILE, 'y') + "\n\n");
    set_config("process", {{"total", std::int64_t{2}}}, path);
    // The oversized contents are dropped as a whole: the section old is gone and the file holds
    // just the option set now.
    EXPECT_EQ(read_file(path), "[process]\ntotal = 2\n\n");
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{".kestrun.lock", "repair_0_0_t"}));
}

TEST(SetConfig, WritesAnyNameThatFitsTheFileNameLimit) {
    TempDir dir;
    // The prefix has 12 characters, so the name is 255 bytes long, the usual Linux limit. A lock
    // or prepared file named by adding to it would be too long to create.
    const std::string name = "inspect_bmc_" + std::string(255 - 12, 't');
    set_config("process", {{"total", std::int64_t{2}}}, dir / name);
    EXPECT_EQ(read_file(dir / name), "[process]\ntotal = 2\n\n");
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{".kestrun.lock", name}));
}

// Writers of one file wait for one another, so no section is lost.
TEST(SetConfig, ConcurrentWritersOfOneFileLoseNothing) {
    TempDir dir;
    const std::string path = dir / "repair_0_0_t";
    constexpr int kWriters = 8;
    constexpr int kSections = 5;
    std::vector<std::thread> writers;
    // One element for each writer, allocated before the threads start, so they share no string.
    std::vector<std::string> failures(kWriters);
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            failures[w] = failure_text([&] {
                // The names don't overlap: writer 0 sets sections 0 to 4, writer 7 sets 35 to 39.
                for (int s = 0; s < kSections; ++s)
                    set_config(std::to_string(w * kSections + s), {{"fixed", true}}, path);
            });
        });
    for (auto& writer : writers)
        writer.join();
    for (const auto& failure : failures)
        EXPECT_EQ(failure, "no failure");
    const IniDocument document = parse_ini(read_file(path));
    // Each call reads the file, adds its section and rewrites it. If two calls overlapped, the
    // later write would drop the earlier one's section and the count would fall below 40.
    EXPECT_EQ(document.size(), std::size_t{kWriters * kSections});
}

}  // namespace
}  // namespace kestrun

namespace kestrun {
namespace {

// With LockWait::none a lock that is already taken is no failure: the object is still constructed,
// and held() tells whether it got the lock. A caller therefore has to ask held() before relying on
// it.
TEST(FileLockWithoutWaiting, IsHeldOnlyWhileNobodyElseHoldsIt) {
    const testing::TempDir dir;
    const Fd handle = open_trusted_directory(dir.path().string(), false);
    // Optional, so that the lock can be given up in the middle of the test.
    std::optional<FileLock> first;
    first.emplace(handle, ".task.lock", "task lock", LockWait::none);
    EXPECT_TRUE(first->held());
    // flock belongs to the open file: a second open is another holder, as another
    // process would be.
    EXPECT_FALSE(FileLock(handle, ".task.lock", "task lock", LockWait::none).held());
    first.reset();
    // Succeeds only because the reset released the first lock; the unnamed second one ended with
    // its own statement.
    EXPECT_TRUE(FileLock(handle, ".task.lock", "task lock", LockWait::none).held());
}

}  // namespace
}  // namespace kestrun
