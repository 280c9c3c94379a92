#include "runtime/guard.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "runtime/deadline.h"
#include "runtime/failure.h"

namespace kestrun {
namespace {

TEST(HandleError, AFailureBecomesItsText) {
    const Guarded<int> value = handle_error("ok", [] { return 7; });
    EXPECT_EQ(std::get<int>(value), 7);
    const Guarded<int> text = handle_error("bad", []() -> int { throw Failure("no such key"); });
    EXPECT_EQ(std::get<std::string>(text), "no such key");
}

TEST(HandleError, TheRunsDeadlineAndAFailedAllocationPassThrough) {
    // Either would otherwise stand in the report as a check's text.
    EXPECT_THROW(handle_error("late", []() -> int { throw RunTimeout("over the limit"); }), RunTimeout);
    EXPECT_THROW(handle_error("huge", []() -> int { throw std::bad_alloc(); }), std::bad_alloc);
    EXPECT_TRUE(ends_the_run(std::make_exception_ptr(RunTimeout("over"))));
    EXPECT_TRUE(ends_the_run(std::make_exception_ptr(std::bad_alloc())));
    EXPECT_FALSE(ends_the_run(std::make_exception_ptr(Failure("console gone"))));
    EXPECT_FALSE(ends_the_run(nullptr));
}

}  // namespace
}  // namespace kestrun
