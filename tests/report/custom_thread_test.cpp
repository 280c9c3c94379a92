/*
 * Exercises a worker thread that keeps what its function returns. start() runs the function,
 * join() waits for it, and get_result() then gives the value, or an empty one if the function
 * threw or was not started. An exception is kept in failure(); an ordinary one is also reported on
 * stderr, while one that ends the run is left for the caller to rethrow.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "report/custom_thread.h"
#include "runtime/deadline.h"

namespace kestrun {
namespace {

TEST(CustomThread, KeepsTheResultOrStaysEmpty) {
    CustomThread<std::string> ok("switch worker", [] { return std::string("Switch Process Error: nsm"); });
    ok.start();
    ok.join();
    EXPECT_EQ(ok.get_result(), "Switch Process Error: nsm");

    CustomThread<std::string> failing("switch worker",
                                      []() -> std::string { throw std::runtime_error("console gone"); });
    ::testing::internal::CaptureStderr();
    failing.start();
    failing.join();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(failing.get_result(), "");
    EXPECT_EQ(err, "kestrun: switch worker failed: console gone\n");
    EXPECT_TRUE(failing.failure());

    // It is destroyed without a thread to join, which must work too.
    CustomThread<std::string> never_started("switch worker", [] { return std::string("x"); });
    EXPECT_EQ(never_started.get_result(), "");
}

TEST(CustomThread, FailuresThatEndTheRunAreKeptForTheCaller) {
    // Neither is the worker's own business: the caller rethrows them after the join.
    CustomThread<std::string> timed_out("database reader",
                                        []() -> std::string { throw RunTimeout("the inspection exceeded"); });
    CustomThread<std::string> out_of_memory("database reader",
                                            []() -> std::string { throw std::bad_alloc(); });
    ::testing::internal::CaptureStderr();
    for (CustomThread<std::string>* worker : {&timed_out, &out_of_memory}) {
        worker->start();
        worker->join();
        EXPECT_EQ(worker->get_result(), "");
        EXPECT_TRUE(ends_the_run(worker->failure()));
    }
    // Neither failure was printed, since dealing with it is left to the caller.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_THROW(std::rethrow_exception(timed_out.failure()), RunTimeout);
}

TEST(CustomThread, DestructorJoinsARunningWorker) {
    bool finished = false;
    {
        CustomThread<int> worker("test worker", [&finished] {
            // The sleep makes it likely that the scope ends while the worker still runs.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            finished = true;
            return 1;
        });
        worker.start();
    }
    // A plain bool is enough because the join in the destructor orders the write before this read.
    EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace kestrun
