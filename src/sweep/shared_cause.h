// The causes a node's or the chassis's cards share, named from the sweep's reports in one table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sweep/sweep_report.h"

namespace kestrun {

/// Whether the sweep could reach a card, as the card's report states it. The reports
/// are all there is: the sweep probes nothing of its own to name a wider cause.
enum class CardContact {
    reached,      ///< the card answered: its report says how it is
    powered_off,  ///< the power utility says off (code 302001)
    /// its ping was lost or its agent did not answer, or the bridge gave none of its data
    unreachable,
    unknown,  ///< no word on its reach: a failed inspection, a power query in error
};

CardContact card_contact(const SweepReport& report);

/// How wide a shared cause is.
enum class CauseScope { node, chassis };

/// One cause that explains the state of several cards at once.
struct SharedCause {
    CauseScope scope = CauseScope::node;
    int node = 0;  ///< the node of a node cause; 0 for the chassis
    /// The cause's name, one of the fixed vocabulary of CAUSE_NAMES: a label value of
    /// the metrics, never a peer's text.
    std::string_view name;
    std::string_view words;          ///< what the cause is, for an operator
    std::vector<std::string> cards;  ///< the card locations it explains, in location order

    /// "node 7" or "chassis".
    std::string where() const;
};

/// The name a node or the chassis has while no cause holds.
inline constexpr std::string_view NO_CAUSE = "none";
/// Every name a cause can have, NO_CAUSE first.
inline constexpr std::string_view CAUSE_NAMES[] = {NO_CAUSE, "powered_off", "unreachable", "bmc_network",
                                                   "switch"};

/// The causes the reports (in location order, the BMC's among them) show: at most one
/// for the chassis, then one per node, in node order. A node or the chassis has a cause
/// only when at least two of its cards are present and not one of them was reached:
/// a single sick card stays a card. A node's cause is named even when the chassis's
/// explains it as well.
std::vector<SharedCause> shared_causes(const std::vector<SweepReport>& reports);

}  // namespace kestrun
