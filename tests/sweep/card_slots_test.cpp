#include <gtest/gtest.h>

#include <algorithm>

#include "checks/card/card_parsers.h"
#include "runtime/failure.h"
#include "runtime/text.h"
#include "sweep/card_slots.h"

namespace kestrun {
namespace {

std::vector<std::string> names(const std::vector<CardSlot>& slots) {
    std::vector<std::string> out;
    for (const CardSlot& slot : slots)
        out.push_back(slot.name());
    return out;
}

// One rule for both: for every line, the sweep lists exactly the slots whose card step
// takes that line as the card's.
TEST(CardSlots, TheSweepListsTheSlotsWhoseCardStepTakesTheLine) {
    struct Case {
        const char* line;
        std::vector<std::string> slots;
    } const cases[] = {
        {"VC03028A1F\tdevice slot:vc-3-2", {"3_2"}},  // the bridge's own layout
        {"VC12058A1F\tdevice slot:vc-12-5", {"12_5"}},
        {"A device vc-11-2", {"11_2"}},  // -1-2 is no part of -11-2
        {"B device vc-1-23", {"1_2"}},   // but is of -1-23: a plain substring
        {"A device vc-1-10", {"1_1"}},
        {"VC-3-2 device", {"3_2"}},  // the serial is part of the line
        {"A device vc-1-2 vc-3-4", {"1_2", "3_4"}},
        {"A device vc-13-1", {}},  // out of range: no slot
        {"B device vc-1-6", {}},
        {"C device vc-0-1", {}},
        {"List of devices attached", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(names(bridge_slots(c.line)), c.slots);
        const std::string serial(split_words(c.line).empty() ? "" : split_words(c.line).front());
        for (const CardSlot& slot : all_slots()) {
            const bool listed = std::find(c.slots.begin(), c.slots.end(), slot.name()) != c.slots.end();
            SCOPED_TRACE(slot.name());
            if (listed) {
                EXPECT_EQ(parse_device_serial({0, c.line, ""}, slot), serial);
            } else {
                EXPECT_THROW(parse_device_serial({0, c.line, ""}, slot), Failure);
            }
        }
    }
}

TEST(CardSlots, BridgeListNamesItsSlotsOnceInLocationOrder) {
    struct Case {
        const char* what;
        const char* devices;
        std::vector<std::string> slots;
    } const cases[] = {
        {"out of order, an offline card counts",
         "List of devices attached\n"
         "VC03028A1F\tdevice slot:vc-3-2\n"
         "VC01018A1F\toffline slot:vc-1-1\n"
         "VC12058A1F\tdevice slot:vc-12-5\n\n",
         {"1_1", "3_2", "12_5"}},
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
