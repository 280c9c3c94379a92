#include "checks/switch/vc_telnet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/deadline.h"
#include "runtime/settings.h"
#include "support/debug_on.h"
#include "support/loopback_peer.h"
#include "support/run_deadline.h"

namespace kestrun {
namespace {

using namespace std::chrono_literals;
using testing::Close;
using testing::DebugOn;
using testing::Expect;
using testing::LoopbackPeer;
using testing::Send;
using testing::Sleep;

const std::string TYPE_PROMPT = "Type <CR> to continue, Q<CR> to stop:";

// ---- Plain functions over text -------------------------------------------------------

TEST(VCTelnetText, PagerAnswerLooksAtTheLastLineOnly) {
    struct Case {
        const char* name;
        std::string chunk;
        std::string answer;
    } const cases[] = {
        {"CLI pager alone", TYPE_PROMPT, "\r\n"},
        {"CLI pager after lines", "a\r\nb\r\n" + TYPE_PROMPT, "\r\n"},
        {"More pager", "a\r\n--More--", " "},
        {"More pager inside the last line", "a\r\n  --More-- (50%)", " "},
        {"both in the last line: only CR LF", "a\r\n--More-- " + TYPE_PROMPT, "\r\n"},
        {"prompt not in the last line", "--More--\r\nnext", ""},
        {"CLI prompt before a final CR LF", TYPE_PROMPT + "\r\n", ""},
        {"a lone LF does not end the line", "x\n--More--", " "},
        {"no prompt", "a\r\nSwitch#", ""},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pager_answer(c.chunk), c.answer);
    }
}

TEST(VCTelnetText, EagerCutDropsEchoAndPrompt) {
    struct Case {
        const char* name;
        std::string output;
        std::string cut;
    } const cases[] = {
        {"empty", "", ""},
        {"one CR LF", "show process\r\nSwitch#", ""},
        {"echo, three lines, prompt", "show x\r\nl1\r\nl2\r\nl3\r\nSwitch#", "l1\r\nl2\r\nl3"},
        {"older unread text goes with the echo", "enable\r\nSwitch#show x\r\nl1\r\nSwitch#",
         "Switch#show x\r\nl1"},
        {"trimmed", "echo\r\n  \t l1  \r\n\r\nprompt", "l1"},
        {"two CR LF and nothing between", "echo\r\n\r\nprompt", ""},
        {"lone LF and CR are no breaks", "a\nb\rc", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cut_eager_output(c.output), c.cut);
    }
}

TEST(VCTelnetText, PromptsRemovedInOrderWherevertheyStand) {
    struct Case {
        const char* name;
        std::string output;
        std::string removed;
    } const cases[] = {
        {"echo line in the middle", "x\r\nSwitch#show process\r\ny", "x\r\nshow process\r\ny"},
        {"starred prompt leaves no star", "*Switch#show\r\n*Switch>", "show"},
        {"every prompt", "Console# a Switch> b Switch# c", "a  b  c"},
        {"trimmed after each removal", "  Switch#  \r\n l1 \r\nSwitch#", "l1"},
        {"prompt inside a word", "mySwitch#x", "myx"},
        {"nothing to remove", "plain", "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(remove_prompts(c.output), c.removed);
    }
}

// ---- The session against a scripted peer --------------------------------------------

std::unique_ptr<VCTelnet> open_session(const LoopbackPeer& peer) {
    return std::make_unique<VCTelnet>("127.0.0.1", peer.port(), std::chrono::seconds(1));
}

TEST(VCTelnet, EagerCommandReturnsTheOutputLines) {
    LoopbackPeer peer({
        Send("\r\nSwitch>"),
        Expect("enable\r\n"),
        Send("enable\r\nSwitch#"),
        Expect("show x\r\n"),
        Send("show x\r\nl1\r\nl2\r\n"),
        Sleep(50),  // within the 0.1 s gap: still the same read
        Send("l3\r\nSwitch#"),
    });
    {
        auto session = open_session(peer);
        session->enter_enable();
        // Only the first line goes: the unread echo of "enable" stays, its prompt removed.
        EXPECT_EQ(session->send_cmd("show x"), "enable\r\nshow x\r\nl1\r\nl2\r\nl3");
    }
    peer.finish();
    EXPECT_TRUE(peer.problems().empty());
    EXPECT_EQ(peer.received(), "enable\r\nshow x\r\nend\r\nCLIexit\r\nexit\r\n");
}

TEST(VCTelnet, EachPagerIsAnsweredOnce) {
    const std::string page1 = "show p\r\n  PID NAME\r\n    1 mstpd\r\n";
    const std::string rest = "    2 hsl\r\nSwitch#";
    struct Case {
        const char* name;
        std::vector<testing::PeerStep> script;
        std::string answer;
        std::string output;
    } const cases[] = {
        {"CLI pager: CR LF, then the pager's own line break",
         {Expect("show p\r\n"), Send(page1 + TYPE_PROMPT), Expect("\r\n"), Send("\r\n" + rest)},
         "\r\n",
         "PID NAME\r\n    1 mstpd\r\n" + TYPE_PROMPT + "\r\n    2 hsl"},
        {"More pager: one blank, prompt erased",
         {Expect("show p\r\n"), Send(page1 + "--More--"), Expect(" "), Send("\r        \r" + rest)},
         " ",
         "PID NAME\r\n    1 mstpd\r\n--More--\r        \r    2 hsl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackPeer peer(c.script);
        {
            auto session = open_session(peer);
            // A pause, so the first poll finds the first page.
            EXPECT_EQ(session->send_cmd("show p", 100ms), c.output);
        }
        peer.finish();
        EXPECT_TRUE(peer.problems().empty());
        // Exactly one answer, and nothing else before the goodbye.
        EXPECT_EQ(peer.received(), "show p\r\n" + c.answer + "end\r\nCLIexit\r\nexit\r\n");
    }
}

TEST(VCTelnet, EagerReadFindingNothingReturnsAtOnce) {
    LoopbackPeer peer({});  // a peer that never answers
    auto session = open_session(peer);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(session->send_cmd("show x"), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 90ms);
}

TEST(VCTelnet, MarkerReadKeepsTheEchoAndRemovesPrompts) {
    LoopbackPeer peer({
        Expect("cat /f\r\n"),
        Send("Switch#cat /f\r\nvlan line\r\nend\r\nSwitch#"),
        Expect("cat /g\r\n"),
        Send("cat /g\r\npartial"),
    });
    auto session = open_session(peer);
    ReadOptions options;
    options.marker = "end";
    EXPECT_EQ(session->send_cmd("cat /f", 0ms, ReadMode::until, options), "cat /f\r\nvlan line\r\nend");
    // The prompt after the marker stays unread until the next read; a marker that never
    // comes gives what arrived within the limit.
    options.timeout = 300ms;
    EXPECT_EQ(session->send_cmd("cat /g", 0ms, ReadMode::until, options), "cat /g\r\npartial");
}

TEST(VCTelnet, MarkerReadEndStepAnswersThePager) {
    LoopbackPeer peer({
        Expect("show\r\n"),
        Send("show\r\nmark\r\nmore\r\n--More--"),
        Expect(" "),
        Send("released\r\nSwitch#"),
    });
    {
        /// The session's own steps, opened for the test.
        struct SessionSteps : VCTelnet {
            using VCTelnet::_read_until;
            using VCTelnet::_send;
            using VCTelnet::VCTelnet;
        };
        const auto session =
            std::make_unique<SessionSteps>("127.0.0.1", peer.port(), std::chrono::seconds(1));
        ReadOptions options;
        options.marker = "mark";
        options.end = true;
        EXPECT_EQ(session->_read_until(options), "");  // nothing sent yet: limit passes
        session->_send("show");
        EXPECT_EQ(session->_read_until(options), "show\r\nmark\r\nmore\r\n--More--");
        // What the pager released is left for the next read.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(session->read_very_eager(), "released\r\nSwitch#");
    }
    peer.finish();
    EXPECT_TRUE(peer.problems().empty());
}

TEST(VCTelnet, SendCmdTurnsFailuresIntoItsOutput) {
    LoopbackPeer peer({Expect("show x\r\n"), Send("show x\r\nl1\r\n"), Close()});
    auto session = open_session(peer);
    // The peer closes mid-read: the read fails and its text is the output.
    const std::string output = session->send_cmd("show x", 100ms);
    EXPECT_NE(output.find("closed by 127.0.0.1:"), std::string::npos) << output;
    // A text the console's code page cannot carry.
    const std::string unsendable = session->send_cmd("show \xe4\xb8\xad");
    EXPECT_NE(unsendable.find("cannot encode"), std::string::npos) << unsendable;
}

// Changed settings for one scope.
class ScopedSettings {
public:
    explicit ScopedSettings(const std::function<void(Settings&)>& change) : saved_(settings()) {
        Settings changed = saved_;
        change(changed);
        use_settings(changed);
    }
    ScopedSettings(const ScopedSettings&) = delete;
    ScopedSettings& operator=(const ScopedSettings&) = delete;
    ~ScopedSettings() { use_settings(saved_); }

private:
    Settings saved_;
};

class ShellPassword : public ScopedSettings {
public:
    explicit ShellPassword(std::string password)
        : ScopedSettings([&](Settings& s) { s.switch_password = std::move(password); }) {}
};

class CommandTimeout : public ScopedSettings {
public:
    explicit CommandTimeout(int seconds)
        : ScopedSettings([=](Settings& s) { s.command_timeout = seconds; }) {}
};

TEST(VCTelnet, StartShellEntersAndMovesToTheRoot) {
    ShellPassword password("s3cret pw");
    LoopbackPeer peer({
        Expect("start-shell\r\n"),
        Send("start-shell\r\nPassword:"),
        Expect("s3cret pw\r\n"),
        Send("\r\nbash-4.3# "),
        Expect("pwd\r\n"),
        Send("pwd\r\n/tmp/swos\r\nbash-4.3# "),
        Expect("cd /\r\n"),
        Send("cd /\r\nbash-4.3# "),
    });
    {
        auto session = open_session(peer);
        DebugOn debug;
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(session->start_shell());
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    }
    peer.finish();
    EXPECT_TRUE(peer.problems().empty());
    EXPECT_EQ(peer.received(), "start-shell\r\ns3cret pw\r\npwd\r\ncd /\r\nend\r\nCLIexit\r\nexit\r\n");
}

TEST(VCTelnet, StartShellFailsWithoutTheShellDirectory) {
    ShellPassword password("wrong-one");
    LoopbackPeer peer({
        Expect("start-shell\r\n"),
        Send("start-shell\r\nPassword:"),
        Expect("pwd\r\n"),
        Send("\r\n% Authentication failed.\r\nSwitch#pwd\r\n% Unknown command.\r\nSwitch#"),
    });
    {
        auto session = open_session(peer);
        DebugOn debug;
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(session->start_shell());
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed, "VCTelnet start_shell error: Failed to enter start-shell\n");
    }
    peer.finish();
    // "cd /" is not sent.
    EXPECT_EQ(peer.received(), "start-shell\r\nwrong-one\r\npwd\r\nend\r\nCLIexit\r\nexit\r\n");
}

TEST(VCTelnet, PasswordTheConsoleCannotCarryStaysOutOfTheDiagnostic) {
    ShellPassword password("pa\xe4\xb8\xadss");
    LoopbackPeer peer({});
    auto session = open_session(peer);
    DebugOn debug;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(session->start_shell());
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.find("4E2D"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("\xe4\xb8\xad"), std::string::npos) << printed;
    EXPECT_NE(printed.find("VCTelnet start_shell error: "), std::string::npos);
}

TEST(VCTelnet, GoodbyeToAPeerThatHasGoneIsQuiet) {
    LoopbackPeer peer({Close()});
    auto session = open_session(peer);
    peer.finish();
    std::this_thread::sleep_for(50ms);
    EXPECT_THROW(session->read_very_eager(), Failure);  // the peer's end has arrived
    DebugOn debug;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    session.reset();  // sends into a connection the peer has closed
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);  // no wait for the send limit
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(VCTelnet, RefusedConsoleIsAConnectionRefused) {
    std::optional<LoopbackPeer> peer(std::in_place, std::vector<testing::PeerStep>{});
    const int port = peer->port();
    {
        VCTelnet taken("127.0.0.1", port, 1s);  // the peer's one connection
    }
    peer.reset();  // nothing listens there any more
    EXPECT_THROW(VCTelnet("127.0.0.1", port, 1s), ConnectionRefused);
}

// ---- Bounds of a read -------------------------------------------------------------------

// A peer that sends one byte every 20 ms for `ms` milliseconds, after the command.
std::vector<testing::PeerStep> drip(const std::string& command, int ms) {
    std::vector<testing::PeerStep> script{Expect(command + "\r\n")};
    for (int i = 0; i < ms / 20; ++i) {
        script.push_back(Send("x"));
        script.push_back(Sleep(20));
    }
    return script;
}

// The marker read that never sees its marker. The eager read shares the bound, but it
// only goes on while every 0.1 s poll finds new bytes, which a loaded machine cannot
// promise a test peer; the chassis's dripping console (sim.switch-drip) covers it.
TEST(VCTelnetBounds, ReadThatNeverEndsStopsAtTheCommandTimeLimit) {
    CommandTimeout limit(1);
    ReadOptions never;
    never.marker = "end";
    never.timeout = 5s;  // longer than the command limit, which wins
    LoopbackPeer peer(drip("show x", 2000));
    auto session = open_session(peer);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(session->send_cmd("show x", 100ms, ReadMode::until, never), "console read stopped after 1 s");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 1s);
    EXPECT_LT(took, 3s);
}

TEST(VCTelnetBounds, ReadOverOneMegabyteDrainsTheRestAndAnswersNoPager) {
    const std::string half(600 << 10, 'a');
    LoopbackPeer peer({
        Expect("show p\r\n"),
        Send("show p\r\n" + half + "\r\n"),
        Send(TYPE_PROMPT),
        Expect("\r\n"),  // answered: within the bound
        Send(half + "\r\n"),
        Send(TYPE_PROMPT),  // past the bound: not answered
        Send(std::string(2 << 20, 'c')),
        Expect("show y\r\n"),  // quiet until then
        Send("show y\r\nnext\r\nSwitch#"),
    });
    {
        auto session = open_session(peer);
        EXPECT_EQ(session->send_cmd("show p", 200ms), "console read stopped: over 1048576 bytes");
        // Nothing of the first command's output is left for the next one.
        EXPECT_EQ(session->send_cmd("show y", 300ms), "next");
    }
    peer.finish();
    EXPECT_TRUE(peer.problems().empty());
    EXPECT_EQ(peer.received(), "show p\r\n\r\nshow y\r\nend\r\nCLIexit\r\nexit\r\n");
}

TEST(VCTelnetBounds, OneMegabyteIsCountedAsReceivedNotAsDecoded) {
    // Each byte 0x80 decodes to the three bytes of U+20AC: a read of exactly the bound
    // keeps about 3 MB of text, one byte more fails.
    const std::string euro = "\xe2\x82\xac";
    const std::string echo = "x\r\n", prompt = "\r\nSwitch#";
    const std::size_t fill = MAX_CONSOLE_READ - echo.size() - prompt.size();
    for (const std::size_t extra : {0, 1}) {
        SCOPED_TRACE(extra);
        LoopbackPeer peer({Expect("x\r\n"), Send(echo + std::string(fill + extra, '\x80') + prompt)});
        auto session = open_session(peer);
        const std::string output = session->send_cmd("x", 200ms);
        if (extra == 0) {
            std::string expected;
            for (std::size_t i = 0; i < fill; ++i)
                expected += euro;
            EXPECT_TRUE(output == expected) << output.size() << " bytes";
        } else {
            EXPECT_EQ(output, "console read stopped: over 1048576 bytes");
        }
    }
}

TEST(VCTelnetBounds, RunDeadlineIsNeverConsoleText) {
    LoopbackPeer peer(drip("show x", 2000));
    auto session = open_session(peer);
    const testing::RunDeadline deadline(1s);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(session->send_cmd("show x", 100ms), RunTimeout);  // ends at the run's deadline
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_THROW(session->start_shell(), RunTimeout);  // not a false
}

}  // namespace
}  // namespace kestrun
