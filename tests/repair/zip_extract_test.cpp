/*
 * Tests unpacking a ZIP archive into a target directory: which member names are refused, what
 * lands on disk, and what is left after a failure. The Extraction fixture sets up an empty target
 * and an archive path in one temp folder; tests write the archive, call extract() and compare its
 * text with the expected cause. Members are unpacked in a scratch folder beside the target and
 * moved in at the end, so many tests list the parent folder as well as the target to catch
 * leftovers and escaped files. The target has to be absent or empty for the move to succeed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "repair/zip_builder.h"
#include "repair/zip_extract.h"
#include "runtime/failure.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace kestrun {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_zip;
using testing::ZipEntry;

// The Unix mode sits in the high half of the ZIP attributes: S_IFLNK | 0777 is 0xA1FF, which gives
// 0xA1FF0000. The cast comes before the shift because the result does not fit a signed 32-bit int.
constexpr unsigned long kLinkMode = static_cast<unsigned long>(S_IFLNK | 0777) << 16;
constexpr unsigned long kDirMode = static_cast<unsigned long>(S_IFDIR | 0755) << 16;
constexpr unsigned long kFileMode = static_cast<unsigned long>(S_IFREG | 0644) << 16;

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

/// Names in a folder, sorted; shows a leftover scratch folder or an escaped file.
std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no set order, so the names are sorted to be comparable.
    std::sort(names.begin(), names.end());
    return names;
}

/// A temp folder holding the empty target folder "img" and the archive path "a.zip".
struct Extraction : ::testing::Test {
    TempDir root;
    fs::path target = root.path() / "img";
    std::string archive = root / "a.zip";
    void SetUp() override { fs::create_directory(target); }
    /// Runs the extraction and hands back the failure's text (empty on success).
    std::string extract() {
        try {
            extract_zip(archive, target.string());
            return {};
        } catch (const Failure& failure) {
            return failure.what();
        }
    }
};

TEST(MemberCheck, RefusesNamesThatLeaveTheTarget) {
    struct Case {
        // A std::string, not a char pointer, because one name holds a NUL byte; its explicit
        // length of 10 keeps what follows the NUL.
        std::string name;
        unsigned long attributes;
        std::string reason;  // empty: accepted
    } const cases[] = {
        {"firmware/boot.img", kFileMode, ""},
        {"./a//b", 0, ""},      // "." and empty components are dropped
        {"dir/", 0, ""},        // a folder entry
        {"./", 0, ""},          // the target itself, as some archivers list it
        {"..a/b..", 0, ""},     // dots inside a name are ordinary
        {"sub", kDirMode, ""},  // folder known by its mode alone
        {"", 0, "has an empty name"},
        {"/abs", 0, "is an absolute path"},
        {"../escape", 0, "would land outside the target directory"},
        {"a/../../x", 0, "would land outside the target directory"},
        {"a/..", 0, "would land outside the target directory"},  // even when it stays inside
        {"link", kLinkMode, "is a symbolic link"},
        {".", 0, "names no file"},
        {std::string("a\0/../../x", 10), 0, "has a NUL byte in its name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A trailing slash marks a folder, which is why "./" is accepted as the target while "."
        // is refused as naming no file.
        EXPECT_EQ(refused_member_reason(c.name, c.attributes), c.reason);
    }
}

TEST_F(Extraction, KeepsRelativePathsAndCreatesFolders) {
    std::string big(200 * 1024, '\0');  // more than one read buffer, with NUL bytes
    // The values repeat after 251 bytes, a length that does not divide a power-of-two buffer, so a
    // repeated or swapped block would show up. The first bytes are 0, 138 and 25.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 7919) % 251);
    // No member stands for "dir" or "dir/sub" itself, so both must be made from the path of
    // deep.bin. The last member has method 0 and is stored uncompressed.
    write_zip(archive, {{"top.txt", "top\n"},
                        {"empty/", "", kDirMode},
                        {"dir/sub/deep.bin", big, kFileMode},
                        {"./dir/stored.txt", "kept as is", 0, 0}});

    EXPECT_EQ(extract(), "");
    EXPECT_EQ(listing(target), (std::vector<std::string>{"dir", "empty", "top.txt"}));
    EXPECT_EQ(read_file(target / "top.txt"), "top\n");
    EXPECT_EQ(read_file(target / "dir/sub/deep.bin"), big);
    EXPECT_EQ(read_file(target / "dir/stored.txt"), "kept as is");
    EXPECT_TRUE(fs::is_directory(target / "empty"));
    EXPECT_TRUE(fs::is_empty(target / "empty"));
    // the scratch folder beside the target is gone
    EXPECT_EQ(listing(root.path()), (std::vector<std::string>{"a.zip", "img"}));
}

TEST_F(Extraction, RefusesHostileArchivesBeforeWritingAnything) {
    // Lies inside the temp folder, so a file that escapes appears in the root listing.
    std::string outside = root / "outside";  // where an escaping member would land
    struct Case {
        const char* what;
        std::vector<ZipEntry> members;  // after a harmless first member
        std::string refused;            // the member named in the failure
    } const cases[] = {
        {"parent component", {{"../outside", "x"}}, "../outside"},
        {"absolute path", {{outside, "x"}}, outside},
        {"climbs out from a folder", {{"a/../../outside", "x"}}, "a/../../outside"},
        {"link, then a file written through it",
         {{"link", root.path().string(), kLinkMode}, {"link/outside", "x"}},
         "link"},
        {"empty name", {{"", "x"}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The good member comes first: if names were checked during unpacking, good.txt would
        // already be written when the bad one is met.
        std::vector<ZipEntry> members{{"good.txt", "fine"}};
        members.insert(members.end(), c.members.begin(), c.members.end());
        write_zip(archive, members);

        std::string failure = extract();
        EXPECT_NE(failure.find("member \"" + c.refused + "\""), std::string::npos) << failure;
        EXPECT_NE(failure.find("nothing extracted"), std::string::npos) << failure;
        EXPECT_TRUE(fs::is_empty(target));
        EXPECT_EQ(listing(root.path()), (std::vector<std::string>{"a.zip", "img"}));
    }
}

TEST_F(Extraction, BrokenArchiveLeavesTargetEmptyAndAGoodOneStillWorks) {
    const std::string payload = "SECOND-MEMBER-PAYLOAD-0123456789";
    struct Case {
        const char* what;
        int method;  // of the second member
        bool truncate;
        std::string failure;
    } const cases[] = {
        // the first member is already unpacked when the second fails its CRC check
        {"stored member with a flipped byte", 0, false, "\"dir/second\" fails its CRC check"},
        {"cut in half", Z_DEFLATED, true, "is not a ZIP archive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_zip(archive, {{"first", "first member"}, {"dir/second", payload, 0, c.method}});
        std::string bytes = read_file(archive);
        if (c.truncate) {
            // The end record is at the back of the file, so the first half has none.
            bytes.resize(bytes.size() / 2);
        } else {
            auto at = bytes.find(payload);
            ASSERT_NE(at, std::string::npos);
            // Turns SECOND into SECxND: the length stays the same, so the checksum is what gives
            // the change away.
            bytes[at + 3] = 'x';
        }
        write_bytes(archive, bytes);

        EXPECT_NE(extract().find(c.failure), std::string::npos);
        EXPECT_TRUE(fs::is_empty(target));
        EXPECT_EQ(listing(root.path()), (std::vector<std::string>{"a.zip", "img"}));

        // The failed run must leave nothing that blocks the next one on the same target.
        write_zip(archive, {{"first", "first member"}, {"dir/second", payload, 0, c.method}});
        EXPECT_EQ(extract(), "");
        EXPECT_EQ(read_file(target / "dir/second"), payload);
        // The next case needs an empty target again.
        fs::remove_all(target / "first");
        fs::remove_all(target / "dir");
    }
}

TEST_F(Extraction, UnreadableArchivesAreNamed) {
    EXPECT_EQ(extract(), "cannot open image archive " + archive + ": No such file or directory");
    write_bytes(archive, "plain text, no archive\n");
    EXPECT_EQ(extract(), "image archive " + archive + " is not a ZIP archive");
    EXPECT_TRUE(fs::is_empty(target));
    // A FIFO with no writer would block the open, and one with a writer the reads.
    fs::remove(archive);
    ASSERT_EQ(::mkfifo(archive.c_str(), 0600), 0);
    EXPECT_EQ(extract(), "cannot open image archive " + archive + ": not a regular file");
    fs::remove(archive);
    fs::create_directory(archive);
    EXPECT_EQ(extract(), "cannot open image archive " + archive + ": not a regular file");
    EXPECT_TRUE(fs::is_empty(target));
}

TEST_F(Extraction, DuplicateMemberIsAFailureNotAnOverwrite) {
    // The first "same" is already in the scratch folder, and creating the second fails because a
    // file of that name exists.
    write_zip(archive, {{"same", "one"}, {"same", "two"}});
    EXPECT_NE(extract().find("\"same\": cannot create file: File exists"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(target));
}

TEST_F(Extraction, ModesAreFixedWhateverTheUmask) {
    write_zip(archive, {{"top.img", "t"}, {"dir/sub/deep.img", "d"}});
    // The umask belongs to the whole process, so it is put back before the assertion that may
    // leave the test.
    const mode_t mask = ::umask(0);  // would give 0777 folders and 0666 files
    const std::string failure = extract();
    ::umask(mask);
    ASSERT_EQ(failure, "");
    // The empty path stands for the target itself, whose mode is checked as well.
    for (const char* path : {"", "dir", "dir/sub"})
        EXPECT_EQ(fs::status(target / path).permissions(), static_cast<fs::perms>(0755)) << path;
    for (const char* path : {"top.img", "dir/sub/deep.img"})
        EXPECT_EQ(fs::status(target / path).permissions(), static_cast<fs::perms>(0644)) << path;
}

TEST_F(Extraction, AbsentTargetIsCreatedWhole) {
    fs::remove(target);
    write_zip(archive, {{"a/b.img", "b"}});
    EXPECT_EQ(extract(), "");
    EXPECT_EQ(read_file(target / "a/b.img"), "b");
    EXPECT_EQ(listing(root.path()), (std::vector<std::string>{"a.zip", "img"}));
}

// A valid archive without members (only its 22-byte end record, perhaps with a comment)
// has nothing to extract; it is no failure.
TEST_F(Extraction, ArchiveWithoutMembersExtractsNothing) {
    for (const std::string& comment : {std::string(), std::string("made by hand")}) {
        SCOPED_TRACE(comment);
        // Signature 4, zeros 16 and comment length 2 make 22 bytes. The length is little-endian:
        // "made by hand" gives 12, then 0.
        std::string bytes("PK\x05\x06", 4);
        bytes.append(16, '\0');
        bytes += static_cast<char>(comment.size());
        bytes += '\0';
        bytes += comment;
        write_bytes(archive, bytes);
        EXPECT_EQ(extract(), "");
        EXPECT_TRUE(fs::is_empty(target));
        EXPECT_EQ(listing(root.path()), (std::vector<std::string>{"a.zip", "img"}));
    }
    // a record that claims members, or a comment length that does not fit, is no archive
    std::string claims("PK\x05\x06\0\0\0\0\1\0\1\0", 12);
    // Fills the record up to 22 bytes, so the two member counts of 1 are what sets it apart from
    // an empty archive.
    claims.append(10, '\0');
    std::string long_comment("PK\x05\x06", 4);
    long_comment.append(16, '\0');
    // Announces a comment of 5 bytes, but the file ends after the length field.
    long_comment += "\x05";
    long_comment += '\0';
    for (const std::string& bytes : {claims, long_comment}) {
        write_bytes(archive, bytes);
        EXPECT_EQ(extract(), "image archive " + archive + " is not a ZIP archive");
    }
}

TEST_F(Extraction, TargetWithEntriesIsLeftAsItWas) {
    std::ofstream(target / "someone.img") << "theirs";
    write_zip(archive, {{"mine.img", "mine"}});
    // The archive itself is good; the move at the end fails because the target is not empty, and
    // someone.img survives.
    EXPECT_NE(extract().find("cannot move the extracted image into " + target.string()), std::string::npos);
    EXPECT_EQ(listing(target), std::vector<std::string>{"someone.img"});
    EXPECT_EQ(listing(root.path()), (std::vector<std::string>{"a.zip", "img"}));
}

TEST_F(Extraction, StaleScratchFoldersAreRemovedAndNothingElse) {
    fs::create_directories(root.path() / ".img.extract-AbC123/half/done");
    std::ofstream(root.path() / ".img.extract-AbC123/half/part.img") << "half";
    fs::create_directory(root.path() / ".img.extract-zZ");
    fs::create_directory(root.path() / ".other.extract-AbC123");
    // Removes the folders named ".img.extract-" plus a suffix, contents included, whether the
    // suffix has six characters or two. The one named after "other" belongs to a different target
    // and stays.
    remove_stale_scratch(target.string());
    EXPECT_EQ(listing(root.path()), (std::vector<std::string>{".other.extract-AbC123", "img"}));
}

}  // namespace
}  // namespace kestrun
