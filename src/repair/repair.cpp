#include "repair/repair.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "findings/codes.h"
#include "repair/zip_extract.h"
#include "runtime/debug.h"
#include "runtime/failure.h"
#include "runtime/files.h"
#include "runtime/state_file.h"
#include "runtime/text.h"
#include "runtime/text_bound.h"

namespace kestrun {

namespace {

/// Node and card as the platform and the state file's name take them: 0 and 0 for none.
CardSlot slot_or_none(const std::optional<CardSlot>& slot) {
    return slot.value_or(CardSlot{0, 0});
}

}  // namespace

BMCRepair::BMCRepair(std::optional<CardSlot> card_slot, std::string code, const std::string& task_id)
    : slot(card_slot),
      inspect_code(std::move(code)),
      conf_path(task_state_path(state_directory("repair"), "repair_" + slot_or_none(slot).name(), task_id)) {}

Record BMCRepair::run() {
    return _bmc_repair();
}

Record BMCRepair::_bmc_repair() {
    Record result;
    result["code"] = inspect_code;
    result["fixed"] = false;
    result["message"] = "repair failed.";
    try {
        std::vector<std::string> messages;
        if (inspect_code == CARD_BURN_CODE) {
            if (auto failure = burn_card())
                messages.push_back(std::move(*failure));
        } else {
            messages.emplace_back("The error code is not within the repair scope.");
        }
        if (!messages.empty()) {
            result["fixed"] = false;
            // The platform script's output is part of it and may be of any length.
            result["message"] = cut_text(join(messages, ","), REPORT_TEXT_BYTES);
        } else {
            result["fixed"] = true;
            result["message"] = "repair success.";
        }
    } catch (const std::exception& e) {
        debug_print(e.what());
    }
    // Not guarded: a result that cannot be recorded leaves the run without a result.
    if (!conf_path.empty())
        set_config(inspect_code,
                   {{"code", inspect_code},
                    {"fixed", result["fixed"].get<bool>()},
                    {"message", result["message"].get<std::string>()}},
                   conf_path);
    return result;
}

std::optional<std::string> BMCRepair::burn_card() {
    try {
        prepare_image_dir(std::string(IMAGE_DIR), std::string(IMAGE_ARCHIVE));
        // The re-flash carries its own thirty-minute limit: no limit of the tool's.
        return burn_message(exec_cmd(burn_command(slot, IMAGE_DIR), {.timeout = 0}));
    } catch (const std::exception& e) {
        std::string text = e.what();
        // A failure always says something.
        return text.empty() ? "card burn failed." : text;
    }
}

std::string BMCRepair::burn_command(const std::optional<CardSlot>& slot, std::string_view image_dir) {
    const CardSlot card = slot_or_none(slot);
    // The first argument is quoted so that the script receives the text 30*60*1000 itself,
    // whatever files the working directory holds.
    return "api_func_call.sh '30*60*1000' set_arm_card_865_img_burn " + std::to_string(card.node) + " " +
           std::to_string(card.card) + " " + std::string(image_dir) + " android";
}

std::optional<std::string> BMCRepair::burn_message(const CmdResult& result) {
    if (result.code == 0 && contains(result.stdout_text, "Succeed"))
        return std::nullopt;
    std::string text = "card burn failed. " + result.stdout_text + " " + to_str(result.stderr_bytes);
    return std::string(trim(text));
}

void BMCRepair::prepare_image_dir(const std::string& image_dir, const std::string& archive) {
    const auto [parent, name] = split_path(image_dir);
    const Fd parent_dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent_dir.open())
        throw Failure("cannot create image directory " + image_dir + ": " + errno_text(errno));

    // One run at a time fills the directory: two extractions into it would mix their
    // files, and a run that waited finds the winner's complete image and uses it.
    const std::string lock_name = "." + name + ".lock";
    const FileLock lock(parent_dir, lock_name, parent + "/" + lock_name, LockWait::unbounded);
    // Left by runs that were killed while extracting; nobody else extracts meanwhile.
    remove_stale_scratch(image_dir);

    struct stat status {};
    if (::fstatat(parent_dir.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            throw Failure("cannot examine image directory " + image_dir + ": " + errno_text(errno));
        // Explicit modes: whoever may change the image decides what is flashed to cards.
        if ((::mkdirat(parent_dir.get(), name.c_str(), 0755) != 0 && errno != EEXIST) ||
            ::fchmodat(parent_dir.get(), name.c_str(), 0755, 0) != 0 ||
            ::fstatat(parent_dir.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            throw Failure("cannot create image directory " + image_dir + ": " + errno_text(errno));
    }
    // A link could send the image, and the platform's flashing, anywhere.
    if (S_ISLNK(status.st_mode))
        throw Failure("image directory " + image_dir + " is a symbolic link");
    if (!S_ISDIR(status.st_mode))
        throw Failure("image directory " + image_dir + " is not a directory");

    std::error_code ec;
    std::filesystem::directory_iterator entries(image_dir, ec);
    if (ec)
        throw Failure("cannot list image directory " + image_dir + ": " + ec.message());
    if (entries != std::filesystem::directory_iterator())
        return;
    extract_zip(archive, image_dir);
}

}  // namespace kestrun
