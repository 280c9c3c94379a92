#include <gtest/gtest.h>

#include <string>

#include "runtime/failure.h"
#include "runtime/guard.h"

namespace kestrun {
namespace {

TEST(HandleError, AValueOrTheFailuresTextAlsoWhenTheValueIsAText) {
    const Guarded<std::string> value =
        handle_error("step", [] { return std::string("Switch Process Error"); });
    ASSERT_FALSE(failed(value));
    EXPECT_EQ(std::get<std::string>(value), "Switch Process Error");

    const Guarded<std::string> failure =
        handle_error("step", []() -> std::string { throw Failure("cannot start /bin/sh"); });
    ASSERT_TRUE(failed(failure));
    EXPECT_EQ(failure_of(failure), "cannot start /bin/sh");

    // An empty value is a value, not a failure.
    EXPECT_FALSE(failed(handle_error("step", [] { return std::string(); })));
}

}  // namespace
}  // namespace kestrun
