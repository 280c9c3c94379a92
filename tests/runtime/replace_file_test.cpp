/*
 * Checks write_file_atomically by what it leaves on disk: content, mode and directory listing
 * after a success, the exact failure text and untouched neighbours after a refusal. Each test
 * works in its own TempDir, so leftovers can't come from another test. The last test changes
 * owners and is skipped unless it runs as root.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "runtime/replace_file.h"
#include "support/failure_text.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace kestrun {
namespace {

using testing::entries;
using testing::failure_text;
using testing::read_file;
using testing::TempDir;

TEST(WriteFileAtomically, WritesAndReplacesAWholeFileOfMode0644) {
    TempDir dir;
    const std::string path = dir / "kestrun.prom";
    // Under a umask of 077 an ordinary creation with 0644 would end up as 0600, so the 0644
    // expected below shows that the mode doesn't follow the umask. The umask belongs to the whole
    // process and is put back before any assertion can leave the test.
    const mode_t old_mask = ::umask(077);
    write_file_atomically(path, "a 1\n", "metrics file");
    write_file_atomically(path, "b 2\n", "metrics file");
    ::umask(old_mask);
    EXPECT_EQ(read_file(path), "b 2\n");
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    // The lock stays, hidden; no prepared file is left for node_exporter to read.
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{".kestrun.lock", "kestrun.prom"}));
}

TEST(WriteFileAtomically, RefusesWhatIsNoRegularFileOrNoUsableName) {
    TempDir dir;
    std::ofstream(dir / "secret") << "keep";
    const std::string path = dir / "kestrun.prom";
    // The member path is what the writer is given; plant works on the outer path, and the last
    // three cases plant nothing.
    struct Case {
        const char* name;
        std::function<void()> plant;
        std::string path;
        std::string reason;
    } const cases[] = {
        {"a link to another file", [&] { std::filesystem::create_symlink(dir / "secret", path); }, path,
         "a symbolic link"},
        {"a dangling link", [&] { std::filesystem::create_symlink(dir / "new", path); }, path,
         "a symbolic link"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, path, "not a regular file"},
        {"a directory", [&] { std::filesystem::create_directory(path); }, path, "not a regular file"},
        {"the lock's name", [] {}, dir / ".kestrun.lock", "not a usable file name"},
        {"a folder's name", [] {}, dir.path().string() + "/", "not a usable file name"},
        {"a missing folder", [] {}, dir / "none/kestrun.prom",
         "cannot use directory " + (dir / "none") + ": " + (dir / "none") +
             " cannot be opened: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the link itself and not its target, so secret survives; a path that is
        // already gone is no error.
        std::filesystem::remove(path);
        c.plant();
        EXPECT_EQ(failure_text([&] { write_file_atomically(c.path, "x 1\n", "metrics file"); }),
                  "cannot write metrics file " + c.path + ": " + c.reason);
        // A write through the first link would change secret, one through the dangling link would
        // create new.
        EXPECT_EQ(read_file(dir / "secret"), "keep");
        EXPECT_FALSE(std::filesystem::exists(dir / "new"));
        EXPECT_FALSE(std::filesystem::exists(dir / ".kestrun.tmp"));
    }
}

TEST(WriteFileAtomically, TrustsTheFolderItWritesInNotTheLevelsAbove) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to plant another user's directory";
    TempDir dir;
    // As Debian lays out node_exporter's folder: the parent is the prometheus user's.
    const std::string parent = dir / "prometheus";
    std::filesystem::create_directories(parent + "/node-exporter");
    // Only the parent changes hands: node-exporter was made by root and stays root's.
    ASSERT_EQ(::chown(parent.c_str(), 65534, 65534), 0);
    write_file_atomically(parent + "/node-exporter/kestrun.prom", "a 1\n", "metrics file");
    EXPECT_EQ(read_file(parent + "/node-exporter/kestrun.prom"), "a 1\n");

    // The folder itself another user's, or open to all (sticky or not: anyone could plant
    // and hold the lock there): refused, nothing written.
    for (const auto& [uid, mode] : {std::pair{65534, 0755}, std::pair{0, 0777}, std::pair{0, 01777}}) {
        const std::string folder = dir / "open";
        std::filesystem::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), uid, 0), 0);
        // Directory creation is subject to the umask and chmod isn't, so this call gives exactly
        // 0777 or 01777.
        ASSERT_EQ(::chmod(folder.c_str(), static_cast<mode_t>(mode)), 0);
        EXPECT_NE(
            failure_text([&] { write_file_atomically(folder + "/kestrun.prom", "a 1\n", "metrics file"); }),
            "no failure");
        // Even a lock file would count as something written here.
        EXPECT_TRUE(std::filesystem::is_empty(folder));
        std::filesystem::remove(folder);
    }
}

}  // namespace
}  // namespace kestrun
