/*
 * Feeds captured text to the readers behind the switch check and compares what they return, with
 * no switch session or database connection. Console output goes through switch_process_names to
 * process_finding, which words the missing names. VLAN mapping text becomes a map and batch query
 * output becomes rows of numbers; compare_card_vlans then joins the two into findings. Damaged
 * input either shortens a row, is skipped or throws Failure, and the cases fix which of these
 * applies. The last test covers the option file that carries the password to the database client.
 */
#include "checks/switch/switch_parsers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/exec.h"
#include "runtime/failure.h"
#include "support/switch_process_table.h"

namespace kestrun {
namespace {

using Names = std::vector<std::string>;

// ---- Process table ---------------------------------------------------------------------

using testing::PROCESS_TABLE_HEADER;
// Has no line break at its end, so a case that appends a row must begin it with its own "\r\n".
const std::string ALL_FOUR = "   85 mstpd S\r\n   81 hsl S\r\n   61 nsm S\r\n   88 lacpd S";

// Whole vectors are compared, so the names must come out in line order. The pager prompt has to go
// before a line is split: in "--More--   61 nsm S" the second word would otherwise be "61" instead
// of "nsm".
TEST(SwitchProcess, NamesOfTheTable) {
    struct Case {
        const char* name;
        std::string output;
        Names names;
    } const cases[] = {
        {"empty output", "", {}},
        {"header only", PROCESS_TABLE_HEADER, {}},
        {"older lines before the echo are dropped",
         "enable\r\nshow process\r\n" + PROCESS_TABLE_HEADER + "    1 init S\r\n   61 nsm S",
         {"init", "nsm"}},
        {"the last echo counts", "show process\r\n  9 old S\r\nshow process\r\n   61 nsm S", {"nsm"}},
        {"blank lines skipped", "\r\n   61 nsm S\r\n   \r\n   81 hsl S", {"nsm", "hsl"}},
        {"second word, any spacing", "61\tnsm\r\n  81   hsl   S", {"nsm", "hsl"}},
        {"CLI pager prompt line is no process",
         PROCESS_TABLE_HEADER + "   85 mstpd S\r\nType <CR> to continue, Q<CR> to stop:\r\n   81 hsl S",
         {"mstpd", "hsl"}},
        {"More prompt erased by CR blanks CR before the first line of a page",
         PROCESS_TABLE_HEADER + "   85 mstpd S\r\n--More--\r        \r   61 nsm S\r\n   81 hsl S",
         {"mstpd", "nsm", "hsl"}},
        {"More prompt left standing before the next line",
         "   85 mstpd S\r\n--More--   61 nsm S",
         {"mstpd", "nsm"}},
        {"More prompt erased by backspaces",
         "--More--\b\b\b\b\b\b\b\b        \b\b\b\b\b\b\b\b   61 nsm S",
         {"nsm"}},
        {"More prompt alone on the last line", "   61 nsm S\r\n--More--", {"nsm"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(switch_process_names(c.output), c.names);
    }
}

// All three texts hold the same four rows in the same order and differ just in what a pager leaves
// between the second and third row.
TEST(SwitchProcess, PagedTableReadsAsTheUnpagedOne) {
    const std::string unpaged = "show process\r\n" + PROCESS_TABLE_HEADER + ALL_FOUR;
    const std::string type_paged = "show process\r\n" + PROCESS_TABLE_HEADER +
                                   "   85 mstpd S\r\n   81 hsl S\r\n" +
                                   "Type <CR> to continue, Q<CR> to stop:\r\n   61 nsm S\r\n   88 lacpd S";
    const std::string more_paged = "show process\r\n" + PROCESS_TABLE_HEADER +
                                   "   85 mstpd S\r\n   81 hsl S\r\n" +
                                   "--More--\r        \r   61 nsm S\r\n   88 lacpd S";
    EXPECT_EQ(switch_process_names(type_paged), switch_process_names(unpaged));
    EXPECT_EQ(switch_process_names(more_paged), switch_process_names(unpaged));
    // The two comparisons above would also hold if every text were read as an empty list. This one
    // rules that out, since an empty list gives a finding that names all four.
    EXPECT_EQ(process_finding(more_paged), "");
}

// The finding lists absent names in the order mstpd, hsl, nsm, lacpd, whatever the order of the
// table. With mstpd and hsl present it ends in "nsm lacpd"; with all four present it is the empty
// string, which stands for no finding.
TEST(SwitchProcess, Finding) {
    struct Case {
        const char* name;
        std::string output;
        std::string finding;
    } const cases[] = {
        {"all four present", ALL_FOUR, ""},
        {"empty output: all missing, in the fixed order", "", "Switch Process Error: mstpd hsl nsm lacpd"},
        {"nsmd is not nsm", "   61 nsmd S\r\n   85 mstpd S\r\n   81 hsl S\r\n   88 lacpd S",
         "Switch Process Error: nsm"},
        {"a name twice is fine", ALL_FOUR + "\r\n   62 nsm S", ""},
        {"two missing", "   85 mstpd S\r\n   81 hsl S", "Switch Process Error: nsm lacpd"},
        {"names match exactly, case too", "   85 MSTPD S\r\n   81 hsl S\r\n   61 nsm S\r\n   88 lacpd S",
         "Switch Process Error: mstpd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(process_finding(c.output), c.finding);
    }
}

TEST(SwitchProcess, LineWithOneWordFails) {
    // "enable" has no second word to take as a name, so the whole table is rejected, although the
    // row before it is readable. Blank lines and pager prompts are skipped instead.
    EXPECT_THROW(process_finding("   61 nsm S\r\nenable"), Failure);
    // A failure text from the session has one line of several words: all four missing.
    EXPECT_EQ(process_finding("telnet connection closed by 5.5.13.10:23"),
              "Switch Process Error: mstpd hsl nsm lacpd");
}

// ---- VLAN map --------------------------------------------------------------------------

TEST(SwitchVlanMap, Lines) {
    // The key is the number after "device" and the value the one after the last "vlan", so the
    // first sample line gives 3001 -> 101. Numbers outside the range are dropped without an error:
    // 3000 and 4001 vanish while 3060, the upper end, stays. Lines that are no mapping lines are
    // ignored even when they hold dotted numbers.
    struct Case {
        const char* name;
        std::string output;
        VlanMap map;
    } const cases[] = {
        {"empty", "", {}},
        {"echo, comment and end around the lines",
         "cat /vlan_map.txt\r\n! vlan table\r\ninterface 1 vlan mapping all device 3001 vlan 101\r\n"
         "interface 3 vlan mapping all device 3012 vlan 112\r\nend",
         {{3001, 101}, {3012, 112}}},
        {"outside 3001 to 3060 ignored",
         "interface 1 vlan mapping all device 3000 vlan 5\ninterface 25 vlan mapping all device 4001 vlan 1\n"
         "interface 1 vlan mapping all device 3060 vlan 7",
         {{3060, 7}}},
        {"a later line replaces an earlier one",
         "i 1 vlan mapping all device 3002 vlan 102\ni 2 vlan mapping all device 3002 vlan 205",
         {{3002, 205}}},
        {"the first run may hold a dot", "port 1.2 vlan mapping all device 3001 vlan 101", {{3001, 101}}},
        {"other lines may hold anything", "vlan 3001 101 1.2.3\nmapping", {}},
        {"a failure text of the session", "telnet connection closed by 5.5.13.10:23", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_vlan_map(c.output), c.map);
    }
}

TEST(SwitchVlanMap, UnreadableLinesFail) {
    // These count as mapping lines, so they throw instead of being ignored. Skipping one would
    // leave its key out of the map, and the comparison would then report Switch-VLAN 0 as if the
    // switch had no entry.
    for (const char* line : {
             "vlan mapping all device 3001 vlan 101",               // two runs before the VLAN: only two runs
             "interface 1 vlan mapping all device 30.01 vlan 101",  // a dot in the logical value
             "interface 1 vlan mapping all device 3001 vlan 1.01",  // a dot in the VLAN
         }) {
        SCOPED_TRACE(line);
        EXPECT_THROW(parse_vlan_map(line), Failure);
    }
}

// ---- Database rows and the comparison --------------------------------------------------

TEST(SwitchVlanRows, BatchOutput) {
    // A field that is no number is left out, not set to zero, so later fields move up: " 1
    // \t-2\t3.0\t 4" gives {1, 4}. 9223372036854775808 is one above the signed 64-bit maximum and
    // is left out the same way. A row's length therefore shows whether something was lost.
    struct Case {
        const char* name;
        std::string output;
        std::vector<CardVlanRow> rows;
    } const cases[] = {
        {"header and rows", "blade\tcard\tvlan\n1\t1\t101\n1\t2\t102", {{1, 1, 101}, {1, 2, 102}}},
        {"NULL leaves a short row", "blade\tcard\tvlan\n3\t2\tNULL", {{3, 2}}},
        {"blank lines and lines holding vlan skipped", "\n  \n1\t2\tvlan7\n4\t5\t6\n", {{4, 5, 6}}},
        {"fields trimmed, signs and dots are no digits", " 1 \t-2\t3.0\t 4", {{1, 4}}},
        {"a field beyond 64 bits is no number",
         "1\t9223372036854775808\t101\n9223372036854775807\t1\t1",
         {{1, 101}, {9223372036854775807, 1, 1}}},
        {"at most three rows",
         "1\t1\t1\n\nblade\tcard\tvlan\n1\t2\t2\n1\t3\t3\n1\t4\t4\n",
         {{1, 1, 1}, {1, 2, 2}, {1, 3, 3}}},
        {"empty output", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit of 3 counts rows that are kept. In the case with four data rows, the blank
        // line and the header use up none of it, so the first three rows are returned.
        EXPECT_EQ(parse_card_vlan_rows(c.output, 3), c.rows);
    }
}

// The comparison then stops at the short row: no VLAN finding at all, as for NULL.
TEST(SwitchVlanRows, ANumberBeyond64BitsIsNoVlan) {
    // The last field is left out, which makes the row {1, 1}. Its length alone causes the throw,
    // so an empty map is enough here.
    EXPECT_THROW(compare_card_vlans(parse_card_vlan_rows("1\t1\t99999999999999999999"), {}), Failure);
}

TEST(SwitchVlanRows, ATableOfAnyLengthGivesAtMostTheRowLimit) {
    std::string output = "blade\tcard\tvlan\n";
    for (int i = 0; i < 5000; ++i)
        output += "1\t1\t101\n";
    // Called without a limit, the reader applies its default. The equality can hold only while
    // MAX_CARD_VLAN_ROWS is at most 5000, so a larger limit needs more lines in the loop above.
    EXPECT_EQ(parse_card_vlan_rows(output).size(), MAX_CARD_VLAN_ROWS);
}

// The expected values fit a map key of 3000 + (first - 1) * 5 + second. {1, 2} gives 3002, where
// the map has 205 against the row's 102, hence a finding. {0, 7} also gives 3002 and matches 205.
// {13, 1} gives 3061, beyond the range. A key without an entry counts as VLAN 0 and is a finding
// even when the database value is 0 too.
TEST(SwitchVlanCompare, FindingsInRowOrder) {
    const VlanMap map = {{3001, 101}, {3002, 205}};
    struct Case {
        const char* name;
        std::vector<CardVlanRow> rows;
        Names findings;
    } const cases[] = {
        {"two processes missing, one VLAN wrong, one absent",
         {{1, 1, 101}, {1, 2, 102}, {1, 3, 103}},
         {"Card 1-2 Switch-VLAN 205 does not match Database-VLAN 102",
          "Card 1-3 Switch-VLAN 0 does not match Database-VLAN 103"}},
        {"no entry and database VLAN 0 still differ",
         {{1, 3, 0}},
         {"Card 1-3 Switch-VLAN 0 does not match Database-VLAN 0"}},
        {"outside the range", {{13, 1, 7}}, {"Card 13-1 Switch-VLAN 0 does not match Database-VLAN 7"}},
        {"any node and card giving the value", {{0, 7, 205}}, {}},
        {"huge numbers never overflow",
         {{9223372036854775807, 9223372036854775807, 1}},
         {"Card 9223372036854775807-9223372036854775807 Switch-VLAN 0 does not match Database-VLAN 1"}},
        {"no rows", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compare_card_vlans(c.rows, map), c.findings);
    }
    // A row without exactly three numbers stops the comparison, earlier mismatches too.
    EXPECT_THROW(compare_card_vlans({{1, 2, 102}, {3, 2}}, map), Failure);
    EXPECT_THROW(compare_card_vlans({{1, 2, 102, 4}}, map), Failure);
}

// ---- The password's way to the client ----------------------------------------------------

TEST(SwitchDatabase, PasswordOptionFileIsReadBackExactly) {
    // The value stands in double quotes, with backslash escapes for quote, backslash, tab and line
    // break. A raw line break would end the option's line, and a raw quote would end the value
    // early.
    const struct {
        const char* password;
        const char* file;
    } cases[] = {
        {"kelp", "[client]\npassword=\"kelp\"\n"},
        {"a\"b\\c", "[client]\npassword=\"a\\\"b\\\\c\"\n"},
        {"x\ty\n", "[client]\npassword=\"x\\ty\\n\"\n"},
    };
    // Runs before the look for a client, because GTEST_SKIP leaves the test function; these exact
    // texts are checked on every machine.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        EXPECT_EQ(mysql_client_options(c.password), c.file);
    }

    // The MariaDB client's own reading of it, where the client is installed.
    if (exec_cmd("command -v mysql").code != 0)
        GTEST_SKIP() << "no mysql client here";
    // Each password holds something an option file could misread: outer blanks, "#", quotes, ";"
    // or brackets. The last is backslash, n, backslash: unescaped, its start would read as a line
    // break and its end would escape the closing quote.
    for (const std::string password : {"kelp", " a\"b\\c #d e'f ", "x\ty;[z]=1", "\\n\\"}) {
        SCOPED_TRACE(password);
        const std::string options = mysql_client_options(password);
        // The client ends its list with a blank and a line break; "<end>" keeps them.
        const CmdResult printed =
            exec_cmd("mysql --defaults-extra-file=/dev/stdin --print-defaults; echo '<end>'",
                     {.logout = false, .input = options});
        // The blank before the option and the "<end>" after it pin both ends of the password, so a
        // lost trailing blank or an extra character makes the search fail.
        EXPECT_NE(printed.stdout_text.find(" --password=" + password + " \n<end>"), std::string::npos)
            << printed.stdout_text;
    }
}

}  // namespace
}  // namespace kestrun
