// What the switch console and the platform database send: the pager prompt test, the
// eager read's cut, the prompt removal, the paged line display, the process table, the
// VLAN map and the database's card VLAN rows.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "checks/switch/switch_inspection.h"
#include "checks/switch/vc_telnet.h"
#include "fuzz_support.h"

using kestrun::fuzz::allow_failure;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const int reader = input.ConsumeIntegralInRange(0, 3);
    const std::string text = input.ConsumeRemainingBytesAsString();
    switch (reader) {
        case 0: {
            const std::string_view answer = kestrun::pager_answer(text);
            kestrun::fuzz::require(answer.empty() || answer == "\r\n" || answer == " ");
            (void)kestrun::cut_eager_output(text);
            (void)kestrun::remove_prompts(text);
            (void)kestrun::displayed_line(text);
            break;
        }
        case 1:
            allow_failure([&] { (void)kestrun::switch_process_names(text); });
            allow_failure([&] { (void)kestrun::process_finding(text); });
            break;
        case 2:
            allow_failure([&] {
                const kestrun::VlanMap map = kestrun::parse_vlan_map(text);
                allow_failure(
                    [&] { (void)kestrun::compare_card_vlans(kestrun::parse_card_vlan_rows(text), map); });
            });
            break;
        default:
            allow_failure(
                [&] { (void)kestrun::compare_card_vlans(kestrun::parse_card_vlan_rows(text), {}); });
            (void)kestrun::mysql_client_options(text);
            break;
    }
    return 0;
}
