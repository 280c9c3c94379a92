/*
 * Finds the occupied slots in two steps: the bridge's device list settles the slots it names, and
 * the others are asked for their power state in parallel. Doubt counts as a card, so a failed list
 * or query never hides one.
 */
#include "sweep/card_slots.h"

#include <algorithm>
#include <exception>

#include "checks/card/card_check.h"
#include "runtime/debug.h"
#include "runtime/exec.h"
#include "runtime/text.h"
#include "sweep/parallel_jobs.h"

namespace kestrun {

std::vector<CardSlot> bridge_slots(std::string_view devices) {
    std::vector<CardSlot> found;
    // Going through the slots outside and the lines inside gives slot order, and the break keeps a
    // slot listed twice from being added twice.
    for (const CardSlot& slot : all_slots()) {
        for (std::string_view line : split(devices, "\n")) {
            if (slot_listed(line, slot)) {
                found.push_back(slot);
                break;
            }
        }
    }
    return found;
}

bool power_says_absent(std::string_view answer) {
    return read_power_answer(answer) == PowerState::absent;
}

std::vector<CardSlot> find_cards(int jobs) {
    std::vector<CardSlot> listed;
    try {
        const CmdResult devices = exec_cmd(std::string(BRIDGE_DEVICE_LIST));
        if (devices.code == 0)
            listed = bridge_slots(devices.stdout_text);
    } catch (const std::exception& e) {
        // The power queries still find every card that is there.
        debug_print(std::string("sweep: the bridge's device list: ") + e.what());
    }

    std::vector<CardSlot> unlisted;
    // binary_search needs `listed` in CardSlot's own order, so all_slots must yield its slots that
    // way.
    for (const CardSlot& slot : all_slots())
        if (!std::binary_search(listed.begin(), listed.end(), slot))
            unlisted.push_back(slot);
    // Elements are char because vector<bool> packs its bits, and parallel jobs writing
    // neighbouring ones would race.
    std::vector<char> present(unlisted.size(), 0);
    run_parallel(unlisted.size(), jobs, [&unlisted, &present](std::size_t i) {
        const CardSlot& slot = unlisted[i];
        try {
            present[i] = power_says_absent(power_answer(slot)) ? 0 : 1;
        } catch (const std::exception& e) {
            // An answer that cannot be read is no proof of an empty slot: the card's
            // own inspection will say what is wrong.
            debug_print(std::string("sweep: ") + e.what());
            present[i] = 1;
        }
    });

    std::vector<CardSlot> cards = listed;
    for (std::size_t i = 0; i < unlisted.size(); ++i)
        if (present[i] != 0)
            cards.push_back(unlisted[i]);
    std::sort(cards.begin(), cards.end());
    return cards;
}

}  // namespace kestrun
