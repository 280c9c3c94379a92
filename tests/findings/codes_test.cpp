/*
 * Runs error_level over a table of result codes and checks that listed codes give Farm, Node or
 * Card while the others give an empty level.
 */
#include <gtest/gtest.h>

#include "findings/codes.h"

namespace kestrun {
namespace {

TEST(ErrorLevel, FollowsTheThreeLists) {
    struct Case {
        std::string_view code;
        std::string_view level;
    } const cases[] = {
        {"105001", "Farm"}, {"105006", "Farm"}, {"201001", "Node"}, {"302001", "Card"}, {"305007", "Card"},
        {"100000", ""},     {"100001", ""},     {"302000", ""},     {"105005", ""},  // there is no 105005
        {"105001 ", ""},                                                             // codes compare as texts
    };
    for (const auto& c : cases) {
        // Names the code in a failure, since the cases share one expectation.
        SCOPED_TRACE(c.code);
        EXPECT_EQ(error_level(c.code), c.level);
    }
}

}  // namespace
}  // namespace kestrun
