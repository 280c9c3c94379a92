#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/exec.h"
#include "runtime/settings.h"
#include "runtime/shell_quote.h"
#include "runtime/text.h"
#include "support/env_var.h"
#include "support/temp_dir.h"

namespace kestrun::testing {

/// Card 3_2 as the card step meets it, through the real command lines: the simulated
/// chassis's own stand-ins for the debug bridge, the card's tools and the power utility
/// answer from a scenario folder the test fills (healthy to start with); the fake ping of
/// tests/fakes answers the BMC's ping, and its fake timeout maps the power utility's
/// fixed path to the one on PATH. The card's own ping and download probe answer
/// from files too, so nothing leaves the machine.
class CardChassis {
public:
    CardChassis() {
        write("cards/3_2/power", "card 3-2 status: power on\n");
        write("cards/3_2/serial", "VC03028A1F\n");
        write("cards/3_2/getprop/agent.version", "2.4.1");
        write("cards/3_2/getprop/ro.build.description", "kona-user 11 rel");
        write("cards/3_2/uptime", "up 2 days, 3 hours, 4 minutes");
        write("cards/3_2/loadavg", "0.52 0.58 0.59 1/1234 5678\n");
        write("cards/3_2/netstat", "tcp 0 0 0.0.0.0:10302 0.0.0.0:* LISTEN 1234/AC_card_agent\n");
        write("cards/3_2/df",
              "Filesystem Size Used Avail Use% Mounted on\n/dev/block/dm-5 52G 23G 29G 45% /data\n");
        write("cards/3_2/eeprom", "MAC0 Addr: 021A2B3C4D5E\nVirtual IP(Tag22): 5.5.13.112\n");
        write("cards/3_2/ifconfig",
              "eth0 Link encap:Ethernet HWaddr 02:1a:2b:3c:4d:5e\n RX packets:9 errors:0\n TX packets:8 "
              "errors:0\n");
        write("cards/3_2/top",
              "Tasks: 412 total\n  Mem:  3.5G total,  2.0G used,  1.5G free,   61M buffers\n"
              " Swap:  1.7G total,     0 used,  1.7G free\n"
              "800%cpu  1%user 0%nice 4%sys 795%idle 0%iow\n  PID USER\n");
        write("cards/3_2/ping", "--- " + settings().ping_host +
                                    " ping statistics ---\n100 packets transmitted, 100 received, 0% packet "
                                    "loss\nrtt min/avg/max/mdev = 1/2/3/4 ms\n");
        write("cards/3_2/curl", "HTTP/1.1 200 OK\n");
        std::filesystem::create_directories(dir_ / "log");
    }

    /// Writes a file of the scenario (e.g. "cards/3_2/uptime"; FILE.rc holds an exit status).
    void write(const std::string& file, const std::string& content) {
        const std::filesystem::path path = dir_.path() / file;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    void remove(const std::string& file) { std::filesystem::remove_all(dir_.path() / file); }

    /// The bridge's calls in order, each as its arguments joined by blanks.
    std::vector<std::string> bridge_calls() const { return calls("adb_vc.log"); }
    /// The power utility's calls in order.
    std::vector<std::string> power_calls() const { return calls("android_util.log"); }

private:
    /// The tool passes only PATH to its commands: the chassis's stand-ins are reached
    /// through scripts in the test's folder that give them their scenario.
    std::string path_with_fakes() {
        const std::filesystem::path bin = dir_.path() / "bin";
        std::filesystem::create_directories(bin);
        for (const char* program : {"adb_vc", "android_util"}) {
            const std::filesystem::path script = bin / program;
            std::ofstream(script) << "#!/bin/sh\nSIM_SCENARIO=" << shell_quote(dir_.path().string())
                                  << " SIM_LOG=" << shell_quote((dir_.path() / "log").string()) << " exec "
                                  << shell_quote(std::string(KESTRUN_SIM_DIR) + "/bin/" + program)
                                  << " \"$@\"\n";
            std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        }
        const char* path = std::getenv("PATH");
        return std::string(KESTRUN_TEST_FAKES) + ":" + bin.string() + ":" + (path ? path : "");
    }

    std::vector<std::string> calls(const std::string& log) const {
        // The bridge logs its arguments quoted for the shell; the shell reads them back.
        const CmdResult result =
            exec_cmd("[ -f " + shell_quote((dir_.path() / "log" / log).string()) +
                     " ] || exit 0; while IFS= read -r l; do " + "eval \"set -- $l\"; echo \"$*\"; done < " +
                     shell_quote((dir_.path() / "log" / log).string()));
        std::vector<std::string> lines;
        for (std::string_view line : split(result.stdout_text, "\n"))
            if (!line.empty())
                lines.emplace_back(line);
        return lines;
    }

    TempDir dir_;
    EnvVar path_{"PATH", path_with_fakes()};
};

}  // namespace kestrun::testing
