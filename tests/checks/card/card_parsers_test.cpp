/*
 * Feeds captured command output straight to the card parsers, with no card or child process
 * involved. The cases separate three outcomes: a value that was read, a default when the text
 * holds nothing usable, and a Failure when the text cannot be accepted. Only parse_device_serial
 * and card_text_value also receive the exit status, as the first member of CmdResult; the others
 * see the text alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "checks/card/card_parsers.h"
#include "runtime/failure.h"

namespace kestrun {
namespace {

// Which line is a slot's is tested for the card step and the sweep together, in
// tests/sweep/card_slots_test.cpp.
TEST(CardParsers, DeviceSerialIsTheFirstWordOfTheSlotsFirstLine) {
    const CardSlot slot{3, 2};
    // Slot 3-2 is listed twice, so the expected serial shows that its first line wins over VC99,
    // and that the carriage return at the line's end does no harm.
    const std::string list =
        "List of devices attached\nVC01018A1F\tdevice slot:vc-1-1\nVC03028A1F\tdevice slot:vc-3-2\r\n"
        "VC99\tdevice slot:vc-3-2\n";
    EXPECT_EQ(parse_device_serial({0, list, ""}, slot), "VC03028A1F");
    // An offline first line is still the one taken when a later line of the slot says
    // "device".
    EXPECT_EQ(parse_device_serial({0, "VC7\toffline slot:vc-3-2\nVC8\tdevice slot:vc-3-2", ""}, slot), "VC7");
    // The last two lists hold a usable line and still fail, because a list cut short by the time
    // limit or by a signal does not count as an answer.
    struct Case {
        const char* name;
        CmdResult result;
    } const missing[] = {
        {"no line of the slot", {0, "List of devices attached\nVC01018A1F\tdevice slot:vc-1-1", ""}},
        {"nothing listed", {0, "", ""}},
        {"grep found no line", {1, "", ""}},
        {"offline device", {0, "VC03028A1F\toffline slot:vc-3-2", ""}},
        {"a list stopped by its time limit", {EXEC_TIMEOUT_CODE, "VC03028A1F\tdevice slot:vc-3-2", ""}},
        {"a list ended by a signal", {-9, "VC03028A1F\tdevice slot:vc-3-2", ""}},
    };
    for (const auto& c : missing) {
        SCOPED_TRACE(c.name);
        try {
            parse_device_serial(c.result, slot);
            // The message matters as well as the throw, so the catch block compares it.
            // ADD_FAILURE reports a missing throw without ending the loop.
            ADD_FAILURE() << "no failure";
        } catch (const Failure& e) {
            EXPECT_STREQ(e.what(), "adb device not exist");
        }
    }
}

TEST(CardParsers, TextValueLosesItsCommasAndFailedCommandsAreNamed) {
    EXPECT_EQ(card_text_value({0, "up 2 days, 3 hours, 4 minutes", ""}), "up 2 days 3 hours 4 minutes");
    // The exit status is decisive: 2.4.1 is dropped when the status is 1, whereas empty output
    // with status 0 is a valid empty value.
    EXPECT_EQ(card_text_value({1, "2.4.1", "error"}), "cmd exec error");
    EXPECT_EQ(card_text_value({0, "", ""}), "");
}

// The fourth word of a socket line is the local address, and its port has to be 10302. A first
// line on 8080 gives port_error even when the second line has the right port.
TEST(CardParsers, AgentProcessLooksAtTheFirstSocketOnly) {
    struct Case {
        const char* name;
        const char* output;
        AgentProcess expected;
    } const cases[] = {
        {"agent port", "tcp 0 0 0.0.0.0:10302 0.0.0.0:* LISTEN 1234/AC_card_agent", AgentProcess::running},
        {"another port", "tcp 0 0 0.0.0.0:10301 0.0.0.0:* LISTEN 1234/AC_card_agent",
         AgentProcess::port_error},
        {"agent port on the second line only",
         "tcp6 0 0 :::8080 :::* LISTEN 1234/AC_card_agent\ntcp 0 0 0.0.0.0:10302 0.0.0.0:* LISTEN "
         "1234/AC_card_agent",
         AgentProcess::port_error},
        {"no agent", "tcp 0 0 127.0.0.1:5037 0.0.0.0:* LISTEN 612/adbd", AgentProcess::error},
        {"nothing", "", AgentProcess::error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_agent_process(c.output), c.expected);
    }
    // The agent's name is present, so this is not the "no agent" answer, but there is no address
    // to read the port from.
    EXPECT_THROW(parse_agent_process("AC_card_agent 10302"), Failure);  // no fourth word
}

TEST(CardParsers, DataSpaceIsTheFirstNumberOfAPercentage) {
    EXPECT_EQ(parse_data_space("45%"), 45.0);
    EXPECT_EQ(parse_data_space("7.5%"), 7.5);
    EXPECT_EQ(parse_data_space("45"), 0.0);  // no "%"
    EXPECT_EQ(parse_data_space("%"), 0.0);
    EXPECT_EQ(parse_data_space(""), 0.0);
    // Here 1.2.3 is taken as one malformed number and throws, whereas a missing number or a
    // missing % quietly gives 0.0.
    EXPECT_THROW(parse_data_space("1.2.3%"), Failure);
}

TEST(CardParsers, EepromTakesTheTextAfterTheLastColonAndTheLastLineWins) {
    // The carriage return after 3.2 must not reach the slot, and the second Tag22 line replaces
    // the first.
    const EepromInfo info = parse_eeprom(
        "Board Product Name: ARM865\n"
        "MAC0 Addr: 02:1A:2B:3C:4D:5E\n"
        "AssetTag1(Tag14): 5.5.13.11\n"
        "Card Inner Address(Tag18): 3.2\r\n"
        "Virtual IP(Tag22): 5.5.13.100\n"
        "Virtual IP(Tag22): 5.5.13.112\n"
        "MAC0 Addr AssetTag1 both labels\n");
    EXPECT_EQ(info.mac0, "MAC0 Addr AssetTag1 both labels");  // no colon: the whole line, first label
    EXPECT_EQ(info.tag14, "5.5.13.11");
    EXPECT_EQ(info.slot, "3.2");
    EXPECT_EQ(info.vip, "5.5.13.112");
    // Cutting after the last colon leaves only 5E, so a MAC keeps all its digits only when it is
    // written without colons.
    EXPECT_EQ(parse_eeprom("MAC0 Addr: 02:1A:2B:3C:4D:5E").mac0, "5E");
    EXPECT_EQ(parse_eeprom("eeprom_tools: not found"), EepromInfo{});
}

// The RX line after TX is there to catch reading too far: it would turn 1834562 into 5.
const char* const IFCONFIG =
    "eth0      Link encap:Ethernet  HWaddr 02:1a:2b:3c:4d:5e  Driver stmmac\n"
    "          inet addr:5.5.13.112  Bcast:5.5.13.255  Mask:255.255.255.0\n"
    "          RX packets:1834562 errors:0 dropped:0 overruns:0 frame:0\n"
    "          TX packets:0 errors:0 dropped:0 overruns:0 carrier:0\n"
    "          RX packets:5 errors:0\n";

// A counter of -1 means not read, while 0 is a real count, as for TX in the full case. The address
// loses its colons and is put in upper case. A "No such device" line gives the defaults even after
// complete output.
TEST(CardParsers, IfconfigReadsAddressAndCountersUpToTheTxLine) {
    struct Case {
        const char* name;
        std::string output;
        Eth0Data expected;
    } const cases[] = {
        {"full", IFCONFIG, {"021A2B3C4D5E", 1834562, 0}},
        {"no such device", std::string(IFCONFIG) + "eth0: No such device", {"", -1, -1}},
        {"count after a blank", "RX packets 812 bytes 1\nTX packets:790", {"", -1, 790}},
        {"count that is no number", "RX packets:abc\nTX packets:-1", {"", -1, -1}},
        {"nothing", "", {"", -1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_ifconfig(c.output), c.expected);
    }
    // The address is the fifth word of the HWaddr line, after eth0, Link, encap:Ethernet and
    // HWaddr.
    EXPECT_THROW(parse_ifconfig("eth0 HWaddr"), Failure);  // no fifth word
}

// The expected numbers are free memory and idle CPU in rounded percent, the CPU capacity, and the
// CPU in use. For the healthy card, 1.5 of 3.5 is 43%, 748 of 800 is 94%, and 800 - 748 leaves
// 52.0. Units step by 1024: 300M of 3584M is 8%. A capacity of 0 must not be divided by, so its
// idle share is 0.
TEST(CardParsers, TopReadsMemoryAndCpuLines) {
    struct Case {
        const char* name;
        const char* output;
        TopData expected;
    } const cases[] = {
        {"healthy card",
         "  Mem:  3.5G total,  2.0G used,  1.5G free,   61M buffers\n"
         "800%cpu  24%user   0%nice  21%sys 748%idle   0%iow   7%irq   0%sirq   0%host",
         {43, 94, "800", 52.0}},
        {"3.5G total, 300M free", "Mem: 3.5G total, 3.2G used, 300M free, 1M buffers", {8, 0, "800", {}}},
        {"795 of 800 idle", "800%cpu 1%user 0%nice 4%sys 795%idle 0%iow", {0, 99, "800", 5.0}},
        {"zero capacity keeps cpu", "0%cpu 0%user 0%nice 0%sys 0%idle 0%iow", {0, 0, "0", 0.0}},
        {"three parts only", "Mem: 3.5G total, 2.0G used, 1.5G free", {}},
        {"free not third", "Mem: 3.5G total, 1.5G free, 2.0G used, 1M buffers", {}},
        {"unknown unit: total 0", "Mem: 3.5X total, 2.0G used, 1.5G free, 1M buffers", {}},
        {"unknown unit: free 0", "Mem: 3.5G total, 2.0G used, 1.5X free, 1M buffers", {0, 0, "800", {}}},
        {"five words are too few", "800%cpu 1%user 0%nice 4%sys 795%idle", {}},
        {"reading ends at the process header",
         "  PID USER  PR\n800%cpu 1%user 0%nice 4%sys 795%idle 0%iow",
         {}},
        {"no lines", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_top(c.output), c.expected);
    }
    EXPECT_THROW(parse_top("800.5%cpu 1%user 0%nice 4%sys 795%idle 0%iow"), Failure);
    EXPECT_THROW(parse_top("800%cpu 1%user 0%nice 4%sys x%idle 0%iow"), Failure);
    // A capacity beyond 64 bits is no number (not the largest integer, which gave 1e+20).
    EXPECT_THROW(parse_top("100000000000000000000%cpu 1%user 0%nice 4%sys 795%idle 0%iow"), Failure);
    // A known unit without a number throws, unlike a number with an unknown unit, which counts as
    // 0.
    EXPECT_THROW(parse_top("Mem: G total, 2.0G used, 1.5G free, 1M buffers"), Failure);
}

TEST(CardParsers, CurlNeeds200Ok) {
    // The carriage return that ends an HTTP header line is still there, so the match has to
    // tolerate it.
    EXPECT_TRUE(parse_curl("HTTP/1.1 200 OK\r"));
    EXPECT_FALSE(parse_curl("HTTP/1.1 404 Not Found"));
    EXPECT_FALSE(parse_curl(""));
}

}  // namespace
}  // namespace kestrun
