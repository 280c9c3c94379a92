#include "runtime/process_tree.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace kestrun {
namespace {

// The tests fork the test binary itself; the children keep to plain system calls.

/// Reaps every child of the test that has ended: the tool is the subreaper of what its
/// commands leave, and so is the test.
void reap_ended_children() {
    int status = 0;
    while (::waitpid(-1, &status, WNOHANG) > 0) {
    }
}

/// True while `pid` runs (not gone, not a zombie).
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    const std::size_t close = line.rfind(')');
    return close == std::string::npos || line.compare(close + 1, 3, " Z ") != 0;
}

[[noreturn]] void sleep_for_good() {
    for (;;)
        ::pause();
}

/// A forked child that runs `body` and never returns.
template <typename Body>
pid_t fork_child(Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    return pid;
}

class ProcessTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // qemu-user, which runs the aarch64 build's tests, does not pass the request on.
        if (!become_subreaper())
            GTEST_SKIP() << "this process cannot become its descendants' subreaper";
    }
    void TearDown() override { reap_ended_children(); }
};

/// How a grandchild of the root leaves its parent, all ignoring SIGTERM.
enum class Leaves { stays, own_group, own_session, own_session_with_pipe };

struct LeavingCase {
    const char* name;
    Leaves how;
    bool ended;  ///< a member, ended with the root; else a service, left running
};

const LeavingCase LEAVING_CASES[] = {
    {"stays in the root's session", Leaves::stays, true},
    {"a process group of its own, same session", Leaves::own_group, true},
    // The daemon convention: a session of its own and none of the command's pipes.
    {"a session of its own", Leaves::own_session, false},
    // Still attached by the pipe it kept.
    {"a session of its own, keeping the pipe", Leaves::own_session_with_pipe, true},
};

TEST_F(ProcessTreeTest, EndsWhatStaysAttachedAndLeavesWhatDetached) {
    for (const LeavingCase& row : LEAVING_CASES) {
        SCOPED_TRACE(row.name);
        int command_pipe[2];
        int report[2];
        ASSERT_EQ(::pipe(command_pipe), 0);
        ASSERT_EQ(::pipe(report), 0);
        const pid_t child = fork_child([&] {
            ::setsid();  // as the shell runner starts a command
            fork_child([&] {
                if (row.how == Leaves::own_group)
                    ::setpgid(0, 0);
                if (row.how == Leaves::own_session || row.how == Leaves::own_session_with_pipe)
                    ::setsid();
                if (row.how == Leaves::own_session) {
                    ::close(command_pipe[0]);
                    ::close(command_pipe[1]);
                }
                ::signal(SIGTERM, SIG_IGN);
                const pid_t me = ::getpid();
                (void)!::write(report[1], &me, sizeof me);
                sleep_for_good();
            });
            sleep_for_good();
        });
        ASSERT_GT(child, 0);
        ::close(command_pipe[1]);
        ::close(report[1]);
        pid_t grandchild = 0;
        ASSERT_EQ(::read(report[0], &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));
        ::close(report[0]);
        struct stat pipe_status {};
        ASSERT_EQ(::fstat(command_pipe[0], &pipe_status), 0);

        ProcessTree tree;
        tree.add_process(child);
        tree.add_session(child);
        tree.add_pipe(pipe_status.st_ino);
        EXPECT_EQ(tree.walk(), row.ended ? 2U : 1U);
        EXPECT_EQ(tree.end(300), 0U);
        EXPECT_FALSE(running(child));
        EXPECT_EQ(running(grandchild), !row.ended);
        ::close(command_pipe[0]);
        ::kill(grandchild, SIGKILL);
        reap_ended_children();
    }
}

TEST_F(ProcessTreeTest, EndsAProcessWhosePidHopsEveryMillisecond) {
    // Forks and exits in a loop: the process that holds the command's place is a new
    // one each time a walk looks. It runs in the leader's process group, or in one of its
    // own within the session (as timeout(1) makes).
    for (const bool own_group : {false, true}) {
        SCOPED_TRACE(own_group ? "a process group of its own" : "the session leader's group");
        const pid_t leader = fork_child([own_group] {
            ::setsid();
            fork_child([own_group] {
                if (own_group)
                    ::setpgid(0, 0);
                for (;;) {
                    const timespec pause{0, 1000 * 1000};
                    ::nanosleep(&pause, nullptr);
                    if (::fork() != 0)
                        ::_exit(0);
                }
            });
            sleep_for_good();
        });
        ASSERT_GT(leader, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ProcessTree tree;
        tree.add_process(leader);
        tree.add_session(leader);
        EXPECT_EQ(tree.end(200), 0U);
        reap_ended_children();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ProcessTree mine;
        mine.add_session(leader);
        EXPECT_EQ(mine.walk(), 0U) << "a hop escaped";
    }
}

TEST_F(ProcessTreeTest, HandedOverProcessesAreEndedUnlessTheyLeadASessionOfTheirOwn) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    // A command shell (own session) that leaves two processes and ends: one left in its
    // session, whose leader is gone then, and a service that leads a session of its own.
    const pid_t shell = fork_child([&] {
        ::setsid();
        const pid_t left = fork_child([] { sleep_for_good(); });
        const pid_t service = fork_child([] {
            ::setsid();
            sleep_for_good();
        });
        (void)!::write(report[1], &left, sizeof left);
        (void)!::write(report[1], &service, sizeof service);
    });
    ASSERT_GT(shell, 0);
    ::close(report[1]);
    pid_t left = 0;
    pid_t service = 0;
    ASSERT_EQ(::read(report[0], &left, sizeof left), static_cast<ssize_t>(sizeof left));
    ASSERT_EQ(::read(report[0], &service, sizeof service), static_cast<ssize_t>(sizeof service));
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(shell, &status, 0), shell);
    // Both are the test's now; the service has made its session by then.
    for (int i = 0; i < 200 && ::getsid(service) != service; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    ProcessTree tree;
    tree.add_descendants_of(::getpid());
    EXPECT_EQ(tree.end(300), 0U);
    EXPECT_FALSE(running(left));
    EXPECT_TRUE(running(service));
    ::kill(service, SIGKILL);
}

TEST_F(ProcessTreeTest, AServiceThatEndedIsNoMemberAndCostsNoWait) {
    // A service handed to the test (it led a session of its own) that has ended and not
    // been reaped: nothing of a command's, so an end has nothing to wait for.
    const pid_t shell = fork_child([] { (void)fork_child([] { ::setsid(); }); });
    ASSERT_GT(shell, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(shell, &status, 0), shell);
    siginfo_t info{};
    for (int i = 0; i < 200 && info.si_pid == 0; ++i) {
        ASSERT_EQ(::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT), 0);
        if (info.si_pid == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(info.si_pid, 0) << "the service never ended";

    ProcessTree tree;
    tree.add_descendants_of(::getpid());
    EXPECT_EQ(tree.walk(), 0U);
    // A member, even a zombie, would hold the kill sequence for a walk more, and ending
    // services would go on holding it (every one a new member) up to its whole bound.
    EXPECT_TRUE(tree.members().empty()) << "pid " << tree.members()[0].pid;
}

TEST_F(ProcessTreeTest, TheWalkTakesInMoreProcessesThanItFirstHasRoomFor) {
    const pid_t child = fork_child([] {
        ::setsid();
        for (int i = 0; i < 600; ++i)
            fork_child([] { sleep_for_good(); });
        sleep_for_good();
    });
    ASSERT_GT(child, 0);
    ProcessTree tree;
    tree.add_session(child);
    std::size_t live = 0;
    for (int i = 0; i < 500 && (live = tree.walk()) < 601U; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(live, 601U);
    // Each round of the sequence walks all 601 and signals each: a loaded machine under
    // the sanitizers takes a good part of a second a round, so the grace is not the point.
    EXPECT_EQ(tree.end(3000), 0U);
}

TEST_F(ProcessTreeTest, EndsWhatAChildForksWhileItIsBeingEnded) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Ignores SIGTERM and keeps forking children that ignore it too: some start after
    // the first SIGTERM, some after the first SIGKILL round has begun.
    const pid_t child = fork_child([&] {
        ::signal(SIGTERM, SIG_IGN);
        ::close(fds[0]);
        ::close(fds[1]);  // the test reads end of file once the child is ready
        for (;;) {
            fork_child([] { sleep_for_good(); });
            const timespec pause{0, 2 * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        }
    });
    ASSERT_GT(child, 0);
    ::close(fds[1]);
    char byte = 0;
    EXPECT_EQ(::read(fds[0], &byte, 1), 0);
    ::close(fds[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    ProcessTree tree;
    tree.add_process(child);
    // A loaded machine may not have run the child's first fork yet: up to two seconds.
    for (int i = 0; i < 200 && tree.walk() <= 1U; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(tree.walk(), 1U);
    EXPECT_EQ(tree.end(200), 0U);
    EXPECT_FALSE(running(child));
    // Whatever the test was handed meanwhile has ended too.
    ProcessTree mine;
    mine.add_descendants_of(::getpid());
    EXPECT_EQ(mine.walk(), 0U);
}

TEST_F(ProcessTreeTest, LeavesOtherProcessesAndItsOwnCaller) {
    const pid_t stranger = fork_child([] { sleep_for_good(); });
    const pid_t target = fork_child([] { sleep_for_good(); });
    ProcessTree tree;
    tree.add_process(target);
    tree.add_process(::getpid());  // never signalled, even when named
    EXPECT_EQ(tree.end(200), 0U);
    EXPECT_FALSE(running(target));
    EXPECT_TRUE(running(stranger));
    ::kill(stranger, SIGKILL);
}

TEST_F(ProcessTreeTest, AStoppedProcessIsEndedToo) {
    const pid_t child = fork_child([] { sleep_for_good(); });
    ASSERT_EQ(::kill(child, SIGSTOP), 0);
    ProcessTree tree;
    tree.add_process(child);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(tree.end(1000), 0U);
    // SIGCONT lets it act on SIGTERM at once, no wait for SIGKILL.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_FALSE(running(child));
}

}  // namespace
}  // namespace kestrun
