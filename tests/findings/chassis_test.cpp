/*
 * Pins the numbering of the chassis: 12 nodes of 5 cards give 60 slots, and a slot's name, address
 * and logical value all follow from its node and card. Slots are built from numbers or from text,
 * and both ways turn down a position outside the chassis.
 */
#include <gtest/gtest.h>

#include <string>

#include "findings/chassis.h"

namespace kestrun {
namespace {

TEST(Chassis, SlotsInLocationOrderWithTheirAddresses) {
    const auto slots = all_slots();
    ASSERT_EQ(slots.size(), 60u);
    EXPECT_EQ(slots.front(), FIRST_SLOT);
    // Node 1 fills indexes 0 to 4, so index 5 is the first card of node 2.
    EXPECT_EQ(slots[5].name(), "2_1");
    EXPECT_EQ(slots.back(), LAST_SLOT);
    // Slot 3_2 is number (3 - 1) * 5 + 2 = 12, hence the address ending in 112 and the logical
    // value 3012.
    struct Case {
        CardSlot slot;
        const char* name;
        const char* address;
        long long logical;
    } const cases[] = {
        {{1, 1}, "1_1", "5.5.13.101", 3001},   {{1, 5}, "1_5", "5.5.13.105", 3005},
        {{2, 1}, "2_1", "5.5.13.106", 3006},   {{3, 2}, "3_2", "5.5.13.112", 3012},
        {{12, 5}, "12_5", "5.5.13.160", 3060},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.slot.name(), c.name);
        EXPECT_EQ(c.slot.virtual_address(), c.address);
        EXPECT_EQ(c.slot.logical_value(), c.logical);
    }
}

TEST(Chassis, OnlyNodesAndCardsOfTheChassisAreSlots) {
    EXPECT_EQ(CardSlot::at(12, 5), (CardSlot{12, 5}));
    // 4294967297 is 2^32 + 1 and would become node 1 if cut to 32 bits, so the range has to be
    // checked on the wide value.
    for (const auto& [node, card] :
         {std::pair{0LL, 1LL}, {13LL, 1LL}, {1LL, 0LL}, {1LL, 6LL}, {-1LL, 2LL}, {4294967297LL, 1LL}}) {
        SCOPED_TRACE(std::to_string(node) + "_" + std::to_string(card));
        EXPECT_EQ(CardSlot::at(node, card), std::nullopt);
    }
}

// The command line's texts for each fault are tested with parse_location.
TEST(Chassis, SlotNames) {
    EXPECT_EQ(parse_slot_name(" 12 _ +5"), (std::variant<CardSlot, SlotNameFault>(CardSlot{12, 5})));
    EXPECT_EQ(parse_slot_name("13_x"), (std::variant<CardSlot, SlotNameFault>(SlotNameFault::out_of_range)));
    EXPECT_EQ(parse_slot_name("x_9"), (std::variant<CardSlot, SlotNameFault>(SlotNameFault::not_node_card)));
    // The node does not fit in 64 bits, yet it counts as out of range, not as malformed text.
    EXPECT_EQ(parse_slot_name("99999999999999999999_1"),
              (std::variant<CardSlot, SlotNameFault>(SlotNameFault::out_of_range)));
}

}  // namespace
}  // namespace kestrun
