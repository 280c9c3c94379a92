#include <gtest/gtest.h>

#include "sweep/card_slots.h"

namespace kestrun {
namespace {

std::vector<std::string> names(const std::vector<CardSlot>& slots) {
    std::vector<std::string> out;
    for (const CardSlot& slot : slots)
        out.push_back(slot.name());
    return out;
}

TEST(CardSlots, AllSlotsInLocationOrder) {
    const auto slots = all_slots();
    ASSERT_EQ(slots.size(), 60u);
    EXPECT_EQ(slots.front().name(), "1_1");
    EXPECT_EQ(slots[5].name(), "2_1");
    EXPECT_EQ(slots.back().name(), "12_5");
}

TEST(CardSlots, BridgeListNamesItsSlots) {
    struct Case {
        const char* what;
        const char* devices;
        std::vector<std::string> slots;
    } const cases[] = {
        {"the bridge's own layout, out of order, an offline card counts",
         "List of devices attached\n"
         "VC03028A1F\tdevice slot:vc-3-2\n"
         "VC01018A1F\toffline slot:vc-1-1\n"
         "VC12058A1F\tdevice slot:vc-12-5\n\n",
         {"1_1", "3_2", "12_5"}},
        {"-1-2 is no part of -11-2 or -1-23", "A device vc-11-2\nB device vc-1-23\n", {"11_2"}},
        {"out of range and malformed positions", "A device vc-13-1\nB device vc-1-6\nC device vc-0-1\n", {}},
        {"the serial is not read for a position", "VC-3-2 device\n", {}},
        {"a line of one word names nothing", "vc-3-2\n", {}},
        {"a slot named twice comes once; CR LF lines", "A device vc-3-2\r\nB device vc-3-2\r\n", {"3_2"}},
        {"nothing listed", "List of devices attached\n\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(names(bridge_slots(c.devices)), c.slots);
    }
}

TEST(CardSlots, OnlyNotPresentMeansAnEmptySlot) {
    struct Case {
        const char* answer;
        bool absent;
    } const cases[] = {
        {"card 3-2 not present", true},
        {"card 3-2 status: power on", false},
        {"card 3-2 status: power off", false},
        {"", false},  // a query that hung: better inspected than skipped
        {"i2c busid 0x23 error: card not present", false},  // a bus fault is the node's finding
        {"card 3-2 not present, power on", false},
        {"android_util: not found", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(power_says_absent(c.answer), c.absent);
    }
}

}  // namespace
}  // namespace kestrun
