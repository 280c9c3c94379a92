/*
 * Turns node and card numbers into the forms the peers use (a name, an address, a VLAN number, a
 * listing mark) and reads names and power answers back into checked values. CardSlot::at holds the
 * range check and parse_slot_name ends in it, but CardSlot is a plain aggregate, so one filled in
 * directly is not checked. Nothing here keeps state, so calls may come in any order.
 */
#include "findings/chassis.h"

#include "runtime/numbers.h"
#include "runtime/text.h"

namespace kestrun {

std::string_view power_word(PowerState state) {
    switch (state) {
        case PowerState::on:
            return "on";
        case PowerState::off:
            return "off";
        case PowerState::absent:
            return "absent";
        case PowerState::error:
            return "error";
        case PowerState::timeout:
            return "timeout";
    }
    // Reached only by a value that is none of the enumerators.
    return "off";
}

PowerState read_power_answer(std::string_view answer) {
    if (contains(answer, "busid"))
        return PowerState::error;
    if (contains(answer, "power on"))
        return PowerState::on;
    if (contains(answer, "not present"))
        return PowerState::absent;
    return PowerState::off;
}

std::optional<CardSlot> CardSlot::at(long long node, long long card) {
    // Checked while still long long, so the casts below cannot cut a number: 4294967297 is refused
    // instead of becoming 1.
    if (node < 1 || node > CHASSIS_NODES || card < 1 || card > NODE_CARDS)
        return std::nullopt;
    return CardSlot{static_cast<int>(node), static_cast<int>(card)};
}

std::string CardSlot::name() const {
    return std::to_string(node) + "_" + std::to_string(card);
}

std::string CardSlot::virtual_address() const {
    return "5.5.13." + std::to_string(index() + 100);
}

// The body names the namespace because this member hides the free function of the same name.
long long CardSlot::logical_value() const {
    // A slot's number is always in range.
    return kestrun::logical_value(node, card).value_or(0);
}

std::optional<long long> logical_value(long long node, long long card) {
    long long value = 0;
    // Each builtin returns true on overflow, which ends the sum before a wrapped value is used.
    // For 2_3: 2 * 5 = 10, then 3005, then 3008.
    if (__builtin_mul_overflow(node, static_cast<long long>(NODE_CARDS), &value) ||
        __builtin_add_overflow(value, 2995LL, &value) || __builtin_add_overflow(value, card, &value))
        return std::nullopt;
    return value;
}

std::vector<CardSlot> all_slots() {
    std::vector<CardSlot> slots;
    for (int node = 1; node <= CHASSIS_NODES; ++node)
        for (int card = 1; card <= NODE_CARDS; ++card)
            slots.push_back({node, card});
    return slots;
}

std::variant<CardSlot, SlotNameFault> parse_slot_name(std::string_view text) {
    const auto pieces = split(text, "_");
    if (pieces.size() != 2)
        return SlotNameFault::not_node_card;
    const std::optional<long long> node = read_integer_clamped(pieces[0]);
    if (!node)
        return SlotNameFault::not_node_card;
    if (*node < 1 || *node > CHASSIS_NODES)
        return SlotNameFault::out_of_range;
    const std::optional<long long> card = read_integer_clamped(pieces[1]);
    if (!card)
        return SlotNameFault::not_node_card;
    // The node has passed its check, so a refusal here means the card.
    const std::optional<CardSlot> slot = CardSlot::at(*node, *card);
    if (!slot)
        return SlotNameFault::out_of_range;
    return *slot;
}

std::string listing_mark(const CardSlot& slot) {
    return "-" + std::to_string(slot.node) + "-" + std::to_string(slot.card);
}

bool slot_listed(std::string_view line, const CardSlot& slot) {
    return contains(line, listing_mark(slot));
}

}  // namespace kestrun
