#include "runtime/process_tree.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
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

    std::unique_ptr<ProcessTreeStorage> storage_ = std::make_unique<ProcessTreeStorage>();
};

TEST_F(ProcessTreeTest, EndsAGrandchildThatMovedToItsOwnSessionAndIgnoresSigterm) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = fork_child([&] {
        fork_child([&] {
            ::setsid();
            ::signal(SIGTERM, SIG_IGN);
            const pid_t me = ::getpid();
            (void)!::write(fds[1], &me, sizeof me);
            sleep_for_good();
        });
        sleep_for_good();
    });
    ASSERT_GT(child, 0);
    ::close(fds[1]);
    pid_t grandchild = 0;
    ASSERT_EQ(::read(fds[0], &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));
    ::close(fds[0]);

    ProcessTree tree(*storage_);
    tree.add_process(child);
    EXPECT_EQ(tree.walk(), 2U) << "the child and its grandchild, in another session";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(tree.end(300), 0U);
    // The child ends on SIGTERM at once; the grandchild, handed to the test when its
    // parent ended, only on SIGKILL after the grace.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_FALSE(running(child));
    EXPECT_FALSE(running(grandchild));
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

    ProcessTree tree(*storage_);
    tree.add_process(child);
    // A loaded machine may not have run the child's first fork yet: up to two seconds.
    for (int i = 0; i < 200 && tree.walk() <= 1U; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(tree.walk(), 1U);
    EXPECT_EQ(tree.end(200), 0U);
    EXPECT_FALSE(running(child));
    // Whatever the test was handed meanwhile has ended too.
    ProcessTree mine(*storage_);
    mine.add_descendants_of(::getpid());
    EXPECT_EQ(mine.walk(), 0U);
}

TEST_F(ProcessTreeTest, LeavesOtherProcessesAndItsOwnCaller) {
    const pid_t stranger = fork_child([] { sleep_for_good(); });
    const pid_t target = fork_child([] { sleep_for_good(); });
    ProcessTree tree(*storage_);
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
    ProcessTree tree(*storage_);
    tree.add_process(child);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(tree.end(1000), 0U);
    // SIGCONT lets it act on SIGTERM at once, no wait for SIGKILL.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_FALSE(running(child));
}

}  // namespace
}  // namespace kestrun
