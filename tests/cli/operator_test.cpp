#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/operator.h"
#include "runtime/failure.h"

namespace kestrun {
namespace {

TEST(Location, ReadsNodeThenCard) {
    struct Case {
        const char* location;
        int node, card;
    } const good[] = {{"3_2", 3, 2}, {"03_2", 3, 2}, {" 12 _ +5", 12, 5}, {"1_1", 1, 1}};
    for (const auto& c : good) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(parse_location(c.location), std::make_pair(c.node, c.card));
    }

    const std::string range = "args node&card error, Enter -h for help";
    struct Refused {
        const char* location;
        bool range_error;
    } const bad[] = {
        {"3", false},   {"3_2_1", false}, {"0_1", true}, {"13_1", true}, {"1_0", true},
        {"1_6", true},  {"13_x", true},  // the node is checked before the card is read
        {"x_9", false}, {"_2", false},    {"3_", false}, {"-1_2", true}, {"1.0_2", false},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.location);
        try {
            parse_location(c.location);
            ADD_FAILURE() << "accepted";
        } catch (const Failure& e) {
            EXPECT_EQ(std::string(e.what()) == range, c.range_error) << e.what();
        }
    }
}

TEST(Operator, RefusesBeforeRunning) {
    struct Case {
        const char* task;
        const char* location;
    } const cases[] = {{"a/b", nullptr}, {"..", nullptr}, {".", nullptr}, {"ok", "3"}, {"ok", "1_6"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.task);
        CommandLine args;
        args.task = c.task;
        InspectOptions options;
        if (c.location)
            options.location = c.location;
        args.action = options;
        Operator dispatcher(args);
        const ActionResult result = dispatcher.run();
        ASSERT_TRUE(std::holds_alternative<std::string>(result));
        EXPECT_FALSE(std::get<std::string>(result).empty());
    }

    CommandLine no_action;
    EXPECT_TRUE(std::holds_alternative<std::string>(Operator(no_action).run()));
    CommandLine empty_code;
    empty_code.action = RepairOptions{};
    EXPECT_TRUE(std::holds_alternative<std::string>(Operator(empty_code).run()));
}

}  // namespace
}  // namespace kestrun
