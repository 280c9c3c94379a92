#include "checks/switch/telnet_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/loopback_peer.h"

namespace kestrun {
namespace {

using namespace std::chrono_literals;
using testing::Close;
using testing::Expect;
using testing::LoopbackPeer;
using testing::Send;
using testing::Sleep;

// Telnet bytes: IAC and the commands used below.
const std::string IAC = "\xff";
const std::string WILL = "\xfb", WONT = "\xfc", DO = "\xfd", DONT = "\xfe", SB = "\xfa", SE = "\xf0";
const std::string ECHO = "\x01", SGA = "\x03", TTYPE = "\x18", NAWS = "\x1f";

TelnetConnection connect_to(const LoopbackPeer& peer, std::chrono::milliseconds limit = 1s) {
    return TelnetConnection("127.0.0.1", peer.port(), limit);
}

// Reads until `marker` or the limit, whichever comes first.
std::string read_for(TelnetConnection& connection, const std::string& marker) {
    return connection.read_until(marker, 3s);
}

TEST(TelnetConnection, ProtocolIsTakenOutOfTheDataAcrossReads) {
    // Commands, an option proposal and a subnegotiation, each cut in two between sends
    // that arrive as separate reads; a data byte 255 comes doubled.
    LoopbackPeer peer({
        Send("ab" + IAC),
        Sleep(50),
        Send(DO + ECHO + "cd" + IAC + IAC),
        Sleep(50),
        Send("ef" + IAC + SB + TTYPE),
        Sleep(50),
        Send("\x01" + IAC + SE + "gh" + IAC + WILL),
        Sleep(50),
        Send(SGA + "ij" + IAC + DO + NAWS + "<end>"),
        Expect(IAC + DONT + SGA),
    });
    TelnetConnection connection = connect_to(peer);
    EXPECT_EQ(read_for(connection, "<end>"),
              "abcd\xff"
              "efghij<end>");
    connection.close();
    peer.finish();
    // Every proposal refused: WONT for DO, DONT for WILL, once each.
    EXPECT_EQ(peer.received(), IAC + WONT + ECHO + IAC + DONT + SGA + IAC + WONT + NAWS);
    EXPECT_TRUE(peer.problems().empty());
}

TEST(TelnetConnection, WriteDoublesByte255) {
    LoopbackPeer peer({});
    TelnetConnection connection = connect_to(peer);
    connection.write(
        "a\xff"
        "b\r\n");
    connection.close();
    peer.finish();
    EXPECT_EQ(peer.received(),
              "a\xff\xff"
              "b\r\n");
}

TEST(TelnetConnection, EagerReadTakesWhatHasArrivedAndKeepsNothingBack) {
    LoopbackPeer peer({Expect("go"), Send("one\r\ntwo"), Expect("more"), Send("three"), Sleep(100), Close()});
    TelnetConnection connection = connect_to(peer);
    EXPECT_EQ(connection.read_very_eager(), "");  // nothing yet: empty, at once

    connection.write("go");
    EXPECT_EQ(read_for(connection, "\r\n"), "one\r\n");  // the rest stays buffered
    EXPECT_EQ(connection.read_very_eager(), "two");

    connection.write("more");
    std::this_thread::sleep_for(300ms);  // "three" and then the close have arrived
    EXPECT_EQ(connection.read_very_eager(), "three");
    EXPECT_THROW(connection.read_very_eager(), Failure);
    EXPECT_THROW(connection.read_until("x", 100ms), Failure);
}

TEST(TelnetConnection, MarkerReadReturnsAtTheMarkerOrAfterItsLimit) {
    LoopbackPeer peer({Send("abc end def"), Sleep(100), Send("tail")});
    TelnetConnection connection = connect_to(peer);
    EXPECT_EQ(read_for(connection, "end"), "abc end");

    // The marker never comes: after the limit, whatever arrived, possibly nothing.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(connection.read_until("never", 400ms), " deftail");
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 400ms);
    EXPECT_LT(took, 1500ms);

    start = std::chrono::steady_clock::now();
    EXPECT_EQ(connection.read_until("never", 200ms), "");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
}

TEST(TelnetConnection, ReceiveBufferHoldsAtMostOneMegabyteAndLosesNothing) {
    constexpr std::size_t MAX = TelnetConnection::MAX_BUFFERED;
    LoopbackPeer peer({
        Send(std::string(MAX + 1000, 'a') + "<end>"),
        Expect("go"),
        Send(std::string(3 * MAX, 'b')),
    });
    TelnetConnection connection = connect_to(peer);
    // A marker read whose buffer fills without the marker returns with the full buffer.
    EXPECT_EQ(read_for(connection, "<end>"), std::string(MAX, 'a'));
    EXPECT_EQ(read_for(connection, "<end>"), std::string(1000, 'a') + "<end>");

    // Eager reads take at most the buffer each; what comes beyond waits in the socket.
    connection.write("go");
    std::size_t total = 0;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (total < 3 * MAX && std::chrono::steady_clock::now() < deadline) {
        const std::string part = connection.read_very_eager();
        EXPECT_LE(part.size(), MAX);
        EXPECT_EQ(part.find_first_not_of('b'), std::string::npos);
        total += part.size();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(total, 3 * MAX);
}

TEST(TelnetConnection, RefusalsThePeerNeverReadsAreNotKeptWithoutBound) {
    // 12 MB of proposals, each refused with three bytes, to a peer that reads nothing
    // while it sends: more than the kernel's buffers hold piles up in the client.
    std::string proposals;
    for (int i = 0; i < 4 << 20; ++i)
        proposals += IAC + WILL + ECHO;
    LoopbackPeer peer({Send(proposals)}, 4096);
    TelnetConnection connection = connect_to(peer);
    try {
        read_for(connection, "<never>");
        FAIL() << "read on";
    } catch (const Failure& e) {
        EXPECT_NE(std::string(e.what()).find("reads none of the answers"), std::string::npos) << e.what();
    }
    connection.close();
}

TEST(TelnetConnection, PeerClosingMidReadLeavesWhatArrivedThenFails) {
    LoopbackPeer peer({Send("partial line"), Close()});
    TelnetConnection connection = connect_to(peer);
    EXPECT_EQ(connection.read_until("\r\n", 3s), "partial line");
    EXPECT_THROW(connection.read_until("\r\n", 100ms), Failure);
}

TEST(TelnetConnection, WritingToAClosedPeerIsAFailureNotASignal) {
    LoopbackPeer peer({Close()});
    TelnetConnection connection = connect_to(peer);
    peer.finish();
    // The first write may still be taken by the kernel; a later one meets the reset.
    EXPECT_THROW(
        for (int i = 0; i < 50; ++i) {
            connection.write(std::string(4096, 'x'));
            std::this_thread::sleep_for(10ms);
        },
        Failure);
}

TEST(TelnetConnection, SendIsBoundedByTheTimeLimit) {
    // A peer that reads nothing for six seconds, with a small receive window: twice what
    // the kernel buffers cannot be taken, so the send stops at its limit. The bound below
    // only has to stay under the peer's silence, with room for a slow or loaded machine.
    LoopbackPeer peer({Sleep(6000)}, 4096);
    TelnetConnection connection = connect_to(peer, 300ms);
    const auto start = std::chrono::steady_clock::now();
    try {
        connection.write(std::string(8 << 20, 'x'));
        FAIL() << "the whole text was taken";
    } catch (const Failure& e) {
        EXPECT_NE(std::string(e.what()).find("within"), std::string::npos) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5000ms);
    connection.close();
}

TEST(TelnetConnection, RefusalIsItsOwnFailure) {
    // A bound socket that does not listen: the port is ours and refuses.
    const int bound = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(bound, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);
    try {
        TelnetConnection connection("127.0.0.1", port, 1s);
        FAIL() << "connected";
    } catch (const ConnectionRefused& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");
    }
    ::close(bound);
}

TEST(TelnetConnection, OtherConnectFailuresAreNoRefusal) {
    struct Case {
        const char* host;
        int port;
    } const cases[] = {
        {"switch.example", 23},  // names are not looked up
        {"127.0.0.1", 70000},
        {"", 23},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        try {
            TelnetConnection connection(c.host, c.port, 1s);
            ADD_FAILURE() << "connected";
        } catch (const ConnectionRefused&) {
            ADD_FAILURE() << "taken for a refusal";
        } catch (const Failure&) {
        }
    }
}

TEST(TelnetConnection, ClosedConnectionFailsEveryOperation) {
    LoopbackPeer peer({});
    TelnetConnection connection = connect_to(peer);
    EXPECT_TRUE(connection.is_open());
    connection.close();
    EXPECT_FALSE(connection.is_open());
    EXPECT_THROW(connection.write("x"), Failure);
    EXPECT_THROW(connection.read_very_eager(), Failure);
    EXPECT_THROW(connection.read_until("x", 10ms), Failure);
}

}  // namespace
}  // namespace kestrun
