// The slots of the chassis that hold a card, from the bridge's list and the power queries.
#pragma once

#include <string_view>
#include <vector>

#include "findings/chassis.h"

namespace kestrun {

/// The slots a device list of the bridge (BRIDGE_DEVICE_LIST) names, in location order,
/// each once: those whose card step would take a line of it (slot_listed). Any device
/// state counts: an offline card is still there.
std::vector<CardSlot> bridge_slots(std::string_view devices);

/// True when the power utility's answer for one slot says that it holds no card: it
/// mentions "not present" and neither a bus fault ("busid") nor "power on". Any other
/// answer, an empty one (a query that hung) included, counts as a card.
bool power_says_absent(std::string_view answer);

/// The slots that hold a card, in location order: those the bridge lists, and those of
/// the others whose power query (the card step's own) does not say that the slot is
/// empty. The queries run `jobs` at a time, so a utility that hangs costs its 3-second
/// limit once per round, not once per slot.
std::vector<CardSlot> find_cards(int jobs);

}  // namespace kestrun
