/*
 * Checks the text map of a chassis sweep: chassis_map_lines for a finished sweep, live_map_lines
 * for one still running, and the choice of colour and width behind them. Small builders make lists
 * of SweepReport (a full chassis, one with most slots empty, one with escape sequences in its
 * text), and the tests compare the lines with text written out, or look in them for fragments and
 * general rules. The finished map has a fixed order: BMC and switch, header, twelve node rows,
 * legend, sick locations, count. The live map ends with the caller's status instead. A style is
 * written {columns, colour}.
 */
#include <gtest/gtest.h>

#include <regex>
#include <variant>

#include "sweep/card_slots.h"
#include "sweep/chassis_map.h"

namespace kestrun {
namespace {

// Gives a card a cardinfo with a power line, so that code 100000 reads as healthy and not as
// unread. The power line says "on" whatever the code, so a powered-off card in these tests is told
// by its code or reason, not by cardinfo.
SweepReport report(std::string location, std::string code, std::string level = "", std::string reason = "") {
    SweepReport r;
    r.location = std::move(location);
    r.code = std::move(code);
    r.errorlevel = std::move(level);
    r.reason = std::move(reason);
    // Tests r.location because the parameter has been moved from by now.
    if (r.location != "bmc")
        r.cardinfo = "Card power status: on";
    return r;
}

// The code stays 100000, the healthy one; the bridge's error text in cardinfo alone makes the
// outcome unread. The map must not count such a card as healthy.
SweepReport unread(std::string location) {
    SweepReport r = report(std::move(location), "100000");
    r.cardinfo = "adb device not exist";
    return r;
}

/// The BMC and all 60 cards healthy, then `sick` in place of their locations' reports.
std::vector<SweepReport> chassis(const std::vector<SweepReport>& sick) {
    // The BMC comes first and the cards follow in the order of all_slots(), 61 reports in all.
    std::vector<SweepReport> reports{report("bmc", "100000")};
    for (const CardSlot& slot : all_slots())
        reports.push_back(report(slot.name(), "100000"));
    // Replaces by location, so the order and the count of 61 stay as they were. A sick report
    // whose location is not in the chassis is dropped without a word, and of two for one location
    // the later wins.
    for (const SweepReport& r : sick)
        for (SweepReport& slot : reports)
            if (slot.location == r.location)
                slot = r;
    return reports;
}

// The sick cards of the full simulated chassis.
std::vector<SweepReport> full_chassis() {
    // Six sick cards leave 54 healthy ones, which with the BMC make the "55 healthy" of the count
    // line. No two of them share a node, so none is folded into a line for its node.
    return chassis({
        report("2_4", "302001", "Card", "Card power status: off"),
        report("4_3", "305004", "Card",
               "The utilization rate of storage capacity of the card is more than 90%"),
        report("6_1", "305007", "Card", "Card EEPROM Tag22 Virtual IP error"),
        report("8_5", "305003", "Card", "Card agent process is not running"),
        report("10_2", "201001", "Node", "Card busid error"),
        report("12_5", "305006", "Card", "Card memory utilization rate is more than 90%"),
    });
}

// Every outcome in one node, the other nodes empty but the last.
std::vector<SweepReport> half_empty() {
    // Card 1_1 is healthy, which keeps node 1 from becoming one shared line, so each sick card is
    // listed by itself. Card 12_5 puts a report in the last cell of the last row, where a wrong
    // row or column would show. The seven reports count as 2 healthy, 3 findings, 1 failed and 1
    // unread.
    return {report("bmc", "105006", "Farm", "Switch Process Error: nsm lacpd"),
            report("1_1", "100000"),
            report("1_2", "302001", "Card", "Card power status: off"),
            report("1_3", "201001", "Node", "Card busid error"),
            report("1_4", "100001", "", ""),
            unread("1_5"),
            report("12_5", "100000")};
}

// Mixes an escape sequence, a line break, the two-byte control character U+009B, a byte that is
// not valid UTF-8 and a valid accented letter. The literal is split after \x9b because a hex
// escape takes in all hex digits that follow, so the "1" of "1m" would become part of it.
const std::string HOSTILE_REASON =
    "bad\x1b[2Jtext\r\n\xc2\x9b"
    "1m \xff end \xc3\xa9 and then a reason far longer than any terminal line that the sweep could show in "
    "full";

// Puts the bad text in each field the map prints: the reason, the code and the error level. The
// code 3050022 is one character wider than a cell.
std::vector<SweepReport> hostile() {
    return chassis({report("bmc", "105003", "Farm", HOSTILE_REASON),
                    report("3_3", "30\x1b[5", "Card", HOSTILE_REASON),
                    report("7_2", "3050022", "Card\x07", "")});
}

// Strips colour sequences alone, those that end in "m". Any other escape sequence stays in the
// line, so it still makes a comparison with the plain text fail.
std::string without_colors(const std::string& line) {
    static const std::regex SGR("\x1b\\[[0-9;]*m");
    return std::regex_replace(line, SGR, "");
}

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx. The legend's
// middle dot is the bytes C2 B7: C2 counts, B7 does not, so it is one character where size() says
// two.
std::size_t characters(const std::string& text) {
    std::size_t count = 0;
    // The bytes must be unsigned here: with a signed char the values above 0x7F would be negative.
    for (unsigned char c : text)
        count += (c & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

TEST(ChassisMap, FullChassisOnAnEightyColumnScreen) {
    // The line of 4_3 shows the cut: its prefix takes 21 characters, then 55 of the reason and
    // three dots make 79, one less than the 80 columns. The reason of 12_5 fits and stays whole.
    const std::vector<std::string> want{
        "bmc      ok      switch  ok",
        "         card 1  card 2  card 3  card 4  card 5",
        "node  1  ok      ok      ok      ok      ok",
        "node  2  ok      ok      ok      302001  ok",
        "node  3  ok      ok      ok      ok      ok",
        "node  4  ok      ok      305004  ok      ok",
        "node  5  ok      ok      ok      ok      ok",
        "node  6  305007  ok      ok      ok      ok",
        "node  7  ok      ok      ok      ok      ok",
        "node  8  ok      ok      ok      ok      305003",
        "node  9  ok      ok      ok      ok      ok",
        "node 10  ok      201001  ok      ok      ok",
        "node 11  ok      ok      ok      ok      ok",
        "node 12  ok      ok      ok      ok      305006",
        "ok healthy \u00b7 NNNNNN finding \u00b7 FAIL failed \u00b7 unread data not read \u00b7 - no card",
        "! 2_4   302001 Card  Card power status: off",
        "! 4_3   305004 Card  The utilization rate of storage capacity of the card is...",
        "! 6_1   305007 Card  Card EEPROM Tag22 Virtual IP error",
        "! 8_5   305003 Card  Card agent process is not running",
        "! 10_2  201001 Node  Card busid error",
        "! 12_5  305006 Card  Card memory utilization rate is more than 90%",
        "55 healthy, 6 with findings, 0 failed, 0 unread",
    };
    EXPECT_EQ(chassis_map_lines(full_chassis(), {80, false}), want);
}

// Tells apart three kinds of cell: a card with a report shows its result, a card found but not yet
// reported shows "...", and a slot in which no card was found shows "-".
TEST(ChassisMap, LiveWhileTheCardsAreInspected) {
    // The BMC in, half of the cards found so far, 2_4 and 4_3 sick; no card in node 5.
    std::vector<SweepReport> so_far;
    std::vector<CardSlot> cards;
    // Takes the sweep apart into the cards found and the reports that are in. Nodes 1 to 4 land in
    // both lists, nodes 6 to 12 in cards alone, and node 5 in neither.
    for (const SweepReport& r : full_chassis()) {
        if (r.location == "bmc") {
            so_far.push_back(r);
            continue;
        }
        // The BMC has to be skipped before this, as it is no card slot: std::get throws when the
        // variant holds something other than a CardSlot.
        const CardSlot slot = std::get<CardSlot>(parse_slot_name(r.location));
        if (slot.node == 5)
            continue;
        // Added before the test below, so a card of a later node is known although its report is
        // missing; that is what makes its cell wait. Eleven nodes of five give the 55 cards.
        cards.push_back(slot);
        if (slot.node < 5)
            so_far.push_back(r);
    }
    // The live legend has one more entry, "... waiting". The first five entries with their dots
    // take 78 characters, so it goes on a second line. No sick locations are listed below the map
    // while it is live.
    const std::vector<std::string> want{
        "bmc      ok      switch  ok",
        "         card 1  card 2  card 3  card 4  card 5",
        "node  1  ok      ok      ok      ok      ok",
        "node  2  ok      ok      ok      302001  ok",
        "node  3  ok      ok      ok      ok      ok",
        "node  4  ok      ok      305004  ok      ok",
        "node  5  -       -       -       -       -",
        "node  6  ...     ...     ...     ...     ...",
        "node  7  ...     ...     ...     ...     ...",
        "node  8  ...     ...     ...     ...     ...",
        "node  9  ...     ...     ...     ...     ...",
        "node 10  ...     ...     ...     ...     ...",
        "node 11  ...     ...     ...     ...     ...",
        "node 12  ...     ...     ...     ...     ...",
        "ok healthy \u00b7 NNNNNN finding \u00b7 FAIL failed \u00b7 unread data not read \u00b7 - no card "
        "\u00b7",
        "... waiting",
        "cards 25/55 \u00b7 2 not healthy \u00b7 21 s",
    };
    // The status text is the caller's and is shown as given; its numbers are not worked out from
    // so_far.
    EXPECT_EQ(
        live_map_lines(so_far, {false, cards}, "cards 25/55 \u00b7 2 not healthy \u00b7 21 s", {80, false}),
        want);

    // While the cards are looked for, every location waits; the status is cut to fit.
    const std::vector<std::string> first = live_map_lines({}, {}, std::string(60, 'x'), {40, false});
    // With no cards given yet, an empty slot cannot be told from one not looked at, so the cells
    // show "..." and not "-".
    EXPECT_EQ(first[0], "bmc ...    switch ...");
    EXPECT_EQ(first[2], "  1 ...    ...    ...    ...    ...");
    // 36 characters and three dots make 39, again one less than the width.
    EXPECT_EQ(first.back(), std::string(36, 'x') + "...");
}

// Five equal lines for one node say less than a single line with their common cause. The cells of
// the row still show each card's code; just the list below the map is folded.
TEST(ChassisMap, ANodePoweredOffIsOneLine) {
    // Node 3 turns from healthy to powered off on top of the six sick cards. Card 2_4 is also off,
    // but the rest of node 2 is healthy, so it keeps its own line.
    std::vector<SweepReport> reports = full_chassis();
    for (SweepReport& r : reports)
        if (r.location.starts_with("3_"))
            r = report(r.location, "302001", "Card", "Card power status: off");
    // The folded line stands where the first card of node 3 would, between 2_4 and 4_3. The count
    // still goes by location: 6 and 5 make 11 with findings, and 61 less 11 leaves 50 healthy.
    const std::vector<std::string> want{
        "bmc      ok      switch  ok",
        "         card 1  card 2  card 3  card 4  card 5",
        "node  1  ok      ok      ok      ok      ok",
        "node  2  ok      ok      ok      302001  ok",
        "node  3  302001  302001  302001  302001  302001",
        "node  4  ok      ok      305004  ok      ok",
        "node  5  ok      ok      ok      ok      ok",
        "node  6  305007  ok      ok      ok      ok",
        "node  7  ok      ok      ok      ok      ok",
        "node  8  ok      ok      ok      ok      305003",
        "node  9  ok      ok      ok      ok      ok",
        "node 10  ok      201001  ok      ok      ok",
        "node 11  ok      ok      ok      ok      ok",
        "node 12  ok      ok      ok      ok      305006",
        "ok healthy \u00b7 NNNNNN finding \u00b7 FAIL failed \u00b7 unread data not read \u00b7 - no card",
        "! 2_4   302001 Card  Card power status: off",
        "! node 3  every card powered off: cards 1, 2, 3, 4, 5",
        "! 4_3   305004 Card  The utilization rate of storage capacity of the card is...",
        "! 6_1   305007 Card  Card EEPROM Tag22 Virtual IP error",
        "! 8_5   305003 Card  Card agent process is not running",
        "! 10_2  201001 Node  Card busid error",
        "! 12_5  305006 Card  Card memory utilization rate is more than 90%",
        "50 healthy, 11 with findings, 0 failed, 0 unread",
    };
    EXPECT_EQ(chassis_map_lines(reports, {80, false}), want);
}

TEST(ChassisMap, NoCardReachedIsOneLineForTheChassis) {
    // The BMC names the switch; the node lines give way to the chassis's.
    std::vector<SweepReport> reports =
        chassis({report("bmc", "105006", "Farm", "Switch Process Error: nsm")});
    // Code 305002 with an agent error on all 60 cards means that none was reached, which is a
    // cause for the chassis as a whole.
    for (SweepReport& r : reports)
        if (r.location != "bmc")
            r = report(r.location, "305002", "Card", "Card Agent connection status: ERROR");
    const std::vector<std::string> lines = chassis_map_lines(reports, {60, false});
    // The BMC keeps its own line because it is the source of the stated cause. It is counted as
    // well, hence 61 with findings for 60 cards.
    const std::vector<std::string> want{
        "! bmc   105006 Farm  Switch Process Error: nsm",
        "! chassis  no card reached, the switch is down: 60 cards",
        "0 healthy, 61 with findings, 0 failed, 0 unread",
    };
    // Compares the last three lines; the one before them is printed on failure, to show a card or
    // node line that was not folded.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()), want) << lines[lines.size() - 4];
}

// At 40 columns the cells are seven characters apart and the row labels lose the word "node". A
// failed report with neither level nor reason shows a blank level and "-". An unread card is
// marked "?" instead of "!", and its reason is the map's own text, since the report has none.
TEST(ChassisMap, EveryOutcomeOnAFortyColumnScreen) {
    // The narrow map: numbers only, one blank between cells; legend and count wrapped.
    const std::vector<std::string> want{
        "bmc ok     switch 105006",
        "n/c 1      2      3      4      5",
        "  1 ok     302001 201001 FAIL   unread",
        "  2 -      -      -      -      -",
        "  3 -      -      -      -      -",
        "  4 -      -      -      -      -",
        "  5 -      -      -      -      -",
        "  6 -      -      -      -      -",
        "  7 -      -      -      -      -",
        "  8 -      -      -      -      -",
        "  9 -      -      -      -      -",
        " 10 -      -      -      -      -",
        " 11 -      -      -      -      -",
        " 12 -      -      -      -      ok",
        "ok healthy \u00b7 NNNNNN finding \u00b7",
        "FAIL failed \u00b7 unread data not read \u00b7",
        "- no card",
        "! bmc   105006 Farm  Switch Process...",
        "! 1_2   302001 Card  Card power stat...",
        "! 1_3   201001 Node  Card busid error",
        "! 1_4   100001       -",
        "? 1_5   100000       card data not r...",
        "2 healthy, 3 with findings, 1 failed,",
        "1 unread",
    };
    EXPECT_EQ(chassis_map_lines(half_empty(), {40, false}), want);
}

TEST(ChassisMap, TheBmcAndSwitchLine) {
    // The switch has its own code only when the BMC's checks found nothing.
    const struct {
        SweepReport bmc;
        const char* line;
    } cases[] = {
        {report("bmc", "100000"), "bmc      ok      switch  ok"},
        {report("bmc", "105006", "Farm", "Switch Process Error: nsm"), "bmc      ok      switch  105006"},
        {report("bmc", "105003", "Farm", "eth1 down"), "bmc      105003  switch  unknown"},
        {report("bmc", "100001", "", "sweep: the inspection gave no report"),
         "bmc      FAIL    switch  unknown"},
    };
    // Each map is made from the BMC's report alone, and its first line is compared. Code 105006 is
    // the switch's, so the BMC itself shows ok there; after another finding or a failed inspection
    // the state of the switch is unknown.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bmc.code);
        EXPECT_EQ(chassis_map_lines({c.bmc}, {80, false}).front(), c.line);
    }
    // No BMC report at all: nothing to show for either.
    EXPECT_EQ(chassis_map_lines({report("1_1", "100000")}, {80, false}).front(),
              "bmc      -       switch  -");
}

// Reports carry text from other machines, and raw control characters in it could move the cursor
// or recolour the screen. Each becomes one blank, so the text around it stays readable.
TEST(ChassisMap, ReasonsShowNoControlCharactersAndAreCutToTheWidth) {
    const std::vector<std::string> at80 = chassis_map_lines(hostile(), {80, false});
    // The three sick locations, without the count line that ends the map.
    const std::vector<std::string> sick80(at80.end() - 4, at80.end() - 1);
    // Reading the first reason: the escape becomes one blank before "[2J"; carriage return, line
    // feed and U+009B become three before "1m"; the invalid byte between two blanks makes three
    // before "end". The accented letter stays. An empty reason shows as "-".
    const std::vector<std::string> want80{
        "! bmc   105003 Farm  bad [2Jtext   1m   end \u00e9 and then a reason far longer t...",
        "! 3_3   30 [5  Card  bad [2Jtext   1m   end \u00e9 and then a reason far longer t...",
        "! 7_2   305... Card  -",
    };
    EXPECT_EQ(sick80, want80);
    // Index 4 is node 3, as the BMC line and the header take 0 and 1.
    EXPECT_EQ(at80[4], "node  3  ok      ok      30 [5   ok      ok");
    // A code wider than six characters is cut to three and dots, so the cells to its right stay in
    // their columns.
    EXPECT_EQ(at80[8], "node  7  ok      305...  ok      ok      ok");

    // A wide screen shows a reason whole.
    const std::vector<std::string> at200 = chassis_map_lines(hostile(), {200, false});
    // Fourth from the end is the BMC's line: two sick cards and the count follow it.
    EXPECT_EQ(at200[at200.size() - 4],
              "! bmc   105003 Farm  bad [2Jtext   1m   end \u00e9 and then a reason far longer than any "
              "terminal line "
              "that the sweep could show in full");
}

// A right-to-left override would show the rest of the line, the next cells included,
// mirrored; zero-width and tag characters hide text. Each is one blank, as a control
// character is; other characters outside ASCII stay.
TEST(ChassisMap, ReasonsShowNoFormatCharacters) {
    // Four characters in a row after the "x" (U+2069, U+FEFF, U+E0041 and U+00AD) become four
    // blanks, which with the blank already there make the five before the last word.
    const std::string reason =
        "web\u202egnp.exe\u202c process exception,\u200b\u2066x\u2069\ufeff\U000e0041\u00ad caf\u00e9";
    const std::vector<std::string> lines =
        chassis_map_lines(chassis({report("bmc", "105002", "Farm", reason)}), {80, false});
    // The last line is the count, so the BMC's finding, the single sick location, is the one
    // before it.
    EXPECT_EQ(lines[lines.size() - 2],
              "! bmc   105002 Farm  web gnp.exe  process exception,  x     caf\u00e9");
}

// Holds for each set of reports at each width, where the tests above pin exact text for a few. The
// width 79 sits just below the common 80, and 40 is the narrowest the map is made for.
TEST(ChassisMap, EveryWidthAndColourKeepsTheRules) {
    const struct {
        const char* name;
        std::vector<SweepReport> reports;
    } sets[] = {{"full", full_chassis()}, {"half empty", half_empty()}, {"hostile", hostile()}};
    for (const auto& set : sets) {
        for (std::size_t columns : {40, 79, 80, 200}) {
            SCOPED_TRACE(std::string(set.name) + " at " + std::to_string(columns));
            const std::vector<std::string> plain = chassis_map_lines(set.reports, {columns, false});
            const std::vector<std::string> colored = chassis_map_lines(set.reports, {columns, true});
            // An assertion that ends the test, because the loop below uses the same index in both
            // lists.
            ASSERT_EQ(colored.size(), plain.size());
            bool any_color = false;
            for (std::size_t i = 0; i < plain.size(); ++i) {
                SCOPED_TRACE(plain[i]);
                // Colour adds nothing the text does not say.
                EXPECT_EQ(without_colors(colored[i]), plain[i]);
                any_color = any_color || colored[i] != plain[i];
                // Strictly less: the last column stays free, since a character written there can
                // make a terminal wrap.
                EXPECT_LT(characters(plain[i]), columns);
                // Looks at single bytes, so it finds ASCII control characters alone. The bytes of
                // U+009B, C2 and 9B, both pass, which is why that pair is searched for separately.
                for (unsigned char c : plain[i])
                    EXPECT_TRUE(c >= 0x20 && c != 0x7F) << int(c);
                EXPECT_EQ(plain[i].find("\xc2\x9b"), std::string::npos);  // the C1 escape introducer
            }
            // Without this, a map that ignored the colour switch would pass the comparison above.
            EXPECT_TRUE(any_color);
            // The 12 node rows stand together, whatever the width.
            for (int node = 1; node <= CHASSIS_NODES; ++node) {
                // Node 1 is at index 2, after the BMC line and the header.
                const std::string& row = plain[static_cast<std::size_t>(node) + 1];
                // Accepts the wide label "node  1" and the narrow "  1". The blank after the
                // number keeps node 1 from matching the rows of 10, 11 and 12.
                EXPECT_TRUE(std::regex_search(row, std::regex("^(node)? *" + std::to_string(node) + " ")))
                    << row;
            }
        }
    }
}

// The colour of a finding follows its error level, not its code: Farm and Node are red, Card is
// yellow.
TEST(ChassisMap, ColoursFollowWhatACellMeans) {
    const std::vector<std::string> lines = chassis_map_lines(half_empty(), {80, true});
    const std::string bmc = lines[0];
    const std::string node1 = lines[2];
    const std::string node2 = lines[3];
    // The cases hold references to the lines, so the strings they point to are named variables
    // that outlive the loop. Each painted text ends with the reset \x1b[0m, which shows that the
    // colour stops at the cell's edge and does not run into the padding.
    const struct {
        const std::string& line;
        const char* painted;
        const char* what;
    } cases[] = {
        {bmc, "\x1b[32mok\x1b[0m", "a healthy BMC: green"},
        {bmc, "\x1b[31m105006\x1b[0m", "a Farm finding: red"},
        {node1, "\x1b[33m302001\x1b[0m", "a Card finding: yellow"},
        {node1, "\x1b[31m201001\x1b[0m", "a Node finding: red"},
        {node1, "\x1b[2mFAIL\x1b[0m", "failed: dim"},
        {node1, "\x1b[36munread\x1b[0m", "unread: cyan, never the healthy green"},
        {node2, "\x1b[2m-\x1b[0m", "no card: dim"},
        {lines[lines.size() - 4], "! 1_3   \x1b[31m201001\x1b[0m Node",
         "the code below the map as in its cell"},
    };
    for (const auto& c : cases)
        EXPECT_NE(c.line.find(c.painted), std::string::npos) << c.what << ": " << c.line;
}

// An explicit always or never wins over all else. The automatic choice needs a terminal, a TERM
// other than "dumb" and a NO_COLOR that is unset or empty; a missing TERM does not refuse colour.
TEST(ViewStyle, ColourOnlyWhereTheTerminalWantsIt) {
    const struct {
        SweepColor choice;
        bool terminal;
        const char* term;
        const char* no_color;
        bool want;
    } cases[] = {
        {SweepColor::automatic, true, "xterm", nullptr, true},
        {SweepColor::automatic, true, nullptr, nullptr, true},
        {SweepColor::automatic, true, "xterm", "", true},  // an empty NO_COLOR counts as unset
        {SweepColor::automatic, true, "xterm", "1", false},
        {SweepColor::automatic, true, "xterm", "0", false},  // any value refuses colour
        {SweepColor::automatic, true, "dumb", nullptr, false},
        {SweepColor::automatic, false, "xterm", nullptr, false},
        {SweepColor::always, false, "dumb", "1", true},
        {SweepColor::never, true, "xterm", nullptr, false},
    };
    for (const auto& c : cases) {
        // Null pointers are replaced by "-" for the message, as streaming a null char pointer is
        // undefined.
        SCOPED_TRACE(::testing::Message()
                     << static_cast<int>(c.choice) << " terminal " << c.terminal << " TERM "
                     << (c.term ? c.term : "-") << " NO_COLOR " << (c.no_color ? c.no_color : "-"));
        EXPECT_EQ(color_wanted(c.choice, c.terminal, c.term, c.no_color), c.want);
    }
}

// A COLUMNS that is no plain positive number is passed over as if unset, then the window's width
// is asked, then 80 is taken. The result is never below 40 in these cases, so COLUMNS=20 gives 40
// and not the window's 132.
TEST(ViewStyle, ColumnsFromTheEnvironmentThenTheWindow) {
    // " 90" comes without a window, so the 80 it yields shows that a leading blank makes the value
    // unreadable; strtoul would have skipped the blank.
    const struct {
        const char* columns;
        std::optional<std::size_t> window;
        std::size_t want;
    } cases[] = {
        {nullptr, std::nullopt, 80},
        {nullptr, 132, 132},
        {"100", 132, 100},  // COLUMNS first
        {"", 132, 132},
        {"abc", 132, 132},
        {"-5", 132, 132},
        {"0", 132, 132},
        {" 90", std::nullopt, 80},
        {"99999999999999999999", 120, 120},  // too large to read
        {nullptr, 0, 80},                    // a window that does not say
        {"20", 132, 40},                     // a narrower terminal wraps the narrowest map
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns ? c.columns : "unset");
        EXPECT_EQ(view_columns(c.columns, c.window), c.want);
    }
}

}  // namespace
}  // namespace kestrun
