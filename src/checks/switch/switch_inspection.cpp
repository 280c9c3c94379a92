/*
 * Inspects the switch over one console session and returns its findings as text. chk_switch joins
 * what switch_ctl gathers; that function moves the session from privileged mode, where the
 * processes are listed, into the shell, where the VLAN map is read and then compared with the
 * database's rows. The order matters because each read depends on the mode entered before it.
 */
#include "checks/switch/switch_inspection.h"

#include <string>
#include <utility>

#include "checks/switch/vc_telnet.h"
#include "runtime/exec.h"
#include "runtime/guard.h"
#include "runtime/settings.h"
#include "runtime/text.h"

namespace kestrun {

std::string switch_process(VCTelnet& session) {
    return process_finding(session.send_cmd("show process"));
}

VlanMap switch_get_vlan_map(VCTelnet& session) {
    ReadOptions options;
    options.marker = "end";
    return parse_vlan_map(
        session.send_cmd("cat /vlan_map.txt", std::chrono::milliseconds(0), ReadMode::until, options));
}

std::vector<CardVlanRow> select_all_card_vlan() {
    Guarded<std::vector<CardVlanRow>> rows = guarded("select_all_card_vlan ", [] {
        const std::string client_options = mysql_client_options(settings().db_password);
        const CmdResult result = exec_cmd(SELECT_CARD_VLAN_COMMAND,
                                          {.input = client_options, .keep_bytes = CARD_VLAN_OUTPUT_BYTES});
        // The view points into result, so the rows must be parsed while result lives. In a cut
        // output without a newline, npos + 1 wraps to 0 and no row is left.
        std::string_view output = result.stdout_text;
        // Cut short: its last line may be a part of a row.
        if (result.stdout_dropped != 0)
            output = output.substr(0, output.rfind('\n') + 1);
        return parse_card_vlan_rows(output);
    });
    // With no rows, the comparison runs on an empty list rather than ending the inspection.
    if (failed(rows))
        return {};
    return std::get<std::vector<CardVlanRow>>(std::move(rows));
}

std::vector<std::string> chk_switch_vlan(const VlanMap& vlan_map) {
    return compare_card_vlans(select_all_card_vlan(), vlan_map);
}

std::vector<std::string> switch_ctl() {
    std::vector<std::string> findings;
    // A failure keeps the findings gathered before it.
    (void)guarded("switch_ctl: ", [&findings] {
        VCTelnet session;  // says goodbye and closes on every way out
        session.enter_enable();
        if (std::string process = switch_process(session); !process.empty())
            findings.push_back(std::move(process));
        // When the shell does not start, the VLAN check is skipped and a process finding is still
        // returned.
        if (session.start_shell()) {
            const VlanMap vlan_map = switch_get_vlan_map(session);
            for (std::string& mismatch : chk_switch_vlan(vlan_map))
                findings.push_back(std::move(mismatch));
        }
    });
    return findings;
}

std::string chk_switch() {
    return join(switch_ctl(), ",");
}

}  // namespace kestrun
