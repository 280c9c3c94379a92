#include "checks/switch/switch_inspection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "checks/switch/vc_telnet.h"
#include "runtime/exec.h"
#include "runtime/failure.h"
#include "support/loopback_peer.h"
#include "support/switch_process_table.h"

namespace kestrun {
namespace {

using namespace std::chrono_literals;

// The process table's reading is tested in switch_parsers_test.cpp.
using testing::PROCESS_TABLE_HEADER;

TEST(SwitchProcess, ThroughBothPagersOfAConsole) {
    // The session answers each pager; the paged table gives the same names.
    using testing::Expect;
    using testing::Send;
    const std::string page1 = "show process\r\n" + PROCESS_TABLE_HEADER + "   85 mstpd S\r\n";
    const std::string rest = "   61 nsm S\r\n   81 hsl S\r\n   88 lacpd S\r\nSwitch#";
    const std::vector<std::vector<testing::PeerStep>> scripts = {
        {Send("enable\r\nSwitch#"), Expect("show process\r\n"), Send(page1 + "--More--"), Expect(" "),
         Send("\r        \r" + rest)},
        {Send("enable\r\nSwitch#"), Expect("show process\r\n"),
         Send(page1 + "Type <CR> to continue, Q<CR> to stop:"), Expect("\r\n"), Send("\r\n" + rest)},
    };
    for (const auto& script : scripts) {
        testing::LoopbackPeer peer(script);
        auto session = std::make_unique<VCTelnet>("127.0.0.1", peer.port(), 1s);
        std::this_thread::sleep_for(100ms);  // the "enable" echo waits unread, as after enter_enable
        EXPECT_EQ(switch_process(*session), "");
        session.reset();
        peer.finish();
        EXPECT_TRUE(peer.problems().empty());
    }
}

}  // namespace
}  // namespace kestrun
