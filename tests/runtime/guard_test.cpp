/*
 * Exercises the wrappers that turn a thrown Failure into a returned result, which the caller asks
 * with failed() and reads with failure_of(). handle_error runs an operation that yields a value,
 * guarded one that yields none. RunTimeout and std::bad_alloc are the exceptions that ends_the_run
 * recognises, and handle_error lets them through.
 */
#include "runtime/guard.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "runtime/deadline.h"
#include "runtime/failure.h"
#include "support/debug_on.h"

namespace kestrun {
namespace {

TEST(HandleError, AValueOrTheFailuresTextAlsoWhenTheValueIsAText) {
    const Guarded<std::string> value =
        handle_error("step", [] { return std::string("Switch Process Error"); });
    // Value and failure text are both strings here, so the result itself has to record which of
    // the two it holds; the content cannot tell.
    ASSERT_FALSE(failed(value));
    EXPECT_EQ(std::get<std::string>(value), "Switch Process Error");

    const Guarded<std::string> failure =
        handle_error("step", []() -> std::string { throw Failure("cannot start /bin/sh"); });
    ASSERT_TRUE(failed(failure));
    EXPECT_EQ(failure_of(failure), "cannot start /bin/sh");

    // An empty value is a value, not a failure.
    EXPECT_FALSE(failed(handle_error("step", [] { return std::string(); })));
}

TEST(Guarded, AnOperationWithoutAValueAndItsDiagnostic) {
    int runs = 0;
    EXPECT_FALSE(failed(guarded("", [&runs] { ++runs; })));
    EXPECT_EQ(runs, 1);

    testing::DebugOn debug;
    ::testing::internal::CaptureStdout();
    // Both calls print into one capture, so the exact match below also proves that the second one,
    // with its empty prefix, printed nothing.
    const auto failure = guarded("switch_ctl: ", [] { throw Failure("console gone"); });
    (void)guarded("", [] { throw Failure("quiet"); });  // no diagnostic asked for
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "switch_ctl: console gone\n");
    ASSERT_TRUE(failed(failure));
    EXPECT_EQ(failure_of(failure), "console gone");
    EXPECT_THROW(guarded("x", [] { throw RunTimeout("over the limit"); }), RunTimeout);
}

TEST(HandleError, TheRunsDeadlineAndAFailedAllocationPassThrough) {
    // Either would otherwise stand in the report as a check's text.
    EXPECT_THROW(handle_error("late", []() -> int { throw RunTimeout("over the limit"); }), RunTimeout);
    EXPECT_THROW(handle_error("huge", []() -> int { throw std::bad_alloc(); }), std::bad_alloc);
    EXPECT_TRUE(ends_the_run(std::make_exception_ptr(RunTimeout("over"))));
    EXPECT_TRUE(ends_the_run(std::make_exception_ptr(std::bad_alloc())));
    EXPECT_FALSE(ends_the_run(std::make_exception_ptr(Failure("console gone"))));
    // A null pointer holds no exception, so nothing is there to end the run.
    EXPECT_FALSE(ends_the_run(nullptr));
}

}  // namespace
}  // namespace kestrun
