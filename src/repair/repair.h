// The repair run: the card image re-flash for code 302000 and its task state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "findings/chassis.h"
#include "runtime/exec.h"
#include "runtime/record.h"

namespace kestrun {

inline constexpr std::string_view REPAIR_STATE_DIR = "/tmp/kestrun/repair";
/// Filled from IMAGE_ARCHIVE when empty; kept as it is for every later re-flash.
inline constexpr std::string_view IMAGE_DIR = "/share/data/docker/bmc/uploadPath/hardBrush/android";
inline constexpr std::string_view IMAGE_ARCHIVE = "/share/data/docker/bmcinit/qfil.zip";

/// One repair run for a result code.
class BMCRepair {
public:
    /// With a task id, creates the state directory (throws Failure when it cannot).
    /// Without a slot the platform is asked for node 0 and card 0.
    BMCRepair(std::optional<CardSlot> slot, std::string inspect_code, const std::string& task_id);

    /// The RepairResult: "code", "fixed", "message". Throws only when the result cannot be
    /// written to the state file.
    Record run();

    /// The platform's card-image command for a card (none: node 0 and card 0) and an
    /// image directory.
    static std::string burn_command(const std::optional<CardSlot>& slot, std::string_view image_dir);

    /// Nothing when the platform command succeeded (exit 0 and "Succeed" in its output),
    /// else "card burn failed." with both outputs, trimmed. Throws Failure when the
    /// standard error cannot be decoded.
    static std::optional<std::string> burn_message(const CmdResult& result);

    /// Creates `image_dir` when missing (mode 0755; its parent must exist) and, when it
    /// holds no entry, extracts `archive` into it. A directory with any entry is used
    /// unchanged; a link there is refused. Runs one at a time: under a lock on the file
    /// ".NAME.lock" beside the directory, which also covers removing scratch folders
    /// that killed runs left. Throws Failure with the reason.
    static void prepare_image_dir(const std::string& image_dir, const std::string& archive);

    const std::optional<CardSlot> slot;
    const std::string inspect_code;
    const std::string conf_path;

private:
    Record _bmc_repair();
    std::optional<std::string> burn_card();
};

}  // namespace kestrun
