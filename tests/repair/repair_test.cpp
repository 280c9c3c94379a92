/*
 * Checks how a card burn is judged and worded, how the image directory is filled from an archive,
 * and which codes a repair turns away. The burn tests call static functions of BMCRepair with
 * made-up results, so no command runs. The directory tests share the ImageDir fixture, which turns
 * a Failure into its text, so one comparison covers both outcome and cause. The scope test builds
 * a BMCRepair and compares its whole JSON answer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "repair/repair.h"
#include "repair/zip_builder.h"
#include "runtime/failure.h"
#include "support/temp_dir.h"

namespace kestrun {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// On failure the text is "card burn failed. ", the output, a blank and the error text, with
// whitespace stripped from the end. Output "out" and error "err\n" give "card burn failed. out
// err"; an empty output leaves two blanks before "no card".
TEST(BurnMessage, SuccessNeedsExitZeroAndSucceed) {
    struct Case {
        const char* what;
        CmdResult result;
        std::optional<std::string> message;
    } const cases[] = {
        {"success", {0, "img burn Succeed", ""}, std::nullopt},
        {"success, with error text", {0, "Succeed", "warning\n"}, std::nullopt},
        {"exit 0 without Succeed", {0, "done", ""}, "card burn failed. done"},
        {"Succeed is case-sensitive", {0, "succeed", ""}, "card burn failed. succeed"},
        {"nonzero exit with Succeed", {1, "Succeed", ""}, "card burn failed. Succeed"},
        {"both outputs", {2, "out", "err\n"}, "card burn failed. out err"},
        {"only an error text: two blanks", {1, "", "no card"}, "card burn failed.  no card"},
        {"both empty", {1, "", ""}, "card burn failed."},
        {"killed by a signal", {-9, "", ""}, "card burn failed."},
        {"error text in code page 1252", {1, "", "caf\xe9"}, "card burn failed.  caf\u00e9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(BMCRepair::burn_message(c.result), c.message);
    }
}

TEST(BurnMessage, UndecodableErrorTextIsAFailure) {
    // Byte 0x81 has no character in code page 1252, so the message cannot be built.
    EXPECT_THROW(BMCRepair::burn_message({1, "", "\x81"}), Failure);
    // on success the error text is never decoded
    EXPECT_EQ(BMCRepair::burn_message({0, "Succeed", "\x81"}), std::nullopt);
}

TEST(BurnCommand, NamesCardAndDirectory) {
    EXPECT_EQ(BMCRepair::burn_command(CardSlot{3, 2}, IMAGE_DIR),
              "api_func_call.sh '30*60*1000' set_arm_card_865_img_burn 3 2 "
              "/share/data/docker/bmc/uploadPath/hardBrush/android android");
    // Without a card the slot numbers become 0 0. The last word stays "android" although the
    // directory is "/d", so it is not taken from the path.
    EXPECT_EQ(BMCRepair::burn_command(std::nullopt, "/d"),
              "api_func_call.sh '30*60*1000' set_arm_card_865_img_burn 0 0 /d android");
}

/// The image directory "android" below a temp folder, with the archive path beside it.
struct ImageDir : ::testing::Test {
    // Declared first because the two paths below are built from it, and members are initialized in
    // order of declaration.
    TempDir root;
    std::string image_dir = root / "android";
    std::string archive = root / "qfil.zip";
    std::string prepare() {
        try {
            BMCRepair::prepare_image_dir(image_dir, archive);
            return {};
        } catch (const Failure& failure) {
            return failure.what();
        }
    }
};

TEST_F(ImageDir, MissingDirectoryIsCreatedAndFilled) {
    testing::write_zip(archive, {{"rawprogram.xml", "<data/>"}});
    EXPECT_EQ(prepare(), "");
    EXPECT_TRUE(fs::is_regular_file(fs::path(image_dir) / "rawprogram.xml"));
}

TEST_F(ImageDir, DirectoryWithAnyEntryIsUsedWithoutTheArchive) {
    fs::create_directory(image_dir);
    std::ofstream(fs::path(image_dir) / "old.img") << "old";
    EXPECT_EQ(prepare(), "");  // no archive at all
    // The second call has a valid archive at hand and still must not unpack it beside old.img.
    testing::write_zip(archive, {{"new.img", "new"}});
    EXPECT_EQ(prepare(), "");
    EXPECT_FALSE(fs::exists(fs::path(image_dir) / "new.img"));
}

TEST_F(ImageDir, FailuresCarryTheirCause) {
    EXPECT_EQ(prepare(), "cannot open image archive " + archive + ": No such file or directory");
    // The directory is made before the archive is opened, so it exists here, empty, and a later
    // run can still fill it.
    EXPECT_TRUE(fs::is_empty(image_dir));

    image_dir = root / "no-parent/android";  // only the directory itself is created
    EXPECT_EQ(prepare(), "cannot create image directory " + image_dir + ": No such file or directory");

    image_dir = archive;  // a file where the directory should be
    std::ofstream(archive) << "x";
    EXPECT_EQ(prepare(), "image directory " + archive + " is not a directory");
}

TEST_F(ImageDir, LinkAtTheDirectoryIsRefused) {
    fs::create_directory(root / "elsewhere");
    // The link leads to an empty directory, which would be filled if it stood there itself.
    fs::create_directory_symlink(root / "elsewhere", image_dir);
    testing::write_zip(archive, {{"rawprogram.xml", "<data/>"}});
    EXPECT_EQ(prepare(), "image directory " + image_dir + " is a symbolic link");
    EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
}

// Repairs started together on an empty image directory: one fills it, the others wait
// and use the complete image; nothing of two extractions is mixed or removed.
TEST_F(ImageDir, ConcurrentRunsLeaveTheImageComplete) {
    std::vector<testing::ZipEntry> members;
    for (int i = 0; i < 20; ++i)
        members.push_back(
            {"images/part" + std::to_string(i) + ".img", std::string(20000, static_cast<char>('a' + i))});
    testing::write_zip(archive, members);
    fs::create_directory(image_dir);
    // One slot for each thread, sized beforehand, so the references the threads hold stay valid
    // and no two write the same string.
    std::vector<std::string> failures(4);
    std::vector<std::thread> runs;
    for (auto& failure : failures)
        runs.emplace_back([this, &failure] { failure = prepare(); });
    for (auto& run : runs)
        run.join();
    for (const auto& failure : failures)
        EXPECT_EQ(failure, "");
    for (const auto& member : members)
        EXPECT_EQ(fs::file_size(fs::path(image_dir) / member.name), 20000u) << member.name;
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(root.path()))
        beside.push_back(entry.path().filename().string());
    std::sort(beside.begin(), beside.end());
    // The lock file stays after the runs; a leftover scratch folder would show up as a further
    // name.
    EXPECT_EQ(beside, (std::vector<std::string>{".android.lock", "android", "qfil.zip"}));
}

TEST(BMCRepairScope, OtherCodesRunNothing) {
    // Should the comparison ever let one of these through, the run would create the real
    // image directory; stay clear of a host where that could succeed.
    if (fs::exists(fs::path(IMAGE_DIR).parent_path()))
        GTEST_SKIP() << "the image directory's parent exists on this host";
    // A trailing blank or a leading zero makes 302000 a different code, since the whole text
    // counts; another code and an empty one follow.
    for (const char* code : {"302000 ", "0302000", "305004", ""}) {
        SCOPED_TRACE(code);
        BMCRepair repair(std::nullopt, code, "");
        EXPECT_EQ(repair.conf_path, "");
        EXPECT_EQ(repair.run().dump(),
                  std::string(R"({"code":")") + code +
                      R"(","fixed":false,"message":"The error code is not within the repair scope."})");
    }
}

}  // namespace
}  // namespace kestrun
