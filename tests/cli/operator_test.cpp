/*
 * Covers the checks between a parsed command line and the start of an action. parse_location
 * either returns a CardSlot or fails with a message, while Operator::run hands its refusal back as
 * the string alternative of ActionResult. The Operator cases fill CommandLine by hand, so they do
 * not depend on the parser.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/operator.h"
#include "runtime/failure.h"
#include "support/failure_text.h"

namespace kestrun {
namespace {

TEST(Location, ReadsNodeThenCard) {
    struct Case {
        const char* location;
        int node, card;
    } const good[] = {{"3_2", 3, 2}, {"03_2", 3, 2}, {" 12 _ +5", 12, 5}, {"1_1", 1, 1}};
    for (const auto& c : good) {
        SCOPED_TRACE(c.location);
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        EXPECT_EQ(parse_location(c.location), (CardSlot{c.node, c.card}));
    }

    const std::string range = "args node&card error, Enter -h for help";
    auto shape = [](const std::string& location) {
        return "args location error: '" + location + "' is not node_card, Enter -h for help";
    };
    // Text that does not read as two integers gets the shape message, and integers outside the
    // chassis get the range message. So "-1_2" is a range error, but "1.0_2" is a shape error.
    struct Refused {
        const char* location;
        std::string message;
    } const bad[] = {
        {"3", shape("3")},
        {"3_2_1", shape("3_2_1")},
        {"0_1", range},
        {"13_1", range},
        {"1_0", range},
        {"1_6", range},
        {"13_x", range},  // the node is checked before the card is read
        {"x_9", shape("x_9")},
        {"_2", shape("_2")},
        {"3_", shape("3_")},
        {"-1_2", range},
        {"1.0_2", shape("1.0_2")},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(testing::failure_text([&] { parse_location(c.location); }), c.message);
    }
}

TEST(Operator, RefusesBeforeRunning) {
    const std::string task = "args task error: the task id must be a plain file name, Enter -h for help";
    const std::string action =
        "args action error: name an action, inspect, repair or sweep, Enter -h for help";
    struct Case {
        const char* task;
        const char* location;
        std::string message;
    } const cases[] = {
        {"a/b", nullptr, task},
        {"..", nullptr, task},
        {".", nullptr, task},
        {"ok", "3", "args location error: '3' is not node_card, Enter -h for help"},
        {"ok", "1_6", "args node&card error, Enter -h for help"},
    };
    // A result without an error text becomes a placeholder, so the comparison fails readably
    // instead of std::get throwing.
    auto text_of = [](const ActionResult& result) {
        return std::holds_alternative<std::string>(result) ? std::get<std::string>(result)
                                                           : "(no error text)";
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.task);
        CommandLine args;
        args.task = c.task;
        InspectOptions options;
        // A null pointer means the option was not given; it must not reach the string, which
        // cannot be built from null.
        if (c.location)
            options.location = c.location;
        args.action = options;
        Operator dispatcher(args);
        EXPECT_EQ(text_of(dispatcher.run()), c.message);
    }

    CommandLine no_action;
    EXPECT_EQ(text_of(Operator(no_action).run()), action);

    // A sweep refused before it ran ends with exit status 1: it did not find the
    // chassis healthy.
    CommandLine sweep;
    sweep.task = "a/b";
    sweep.action = SweepOptions{};
    Operator sweeper(sweep);
    EXPECT_EQ(text_of(sweeper.run()), task);
    EXPECT_EQ(sweeper.exit_status(), 1);
    // A repair whose code was never filled in is answered like a line with no action.
    CommandLine empty_code;
    empty_code.action = RepairOptions{};
    EXPECT_EQ(text_of(Operator(empty_code).run()), action);
}

}  // namespace
}  // namespace kestrun
