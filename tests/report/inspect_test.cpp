/*
 * Runs whole inspections, mostly with the card checks and the state file replaced, and compares
 * the report and the order of the writes. WriteLog stands in for the state file and can make a
 * chosen write fail; FakeCard answers for the card. With a task id, a run writes the total, then
 * the steps, then a result section with the code the report carries. Where a step throws, the
 * remaining steps are skipped and code 100001 is written with the reason, but a failure of the
 * result write itself reaches the caller as an exception.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "report/inspect.h"
#include "runtime/deadline.h"
#include "runtime/failure.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace kestrun {
namespace {

using testing::read_file;

// Keeps the order of the record, because the tests check the order of the report's keys.
std::vector<std::string> keys_of(const Record& record) {
    std::vector<std::string> keys;
    for (const auto& item : record.items())
        keys.push_back(item.key());
    return keys;
}

/// Records every state file write as "section: name=value ..." and can fail chosen writes.
struct WriteLog {
    std::vector<std::string> writes;
    std::vector<size_t> failing;  // indexes of writes that fail

    // The returned function holds this, so the log must outlive the inspection that uses it.
    StateFileAccess access(const std::string& directory) {
        return {directory, [this](const std::string& section, const IniOptions& options, const std::string&) {
                    std::string line = section + ":";
                    for (const auto& [name, value] : options) {
                        line += " " + name + "=";
                        // A number is written out and a text as it is, except "message", which is
                        // shortened because it holds the current time.
                        if (const auto* number = std::get_if<std::int64_t>(&value))
                            line += std::to_string(*number);
                        else if (const auto* text = std::get_if<std::string>(&value))
                            line += name == "message" ? "{...}" : *text;
                    }
                    // Taken before the line is added, so the first write has index 0, and a
                    // failing write is still logged.
                    const size_t index = writes.size();
                    writes.push_back(line);
                    for (size_t f : failing)
                        if (f == index)
                            throw Failure("disk full");
                }};
    }
};

TEST(Inspection, WithoutBmcOrCardOnlyTheFrame) {
    testing::TempDir dir;
    WriteLog log;
    BMCInspect run(std::nullopt, "abc", "online", log.access(dir.path().string()));
    EXPECT_EQ(run.conf_path, dir / "inspect_bmc_abc");
    const Record report = run.run(0, 1);

    EXPECT_EQ(keys_of(report), (std::vector<std::string>{"code", "message"}));
    EXPECT_EQ(report["code"], "100000");
    const Record& message = report["message"];
    EXPECT_EQ(keys_of(message), (std::vector<std::string>{"time", "errorlevel", "reason", "handle"}));
    EXPECT_EQ(message["time"].get<std::string>().size(), 19u);  // YYYY-mm-dd HH:MM:SS
    EXPECT_EQ(message["errorlevel"], "");
    // Step 1 is the card's, so without a slot the progress goes straight to step 2.
    EXPECT_EQ(log.writes, (std::vector<std::string>{"process: total=2", "process: step=2",
                                                    "inspect: code=100000 message={...}"}));
}

/// Stands in for the card's checks: records the context it was called with.
struct FakeCard {
    CardCheck answer;
    std::vector<std::string> calls;

    CardCheckFn check() {
        return [this](const CardContext& context) {
            calls.push_back(context.slot.name() + " " + context.vir_ip +
                            (context.online ? " online" : " vip"));
            return answer;
        };
    }
};

TEST(Inspection, CardOnlyStepsAndCardInfoLast) {
    testing::TempDir dir;
    WriteLog log;
    FakeCard card{{{PowerState::off, ""}, std::nullopt}, {}};
    BMCInspect run(CardSlot{3, 2}, "t1", "vip", log.access(dir.path().string()), card.check());
    EXPECT_EQ(run.conf_path, dir / "inspect_3_2_t1");
    EXPECT_FALSE(run.online);
    const Record report = run.run(0, 1);
    EXPECT_EQ(card.calls, std::vector<std::string>{"3_2 5.5.13.112 vip"});
    EXPECT_EQ(keys_of(report["message"]),
              (std::vector<std::string>{"time", "errorlevel", "reason", "handle", "cardinfo"}));
    EXPECT_EQ(report["code"], "302001");
    EXPECT_EQ(report["message"]["errorlevel"], "Card");
    EXPECT_EQ(report["message"]["reason"], "Card power status: off");
    EXPECT_EQ(report["message"]["handle"], "Manual repair");
    EXPECT_EQ(report["message"]["cardinfo"], "");
    // The finding names the section: chk_card here, inspect when there is none or the run fails.
    EXPECT_EQ(log.writes, (std::vector<std::string>{"process: total=2", "process: step=1", "process: step=2",
                                                    "chk_card: code=302001 message={...}"}));
}

TEST(Inspection, CardDataThatCannotBeEvaluatedTakesTheFailurePath) {
    testing::TempDir dir;
    WriteLog log;
    CardData data;
    data.agent_process = AgentProcess::running;
    // A failure text in place of the value: the report puts "card data_space: " before it and ends
    // with 100001 instead of a finding.
    data.data_space = FailureText{"df: '1.2.3' is not a number"};
    FakeCard card{{{PowerState::on, ""}, CardReach{true, PingStats{}, data}}, {}};
    BMCInspect run(CardSlot{3, 2}, "t1", "vip", log.access(dir.path().string()), card.check());
    const Record report = run.run(0, 1);
    EXPECT_EQ(report["code"], "100001");
    EXPECT_EQ(report["message"]["reason"],
              "generate report err, msg: card data_space: df: '1.2.3' is not a number");
    // The lines before the card data stay; the final step is not written.
    EXPECT_EQ(report["message"]["cardinfo"],
              "Card power status: on,Card virtual IP connection status: loss: 100% rtt_min: 0.0 rtt_avg: 0.0 "
              "rtt_max: 0.0 rtt_mdev: 0.0,Card Agent connection status: OK");
    EXPECT_EQ(log.writes, (std::vector<std::string>{"process: total=2", "process: step=1",
                                                    "inspect: code=100001 message={...}"}));
}

TEST(Inspection, TheRunsDeadlineEndsTheRunNamingTheLimitAndTheStep) {
    testing::TempDir dir;
    WriteLog log;
    // The card's checks are cut by the run's limit (a command or a wait threw it).
    BMCInspect run(CardSlot{3, 2}, "t1", "vip", log.access(dir.path().string()),
                   [](const CardContext&) -> CardCheck {
                       // The text thrown here names just the limit; the run adds " at step 1
                       // (card)" to the reason, from the step it had reached.
                       throw RunTimeout("the inspection exceeded its time limit of 5 s");
                   });
    const Record report = run.run(0, 1);
    EXPECT_EQ(report["code"], "100001");
    EXPECT_EQ(report["message"]["reason"],
              "generate report err, msg: the inspection exceeded its time limit of 5 s at step 1 (card)");
    EXPECT_EQ(report["message"]["cardinfo"], "");
    EXPECT_EQ(log.writes, (std::vector<std::string>{"process: total=2", "process: step=1",
                                                    "inspect: code=100001 message={...}"}));
    set_run_deadline(std::chrono::seconds(0));  // run() set the setting's limit
}

TEST(Inspection, FailedProgressWriteTakesTheFailurePath) {
    testing::TempDir dir;
    WriteLog log;
    // Write 0 is "process: total=2", the first of the run.
    log.failing = {0};
    BMCInspect run(CardSlot{1, 1}, "t", "online", log.access(dir.path().string()));
    const Record report = run.run(0, 0);
    EXPECT_EQ(report["code"], "100001");
    EXPECT_EQ(report["message"]["reason"], "generate report err, msg: disk full");
    EXPECT_EQ(report["message"]["handle"], "");
    EXPECT_EQ(report["message"]["cardinfo"], "");  // present, empty: the card step never ran
    // The remaining steps are skipped; the result section is still written.
    EXPECT_EQ(log.writes,
              (std::vector<std::string>{"process: total=2", "inspect: code=100001 message={...}"}));
}

TEST(Inspection, FailedResultWriteLeavesNoReport) {
    testing::TempDir dir;
    WriteLog log;
    // Writes 0 and 1 are the total and step 2, so index 2 is the result section; its failure goes
    // to the caller instead of into a report with 100001.
    log.failing = {2};
    BMCInspect run(std::nullopt, "t", "online", log.access(dir.path().string()));
    EXPECT_THROW(run.run(0, 0), Failure);
}

TEST(Inspection, NoTaskIdWritesNothing) {
    testing::TempDir dir;
    WriteLog log;
    // The missing directory shows that nothing is even prepared for the state file when the task
    // id is empty.
    BMCInspect run(std::nullopt, "", "online", log.access(dir / "missing"));
    EXPECT_EQ(run.conf_path, "");
    run.run(0, 0);
    EXPECT_TRUE(log.writes.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(Inspection, RealStateFileReadsBack) {
    testing::TempDir dir;
    // Without a write function the real state file is written, and the missing "inspect" directory
    // is created for it.
    BMCInspect run(std::nullopt, "abc", "online", {dir / "inspect"});
    run.run(0, 0);
    const std::string text = read_file(dir / "inspect/inspect_bmc_abc");
    // rfind from position 0 can match only at the start, so this is a prefix test. It stops before
    // the time, which changes from run to run.
    EXPECT_EQ(
        text.rfind("[process]\ntotal = 2\nstep = 2\n\n[inspect]\ncode = 100000\nmessage = {\"time\": \"", 0),
        0u)
        << text;
    EXPECT_NE(text.find("\"errorlevel\": \"\", \"reason\": \"\", \"handle\": \"\"}\n\n"), std::string::npos)
        << text;
}

}  // namespace
}  // namespace kestrun
