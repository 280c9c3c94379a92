// One inspection run by a sweep: its location, its report or its failure.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace kestrun {

/// The location of the BMC and switch inspection in a sweep.
inline constexpr const char* BMC_LOCATION = "bmc";

/// What one inspection run by the sweep left behind.
struct InspectionOutput {
    int exit_status = 0;      ///< the negative signal number when a signal ended it
    std::string stdout_text;  ///< its standard output, trimmed
    int stopped_after = 0;    ///< nonzero: the sweep's limit of that many seconds stopped it
    std::string run_failure;  ///< not empty: the inspection could not be run or read, and why
    double seconds = 0.0;     ///< how long the sweep waited for it
};

/// How a report counts in the sweep.
enum class SweepOutcome {
    healthy,  ///< code 100000
    finding,  ///< any other code but 100001
    failed,   ///< code 100001: the inspection failed, or gave no report at all
    /// code 100000, but the card's data could not be read at all (the bridge did not
    /// list the card, or its answers were unusable): nothing says that the card is well
    unread,
};

/// One location's report, as the sweep prints and counts it.
struct SweepReport {
    std::string location;  ///< BMC_LOCATION or "N_C"
    std::string code;
    std::string errorlevel;
    std::string reason;
    /// The card lines of a card's report ("cardinfo"); absent in the BMC's.
    std::optional<std::string> cardinfo;
    /// The report as the inspection printed it, "location" added as its last key: one
    /// JSON line.
    std::string line;
    double duration_seconds = 0.0;  ///< how long its inspection ran

    SweepOutcome outcome() const;
    /// True for a card's report whose card data is a failure text as a whole ("adb
    /// device not exist"): its card lines are that text alone, not the power line and
    /// the rest, and nothing in them says that the card is well.
    bool card_unread() const;
};

/// Reads what the inspection of `location` printed. A report (an object of "code" and
/// a "message" of texts with "errorlevel" and "reason") stays byte for byte as it was
/// written. Anything else (no output, an error text, a line that is no report, a run
/// the sweep stopped) becomes a report of code 100001 in the same shape, stamped with
/// `started`, whose reason says what happened: so every present card has its line.
SweepReport read_inspection(const std::string& location, const InspectionOutput& output, std::time_t started);

}  // namespace kestrun
