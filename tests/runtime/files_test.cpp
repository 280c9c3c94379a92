#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "runtime/deadline.h"
#include "runtime/files.h"
#include "runtime/replace_file.h"
#include "runtime/state_file.h"
#include "support/failure_text.h"
#include "support/files.h"
#include "support/run_deadline.h"
#include "support/temp_dir.h"

namespace kestrun {
namespace {

using namespace std::chrono_literals;
using testing::failure_text;
using testing::read_file;
using testing::TempDir;

/// Works in `dir` until the holder goes. A temporary folder lies below /tmp, which
/// anyone may change, so a link is trusted there only on a path that starts below it.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& dir)
        : back_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (!back_.open() || ::chdir(dir.c_str()) != 0)
            throw std::runtime_error("cannot change to " + dir);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;
    ~WorkingDirectory() { (void)::fchdir(back_.get()); }

private:
    Fd back_;
};

void link(const std::string& target, const std::string& at) {
    std::filesystem::create_symlink(target, at);
}

void own(const std::string& path, uid_t uid) {
    ASSERT_EQ(::lchown(path.c_str(), uid, 0), 0) << path;
}

// A board whose /var/lib is a link to its data partition: node_exporter's folder lies
// behind a link in a level above it. Such a link is followed where only root can have
// made it; every other is refused with the reason.
TEST(OpenTrustedDirectory, FollowsOnlyLinksThatOnlyRootCanHaveMade) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give links and folders to another user";
    const std::string file = "var/lib/prometheus/node-exporter/kestrun.prom";
    struct Case {
        const char* name;
        std::function<void(const std::string& base)> plant;
        std::string failure;  ///< empty: written, through the link, into data/lib
    } const cases[] = {
        {"root's link in root's folders", [](const std::string&) { link("../data/lib", "var/lib"); }, ""},
        // The walk starts again at /, passes /tmp and meets no further link.
        {"a target from the root", [](const std::string& base) { link(base + "/data/lib", "var/lib"); }, ""},
        {"a chain of links",
         [](const std::string&) {
             link("../alias", "var/lib");
             link("data/lib", "alias");
         },
         ""},
        {"a link of another user's",
         [](const std::string&) {
             link("../data/lib", "var/lib");
             own("var/lib", 65534);
         },
         "var/lib is a symbolic link owned by another user than root (uid 65534)"},
        {"in a folder others may write",
         [](const std::string&) {
             link("../data/lib", "var/lib");
             ASSERT_EQ(::chmod("var", 01777), 0);
         },
         "var/lib is a symbolic link below var, which others than root may change"},
        {"in a folder of another user's",
         [](const std::string&) {
             link("../data/lib", "var/lib");
             own("var", 65534);
         },
         "var/lib is a symbolic link below var, which others than root may change"},
        // Its owner could put another folder, with a link of root's in it, in place of lib.
        {"a link further below a folder of another user's",
         [](const std::string&) {
             link("../data/lib", "var/lib");
             std::filesystem::rename("data/lib/prometheus", "data/lib/real");
             link("real", "data/lib/prometheus");
             own("data", 65534);
         },
         "var/../data/lib/prometheus is a symbolic link below var/../data, which others than root may "
         "change"},
        {"the folder itself a link",
         [](const std::string&) {
             std::filesystem::create_directories("var/lib/prometheus");
             link("../../../data/lib/prometheus/node-exporter", "var/lib/prometheus/node-exporter");
         },
         "var/lib/prometheus/node-exporter is a symbolic link"},
        {"a loop",
         [](const std::string&) {
             link("loop", "var/lib");
             link("lib", "var/loop");
         },
         "var/lib is a symbolic link beyond the 32 a path may pass"},
        {"a link to a file",
         [](const std::string&) {
             std::ofstream("data/file") << "x";
             link("../data/file", "var/lib");
         },
         "var/../data/file is not a directory"},
        // Anyone could plant the lock there and hold it.
        {"behind it a folder open to all, sticky",
         [](const std::string&) {
             link("../data/lib", "var/lib");
             ASSERT_EQ(::chmod("data/lib/prometheus/node-exporter", 01777), 0);
         },
         "var/../data/lib/prometheus/node-exporter may be written by group or others"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const WorkingDirectory here(dir.path().string());
        std::filesystem::create_directories("data/lib/prometheus/node-exporter");
        std::filesystem::create_directory("var");
        c.plant(dir.path().string());
        const std::string failure =
            failure_text([&] { write_file_atomically(file, "a 1\n", "metrics file"); });
        if (c.failure.empty()) {
            EXPECT_EQ(failure, "no failure");
            EXPECT_EQ(read_file("data/lib/prometheus/node-exporter/kestrun.prom"), "a 1\n");
        } else {
            EXPECT_EQ(failure, "cannot write metrics file " + file + ": cannot use directory " +
                                   "var/lib/prometheus/node-exporter: " + c.failure);
            EXPECT_FALSE(std::filesystem::exists("data/lib/prometheus/node-exporter/kestrun.prom"));
        }
    }
}

// The state files keep their stricter rule behind a link: every level of the target is
// checked as well.
TEST(OpenTrustedDirectory, ChecksEveryLevelBehindALinkForTheStateFiles) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    TempDir dir;
    const WorkingDirectory here(dir.path().string());
    std::filesystem::create_directories("data/kestrun");
    link("data", "tmp");
    set_config("process", {{"total", std::int64_t{2}}}, "tmp/kestrun/inspect_bmc_t");
    EXPECT_EQ(read_file("data/kestrun/inspect_bmc_t"), "[process]\ntotal = 2\n\n");

    own("data", 65534);
    EXPECT_EQ(failure_text([] {
                  set_config("process", {{"total", std::int64_t{2}}}, "tmp/kestrun/inspect_bmc_t");
              }),
              "cannot write state file tmp/kestrun/inspect_bmc_t: cannot use directory tmp/kestrun: "
              "data is owned by another user (uid 65534)");
}

// A link's target may climb with "..", the path as given never: nothing is made then.
TEST(OpenTrustedDirectory, RefusesClimbingInThePathAsGiven) {
    TempDir dir;
    const std::string path = dir / "new/../x";
    EXPECT_EQ(failure_text([&] { open_trusted_directory(path, true); }),
              "cannot use directory " + path + ": " + (dir / "new/..") + " climbs up with \"..\"");
    EXPECT_FALSE(std::filesystem::exists(dir / "new"));
}

/// Holds the lock file `path` as another process would (flock belongs to the open file).
class OtherHolder {
public:
    explicit OtherHolder(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (!fd_.open() || ::flock(fd_.get(), LOCK_EX) != 0)
            throw std::runtime_error("cannot hold " + path);
    }
    void let_go_after(std::chrono::milliseconds pause) {
        releaser_ = std::thread([this, pause] {
            std::this_thread::sleep_for(pause);
            fd_.reset();
        });
    }
    ~OtherHolder() {
        if (releaser_.joinable())
            releaser_.join();
    }

private:
    Fd fd_;
    std::thread releaser_;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The folder's lock is waited for as long as the run may last, and no longer; once the
// run is over time, still for a moment, so that a run cut at its limit records its end.
TEST(FolderLock, IsWaitedForWithinTheRun) {
    TempDir dir;
    const std::string path = dir / "kestrun.prom";
    const std::string lock = dir / ".kestrun.lock";
    {
        SCOPED_TRACE("let go while the run goes on");
        const testing::RunDeadline deadline(5s);
        OtherHolder holder(lock);
        holder.let_go_after(300ms);
        EXPECT_EQ(failure_text([&] { write_file_atomically(path, "a 1\n", "metrics file"); }), "no failure");
        EXPECT_EQ(read_file(path), "a 1\n");
    }
    {
        SCOPED_TRACE("held past the run's limit");
        const testing::RunDeadline deadline(1s);
        const OtherHolder holder(lock);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(failure_text([&] { write_file_atomically(path, "b 2\n", "metrics file"); }),
                  "cannot write metrics file " + path + ": cannot lock " + lock +
                      ": another process held it past the run's time limit of 1 s");
        EXPECT_GE(seconds_since(start), 0.9);
        EXPECT_LT(seconds_since(start), 3.0);
        EXPECT_EQ(read_file(path), "a 1\n");
        EXPECT_FALSE(std::filesystem::exists(dir / ".kestrun.tmp"));
    }
    {
        SCOPED_TRACE("a run already over time, the state file's lock let go at once");
        const testing::RunDeadline deadline(1s);
        std::this_thread::sleep_for(1100ms);
        OtherHolder holder(lock);
        holder.let_go_after(50ms);
        EXPECT_EQ(failure_text([&] {
                      set_config("process", {{"step", std::int64_t{6}}}, dir / "state");
                  }),
                  "no failure");
    }
    {
        SCOPED_TRACE("a run already over time, the lock held");
        const testing::RunDeadline deadline(1s);
        std::this_thread::sleep_for(1100ms);
        const OtherHolder holder(lock);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_NE(failure_text([&] {
                      set_config("process", {{"step", std::int64_t{7}}}, dir / "state");
                  }),
                  "no failure");
        EXPECT_LT(seconds_since(start), LOCK_MIN_WAIT.count() / 1000.0 + 1.0);
        EXPECT_EQ(read_file(dir / "state"), "[process]\nstep = 6\n\n");
    }
}

TEST(FolderLock, IsWaitedForAFixedTimeInARunWithoutLimit) {
    // No run limit, whatever an earlier test's run left.
    const testing::RunDeadline no_limit(0s);
    const auto start = SteadyClock::now();
    const LockWaitBound bound = lock_wait_bound();
    EXPECT_GE(bound.until, start + LOCK_WAIT_LIMIT);
    EXPECT_LE(bound.until, SteadyClock::now() + LOCK_WAIT_LIMIT);
    EXPECT_EQ(bound.limit, "for 30 s");
}

}  // namespace
}  // namespace kestrun
