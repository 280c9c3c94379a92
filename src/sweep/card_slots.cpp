#include "sweep/card_slots.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "runtime/debug.h"
#include "runtime/exec.h"
#include "runtime/text.h"
#include "sweep/parallel_jobs.h"

namespace kestrun {

namespace {

constexpr const char* POWER_UTILITY = "/usr/local/bin/android_util";

/// True when `line` holds "-N-C" not followed by a digit.
bool names_slot(std::string_view line, const CardSlot& slot) {
    const std::string mark = "-" + std::to_string(slot.node) + "-" + std::to_string(slot.card);
    for (std::size_t at = line.find(mark); at != std::string_view::npos; at = line.find(mark, at + 1)) {
        const std::size_t end = at + mark.size();
        if (end == line.size() || std::isdigit(static_cast<unsigned char>(line[end])) == 0)
            return true;
    }
    return false;
}

}  // namespace

std::string CardSlot::name() const {
    return std::to_string(node) + "_" + std::to_string(card);
}

std::vector<CardSlot> all_slots() {
    std::vector<CardSlot> slots;
    for (int node = 1; node <= CHASSIS_NODES; ++node)
        for (int card = 1; card <= NODE_CARDS; ++card)
            slots.push_back({node, card});
    return slots;
}

std::vector<CardSlot> bridge_slots(std::string_view devices) {
    std::vector<CardSlot> found;
    for (std::string_view line : split(devices, "\n")) {
        const std::vector<std::string_view> words = split_words(line);
        if (words.size() < 2)
            continue;
        // What follows the serial: the serial itself may hold anything.
        const std::string_view after_serial =
            line.substr(static_cast<std::size_t>(words[0].data() - line.data()) + words[0].size());
        for (const CardSlot& slot : all_slots())
            if (names_slot(after_serial, slot) && std::find(found.begin(), found.end(), slot) == found.end())
                found.push_back(slot);
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool power_says_absent(std::string_view answer) {
    return contains(answer, "not present") && !contains(answer, "busid") && !contains(answer, "power on");
}

std::vector<CardSlot> find_cards(int jobs) {
    std::vector<CardSlot> listed;
    try {
        const CmdResult devices = exec_cmd("adb_vc devices");
        if (devices.code == 0)
            listed = bridge_slots(devices.stdout_text);
    } catch (const std::exception& e) {
        // The power queries still find every card that is there.
        debug_print(std::string("sweep: the bridge's device list: ") + e.what());
    }

    std::vector<CardSlot> unlisted;
    for (const CardSlot& slot : all_slots())
        if (!std::binary_search(listed.begin(), listed.end(), slot))
            unlisted.push_back(slot);
    std::vector<char> present(unlisted.size(), 0);
    run_parallel(unlisted.size(), jobs, [&unlisted, &present](std::size_t i) {
        const CardSlot& slot = unlisted[i];
        // SIGKILL a second after timeout(1)'s SIGTERM: a utility that ignores it costs 4 s
        // a round, not the whole command_timeout.
        const std::string query = "timeout -k 1 3 " + std::string(POWER_UTILITY) + " status " +
                                  std::to_string(slot.node) + " " + std::to_string(slot.card) + " 2>&1";
        try {
            present[i] = power_says_absent(exec_cmd(query).stdout_text) ? 0 : 1;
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
