// The sweep's readers of outside text: the bridge's device list, a power answer, and an
// inspection's output read into a sweep line and the chassis map.
#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "runtime/record.h"
#include "sweep/card_slots.h"
#include "sweep/chassis_map.h"
#include "sweep/sweep_report.h"

namespace {

std::size_t characters(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kestrun::fuzz::require;
    const std::string text(kestrun::fuzz::as_text(data, size));

    const auto slots = kestrun::bridge_slots(text);
    require(std::is_sorted(slots.begin(), slots.end()));
    require(std::adjacent_find(slots.begin(), slots.end()) == slots.end());
    for (const kestrun::CardSlot& slot : slots)
        require(slot.node >= 1 && slot.node <= kestrun::CHASSIS_NODES && slot.card >= 1 &&
                slot.card <= kestrun::NODE_CARDS);
    (void)kestrun::power_says_absent(text);

    // Any output is a line: a report kept as it came, or a stand-in of code 100001.
    const kestrun::SweepReport report = kestrun::read_inspection("3_2", {0, text, 0, ""}, 0);
    const kestrun::Record line = kestrun::Record::parse(report.line, nullptr, false);
    require(line.is_object() && line.size() == 3 && line.items().begin().key() == "code");
    require(line["location"] == "3_2" && line["code"] == report.code);
    const kestrun::ViewStyle style{};  // 80 columns, no colour
    for (const std::string& row : kestrun::chassis_map_lines({report}, style)) {
        require(characters(row) < style.columns);
        for (unsigned char c : row)
            require(c >= 0x20 && c != 0x7F);
    }
    return 0;
}
