// The chassis the tool looks after: its size, its fixed addresses, and how its peers
// name a card. Every other place asks here.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrun {

inline constexpr int CHASSIS_NODES = 12;
inline constexpr int NODE_CARDS = 5;

/// The BMC's internal address, as the cards reach it.
inline constexpr std::string_view BMC_ADDRESS = "5.5.13.11";
/// The chassis switch's console address.
inline constexpr std::string_view SWITCH_ADDRESS = "5.5.13.10";
/// The card power utility: "status N" answers for a node, "status N C" for a card.
inline constexpr std::string_view POWER_UTILITY = "/usr/local/bin/android_util";
/// The debug bridge's device list: one line per card it knows (any state), which names
/// the card's slot (slot_listed).
inline constexpr std::string_view BRIDGE_DEVICE_LIST = "adb_vc devices";

/// A card's power: what the power utility's answer says, and the word of the card's
/// power line.
enum class PowerState {
    on,
    off,      ///< powered off, or an answer that says nothing else
    absent,   ///< no card in the slot
    error,    ///< a bus fault of the board
    timeout,  ///< the query was not answered in time
};

/// "on", "off", "absent", "error" or "timeout".
std::string_view power_word(PowerState state);

/// The power utility's answer for a node or a card: "busid" anywhere is a bus fault
/// (error), else "power on" is on, else "not present" is absent, else (power off, nothing
/// within the time limit) off.
PowerState read_power_answer(std::string_view answer);

/// One card position of the chassis.
struct CardSlot {
    int node = 0;  ///< 1 to CHASSIS_NODES
    int card = 0;  ///< 1 to NODE_CARDS

    /// The slot at node and card, when both are in range.
    static std::optional<CardSlot> at(long long node, long long card);

    /// "N_C", as the command line writes a location.
    std::string name() const;
    /// The slot's place in location order, 1 (1_1) to CHASSIS_NODES * NODE_CARDS.
    constexpr int index() const { return (node - 1) * NODE_CARDS + card; }
    /// The card's virtual address: 5.5.13.(index + 100), i.e. 5.5.13.(N*5+C+95).
    std::string virtual_address() const;
    /// The switch's number for the card in its VLAN map, 3001 to 3060.
    long long logical_value() const;

    /// Location order: by node, then by card.
    auto operator<=>(const CardSlot&) const = default;
};

inline constexpr CardSlot FIRST_SLOT{1, 1};
inline constexpr CardSlot LAST_SLOT{CHASSIS_NODES, NODE_CARDS};

/// The switch's number for a node and a card as the platform's database names them:
/// 2995 + 5 * node + card, for any numbers (a row for a card the chassis cannot hold
/// still gets the number its formula gives); nothing beyond the range of long long.
std::optional<long long> logical_value(long long node, long long card);

/// Every slot of the chassis in location order.
std::vector<CardSlot> all_slots();

/// Why a text names no slot.
enum class SlotNameFault {
    not_node_card,  ///< not two integers joined by "_"
    out_of_range,   ///< a node or card outside the chassis
};

/// The slot a location "N_C" names: two decimal integers (blanks around each and a sign
/// allowed, " 12 _ +5") joined by one "_". The node is checked before the card is read,
/// so "13_x" is out of range.
std::variant<CardSlot, SlotNameFault> parse_slot_name(std::string_view text);

/// The mark of a slot in the bridge's device list: "-N-C" (the platform's bridge ends a
/// line with "slot:vc-N-C").
std::string listing_mark(const CardSlot& slot);

/// True when a line of the bridge's device list is the slot's: it holds the slot's
/// listing_mark anywhere. The rule of a plain substring search, as grep applies it to
/// the list for the card step: "-1-2" is no part of "-11-2", but is of "-1-23".
bool slot_listed(std::string_view line, const CardSlot& slot);

}  // namespace kestrun
