#include "runtime/exec.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "runtime/deadline.h"
#include "runtime/debug.h"
#include "runtime/failure.h"
#include "runtime/interrupt.h"
#include "runtime/process_tree.h"
#include "runtime/settings.h"
#include "runtime/text.h"
#include "support/debug_on.h"
#include "support/env_var.h"
#include "support/run_deadline.h"

namespace kestrun {
namespace {

using testing::DebugOn;
using testing::EnvVar;

/// Owns a descriptor opened for the test.
class OpenFile {
public:
    explicit OpenFile(int flags) : fd_(::open("/dev/null", O_RDONLY | flags)) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

// The descriptors a shell should hold: its two pipes at 1 and 2, and 0 when the test
// process has a standard input to pass on (CI may start the tests without one).
std::set<std::string> standard_fds() {
    std::set<std::string> fds = {"1", "2"};
    const int flags = ::fcntl(STDIN_FILENO, F_GETFD);
    if (flags != -1 && (flags & FD_CLOEXEC) == 0)
        fds.insert("0");
    return fds;
}

std::set<std::string> words_of(std::string_view text) {
    std::set<std::string> words;
    for (std::string_view word : split_words(text))
        words.emplace(word);
    return words;
}

TEST(ExecCmd, BlankOnlyOutputGivesEmptyStdout) {
    const CmdResult r = exec_cmd("printf '  \\n\\t \\r\\n\\n'");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.stdout_text, "");
    EXPECT_EQ(r.stderr_bytes, "");
}

TEST(ExecCmd, FailingCommandGivesCodeTrimmedStdoutAndRawStderr) {
    const CmdResult r = exec_cmd("printf ' \\tresult  \\n'; printf 'bad \\377\\n' >&2; exit 1");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.stdout_text, "result");
    EXPECT_EQ(r.stderr_bytes, "bad \xFF\n");
}

TEST(ExecCmd, MultiLineStdoutKeepsItsInnerLines) {
    const CmdResult r = exec_cmd("printf '\\n  one\\n two  \\n\\n'");
    EXPECT_EQ(r.stdout_text, "one\n two");
}

TEST(ExecCmd, MegabyteOnStderrAndLittleOnStdoutCompletes) {
    const CmdResult r = exec_cmd("head -c 1048576 /dev/zero >&2; echo done");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.stdout_text, "done");
    ASSERT_EQ(r.stderr_bytes.size(), 1048576u);
    EXPECT_EQ(r.stderr_bytes.find_first_not_of('\0'), std::string::npos);
}

TEST(ExecCmd, MegabyteOnBothPipesAtOnceCompletes) {
    const CmdResult r = exec_cmd(
        "(head -c 1048576 /dev/zero | tr '\\0' e >&2) & head -c 1048576 /dev/zero | tr '\\0' o; wait");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.stdout_text, std::string(1048576, 'o'));
    EXPECT_EQ(r.stderr_bytes, std::string(1048576, 'e'));
}

TEST(ExecCmd, ShellGetsExactlyPath) {
    EnvVar home("HOME", "/root");
    EnvVar lang("LANG", "de_DE.UTF-8");
    EnvVar probe("KESTRUN_PROBE", "leaked");
    const char* path = std::getenv("PATH");
    ASSERT_NE(path, nullptr);

    // The shell's own environment block, as it was started.
    const CmdResult block = exec_cmd("tr '\\0' '\\n' < /proc/$$/environ; true");
    EXPECT_EQ(block.stdout_text, std::string("PATH=") + path);

    // What a command sees: PATH, and PWD, which the shell itself exports.
    const CmdResult seen = exec_cmd("env | grep -v '^PWD='");
    EXPECT_EQ(seen.stdout_text, std::string("PATH=") + path);
    EXPECT_EQ(exec_cmd("echo \"[$HOME][$LANG][$LC_ALL][$KESTRUN_PROBE]\"").stdout_text, "[][][][]");
}

TEST(ExecCmd, NoDescriptorBeyondStandardStreamsReachesTheChild) {
    // One descriptor opened the tool's way and one the careless way (as a descriptor
    // inherited from the tool's own parent would be): neither may reach the child.
    OpenFile cloexec(O_CLOEXEC);
    OpenFile inheritable(0);
    ASSERT_GE(cloexec.fd(), 0);
    ASSERT_GE(inheritable.fd(), 0);
    const std::set<std::string> standard = standard_fds();

    // The shell's descriptors, listed by another process; "; true" keeps the shell from
    // replacing itself with ls.
    EXPECT_EQ(words_of(exec_cmd("ls /proc/$$/fd; true").stdout_text), standard);
    // A command's own view: ls also holds the lowest free number for the directory it lists.
    std::set<std::string> own_view = standard;
    for (int fd = 0; !own_view.insert(std::to_string(fd)).second; ++fd) {
    }
    EXPECT_EQ(words_of(exec_cmd("ls /proc/self/fd").stdout_text), own_view);
}

TEST(ExecCmd, ConcurrentCommandsDoNotSeeEachOthersPipes) {
    std::optional<CmdResult> slow;
    std::thread worker([&] { slow = exec_cmd("sleep 0.5; echo slow"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const CmdResult listing = exec_cmd("ls /proc/$$/fd; true");
    worker.join();
    EXPECT_EQ(words_of(listing.stdout_text), standard_fds());
    ASSERT_TRUE(slow.has_value());
    EXPECT_EQ(slow->stdout_text, "slow");
}

TEST(ExecCmd, StandardInputIsInherited) {
    std::array<char, 4096> target{};
    const ssize_t n = ::readlink("/proc/self/fd/0", target.data(), target.size() - 1);
    const std::string expected = n > 0 ? std::string(target.data(), static_cast<std::size_t>(n)) : "";
    EXPECT_EQ(exec_cmd("readlink /proc/$$/fd/0; true").stdout_text, expected);
}

TEST(ExecCmd, InputTextIsTheCommandsStandardInput) {
    struct Case {
        const char* name;
        const char* command;
        std::string input;
        std::string stdout_text;
    } const cases[] = {
        {"read through the descriptor", "cat", "one\ntwo\n", "one\ntwo"},
        {"read by path, as a program given /dev/stdin does", "cat /dev/stdin", "[client]\n", "[client]"},
        {"empty input is end of file at once, not the tool's input", "cat; echo end", "", "end"},
        {"bytes pass unchanged", "od -An -tx1", std::string("\0\xff\n", 3), "00 ff 0a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CmdResult r = exec_cmd(c.command, {.input = c.input});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.stdout_text, c.stdout_text);
    }
}

TEST(ExecCmd, LargeInputAndOutputAtOnceComplete) {
    // More than any pipe holds in both directions: writing all input before reading
    // would deadlock against a command that echoes as it reads.
    const std::string input(4 << 20, 'i');
    const CmdResult r = exec_cmd("cat; head -c 1048576 /dev/zero | tr '\\0' e >&2",
                                 {.input = input, .keep_bytes = input.size()});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.stdout_text, input);
    EXPECT_EQ(r.stderr_bytes, std::string(1048576, 'e'));
}

TEST(ExecCmd, CommandThatStopsReadingIsNoFailure) {
    // The tool survives writing into a pipe nobody reads any more (SIGPIPE would end it),
    // and a SIGPIPE of its own stays pending.
    const std::string input(4 << 20, 'x');
    for (const char* command : {"true", "head -c 3", "exec 0<&-; sleep 0.2; echo closed"}) {
        SCOPED_TRACE(command);
        const CmdResult r = exec_cmd(command, {.input = input});
        EXPECT_EQ(r.code, 0);
    }
    EXPECT_EQ(exec_cmd("head -c 3", {.input = input}).stdout_text, "xxx");
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(ExecCmd, InputIsNeverPrinted) {
    DebugOn debug;
    ::testing::internal::CaptureStdout();
    const CmdResult r = exec_cmd("cat >/dev/null; echo out; exit 1", {.input = "password=s3cret"});
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(printed.find("s3cret"), std::string::npos) << printed;
    EXPECT_NE(printed.find("code: 1"), std::string::npos) << printed;
}

// A command that prints without end costs at most the limit per stream: the rest is read,
// so the command is not blocked, and counted; the diagnostic says so.
TEST(ExecCmd, OutputBeyondTheLimitIsDrainedAndCounted) {
    struct Case {
        const char* command;
        std::size_t keep;
        const char* stdout_text;
        std::size_t stdout_dropped;
        std::size_t stderr_kept;
        std::size_t stderr_dropped;
    } const cases[] = {
        {"head -c 300000 /dev/zero | tr '\\0' o; head -c 5000 /dev/zero >&2", 1000, nullptr, 299000, 1000,
         4000},
        {"printf 'abc'", 3, "abc", 0, 0, 0},  // exactly the limit
        {"printf 'abcd'", 3, "abc", 1, 0, 0},
        {"printf 'a\\303\\251z'", 2, "a", 3, 0, 0},      // the cut splits e-acute: dropped whole
        {"printf 'a\\342\\202\\254'", 3, "a", 3, 0, 0},  // and a three-byte euro sign
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        DebugOn debug;
        ::testing::internal::CaptureStdout();
        const CmdResult r = exec_cmd(c.command, {.logout = false, .keep_bytes = c.keep});
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.stdout_text, c.stdout_text ? std::string(c.stdout_text) : std::string(c.keep, 'o'));
        EXPECT_EQ(r.stdout_dropped, c.stdout_dropped);
        EXPECT_EQ(r.stderr_bytes.size(), c.stderr_kept);
        EXPECT_EQ(r.stderr_dropped, c.stderr_dropped);
        std::string expected;
        if (c.stdout_dropped != 0)
            expected += "exec_cmd: standard output of the command exceeded " + std::to_string(c.keep) +
                        " bytes; " + std::to_string(c.stdout_dropped) +
                        " more bytes were read and dropped: " + c.command + "\n";
        if (c.stderr_dropped != 0)
            expected += "exec_cmd: standard error of the command exceeded " + std::to_string(c.keep) +
                        " bytes; " + std::to_string(c.stderr_dropped) +
                        " more bytes were read and dropped: " + c.command + "\n";
        EXPECT_EQ(printed, expected);
    }
}

TEST(ExecCmd, SignalDeathGivesTheNegativeSignalNumber) {
    EXPECT_EQ(exec_cmd("kill -TERM $$").code, -15);
    EXPECT_EQ(exec_cmd("echo partial; kill -KILL $$").code, -9);
    EXPECT_EQ(exec_cmd("exit 3").code, 3);
}

TEST(ExecCmd, StdoutThatIsNotUtf8IsAFailure) {
    EXPECT_THROW(exec_cmd("printf 'ok \\377'"), Failure);
    EXPECT_THROW(exec_cmd("printf '\\303'; exit 1"), Failure);  // cut short
    // Standard error is not decoded.
    EXPECT_EQ(exec_cmd("printf '\\377' >&2").stderr_bytes, "\xFF");
}

TEST(ExecCmd, NoPathIsAFailure) {
    EnvVar path("PATH", std::nullopt);
    try {
        exec_cmd("true");
        FAIL() << "no failure";
    } catch (const Failure& e) {
        EXPECT_NE(std::string(e.what()).find("PATH"), std::string::npos) << e.what();
    }
}

// ---- Time limits ----------------------------------------------------------------------

/// Sets the settings in force, or the run's deadline, for one scope.
class SettingsInForce {
public:
    explicit SettingsInForce(const Settings& value) : saved_(settings()) { use_settings(value); }
    SettingsInForce(const SettingsInForce&) = delete;
    SettingsInForce& operator=(const SettingsInForce&) = delete;
    ~SettingsInForce() { use_settings(saved_); }

private:
    Settings saved_;
};

// A process that has ended: gone, or a zombie its new parent has not reaped yet.
bool ended(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && line.compare(close + 1, 3, " Z ") == 0;
}

// Every pid in `text` has ended, at the latest `grace` later.
void expect_all_ended(std::string_view text, std::chrono::milliseconds grace) {
    const auto until = std::chrono::steady_clock::now() + grace;
    const std::set<std::string> pids = words_of(text);
    ASSERT_FALSE(pids.empty());
    for (const std::string& pid : pids) {
        while (!ended(pid) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(ended(pid)) << "process " << pid << " outlived the command";
    }
}

TEST(ExecCmdLimit, StopsTheCommandWithAllItStarted) {
    // Each command prints the pids that must be gone once exec_cmd has returned.
    struct Case {
        const char* why;
        const char* command;
    } const cases[] = {
        {"a shell that ignores SIGTERM", "trap '' TERM; echo $$; sleep 30"},
        {"timeout(1) moves itself and its child to a group of their own; both ignore SIGTERM and a "
         "grandchild holds the output",
         "timeout 20 sh -c 'trap \"\" TERM; sleep 30 & echo $PPID $$ $!; wait'; echo never"},
        {"the shell closed its output and goes on", "sleep 30 & echo $$ $!; exec >&- 2>&-; wait"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto start = std::chrono::steady_clock::now();
        const CmdResult r = exec_cmd(c.command, {.timeout = 1});
        // SIGTERM at 1 s, then the kill sequence of runtime/process_tree.h.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(r.code, EXEC_TIMEOUT_CODE);
        EXPECT_EQ(r.stopped_after, 1);
        EXPECT_EQ(r.stderr_bytes, "exec_cmd: stopped after 1 s\n");
        expect_all_ended(r.stdout_text, std::chrono::milliseconds(500));
    }
}

TEST(ExecCmdLimit, AShellThatEndedIsDoneAfterAShortGrace) {
    // The shell prints the pids that must be gone once exec_cmd has returned, and ends;
    // what it leaves holding the output does not hold up its result.
    struct Case {
        const char* why;
        const char* command;
        int code;
    } const cases[] = {
        {"a background child holds the output", "sleep 30 & echo $!", 0},
        {"a failing command's child holds the output", "sleep 30 & echo $!; exit 3", 3},
        {"a daemon in a session of its own ignores SIGTERM and holds the output",
         "setsid sh -c 'trap \"\" TERM; echo $$; exec sleep 30' & sleep 0.1", 0},
        {"the holder forks and exits in a loop",
         "sh -c 'while :; do sh -c \"sleep 0.002; echo $$\" & exit; done' & "
         "echo $!",
         0},
        {"a child in the shell's session that holds nothing", "sleep 30 >/dev/null 2>&1 & echo $!", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto start = std::chrono::steady_clock::now();
        const CmdResult r = exec_cmd(c.command, {.timeout = 20});
        // Done in a fraction of a second on an idle machine; the bound leaves room for a
        // loaded one or an emulator, and is still far below the holders' 30 s and the
        // command's limit of 20 s that a held pipe would cost.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.stopped_after, 0);
        EXPECT_EQ(r.stderr_bytes, "");
        expect_all_ended(r.stdout_text, std::chrono::milliseconds(100));
    }
}

TEST(ExecCmdOrphans, OneThatEndsWhileACommandRunsIsReapedAsItEnds) {
    // qemu-user, which runs the aarch64 build's tests, does not pass the request on.
    if (!become_subreaper())
        GTEST_SKIP() << "this process cannot become its descendants' subreaper";
    watch_children();
    ASSERT_GE(child_ended_fd(), 0);
    // The inner shell ends at once and hands its child to the tool; the child ends 0.1 s
    // later, while the command still runs. Reaped only as commands end, it would still
    // be the tool's zombie when the command looks 0.9 s later.
    const CmdResult r = exec_cmd(
        "p=$(sh -c 'setsid sleep 0.1 </dev/null >/dev/null 2>&1 & echo $!'); sleep 1; "
        "if [ -e /proc/$p ]; then echo held; else echo reaped; fi");
    EXPECT_EQ(r.stdout_text, "reaped");
}

TEST(ExecCmdLimit, OutputSoFarStaysAndTheDiagnosticSaysWhy) {
    DebugOn debug;
    ::testing::internal::CaptureStdout();
    const CmdResult r =
        exec_cmd("echo partial; echo oops >&2; printf 'no line end' >&2; sleep 30", {.timeout = 1});
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.code, 124);
    EXPECT_EQ(r.stdout_text, "partial");
    EXPECT_EQ(r.stderr_bytes, "oops\nno line end\nexec_cmd: stopped after 1 s\n");
    // The command line stays as the caller wrote it.
    const std::string line = "echo partial; echo oops >&2; printf 'no line end' >&2; sleep 30";
    EXPECT_EQ(out, "exec_cmd: " + line + "\ncode: 124\ncmd: " + line +
                       "\nout: partial\n\nerr: b'oops\\nno line end\\nexec_cmd: stopped after 1 s\\n'\n");
}

TEST(ExecCmdLimit, TheSettingIsTheDefaultAndZeroMeansNoLimit) {
    Settings one_second;
    one_second.command_timeout = 1;
    SettingsInForce in_force(one_second);
    EXPECT_EQ(exec_cmd("sleep 30").code, EXEC_TIMEOUT_CODE);
    // An explicit limit wins; 0 is no limit at all.
    const CmdResult unlimited = exec_cmd("sleep 1.5; echo done", {.timeout = 0});
    EXPECT_EQ(unlimited.code, 0);
    EXPECT_EQ(unlimited.stdout_text, "done");
    EXPECT_EQ(unlimited.stderr_bytes, "");
}

TEST(ExecCmdLimit, TheRunsDeadlineEndsTheCommandWithRunTimeout) {
    const testing::RunDeadline deadline(std::chrono::seconds(1));
    const auto start = std::chrono::steady_clock::now();
    try {
        exec_cmd("trap '' TERM; sleep 30", {.timeout = 0});
        FAIL() << "no RunTimeout";
    } catch (const RunTimeout& e) {
        EXPECT_EQ(std::string(e.what()), "the inspection exceeded its time limit of 1 s");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Once past it, a command is not even waited for.
    EXPECT_THROW(exec_cmd("echo late", {.timeout = 0}), RunTimeout);
}

// ---- Diagnostics ----------------------------------------------------------------------

const char* const kFailing = "printf ' o \\n'; printf 'e\\377\\n' >&2; exit 3";

TEST(ExecCmdDiagnostics, NothingWithoutDebug) {
    ::testing::internal::CaptureStdout();
    exec_cmd(kFailing);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(ExecCmdDiagnostics, FailingCommandPrintsTheFourLines) {
    DebugOn debug;
    ::testing::internal::CaptureStdout();
    exec_cmd(kFailing);
    // "out" is the untrimmed standard output; "err" the raw bytes escaped.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string("exec_cmd: ") + kFailing +
                                                            "\ncode: 3\ncmd: " + kFailing +
                                                            "\nout:  o \n\nerr: b'e\\xff\\n'\n");
}

TEST(ExecCmdDiagnostics, OtherOptionsAndOutcomes) {
    DebugOn debug;
    struct Case {
        const char* name;
        const char* command;
        ExecOptions options;
        std::string printed;
    } const cases[] = {
        {"success prints the command only", "true", {}, "exec_cmd: true\n"},
        {"ping: a failure is ordinary", "exit 1", {.ping = true}, "exec_cmd: exit 1\n"},
        {"no logout", "true", {.logout = false}, ""},
        {"no logout still reports a failure",
         "exit 2",
         {.logout = false},
         "code: 2\ncmd: exit 2\nout: \nerr: b''\n"},
        {"ping and no logout", "exit 1", {.ping = true, .logout = false}, ""},
        {"signal death",
         "kill -TERM $$",
         {},
         "exec_cmd: kill -TERM $$\ncode: -15\ncmd: kill -TERM $$\nout: \nerr: b''\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStdout();
        exec_cmd(c.command, c.options);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
    }
}

TEST(ExecCmdDiagnostics, BadUtf8FailsBeforeTheFourLines) {
    DebugOn debug;
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(exec_cmd("printf '\\377'; exit 1"), Failure);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "exec_cmd: printf '\\377'; exit 1\n");
}

}  // namespace
}  // namespace kestrun
