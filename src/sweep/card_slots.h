#pragma once

#include <compare>
#include <string>
#include <string_view>
#include <vector>

namespace kestrun {

inline constexpr int CHASSIS_NODES = 12;
inline constexpr int NODE_CARDS = 5;

/// One card position of the chassis.
struct CardSlot {
    int node = 0;  ///< 1 to CHASSIS_NODES
    int card = 0;  ///< 1 to NODE_CARDS

    /// "N_C", as the command line writes a location.
    std::string name() const;

    /// Location order: by node, then by card.
    auto operator<=>(const CardSlot&) const = default;
};

/// Every slot of the chassis in location order.
std::vector<CardSlot> all_slots();

/// The slots a device list of the bridge ("adb_vc devices") names, in location order,
/// each once: a line of at least two words (the serial first) that holds, after the
/// serial, a hyphen, the node, a hyphen and the card not followed by another digit
/// ("... slot:vc-3-2"). Any device state counts: an offline card is still there.
std::vector<CardSlot> bridge_slots(std::string_view devices);

/// True when the power utility's answer for one slot says that it holds no card: it
/// mentions "not present" and neither a bus fault ("busid") nor "power on". Any other
/// answer, an empty one (a query that hung) included, counts as a card.
bool power_says_absent(std::string_view answer);

/// The slots that hold a card, in location order: those the bridge lists, and those of
/// the others whose power query does not say that the slot is empty. The queries run
/// `jobs` at a time, so a utility that hangs costs its 3-second limit once per round,
/// not once per slot.
std::vector<CardSlot> find_cards(int jobs);

}  // namespace kestrun
