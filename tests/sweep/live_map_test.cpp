/*
 * Checks the two decisions behind a map redrawn in place: what to write to turn one screen into
 * the next, and whether the terminal can show the map at all. screen_update is compared byte for
 * byte, as its result is the very text sent to the terminal. live_map_fits takes the facts about
 * the terminal as arguments, so the cases need no real one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sweep/live_map.h"

namespace kestrun {
namespace {

using Lines = std::vector<std::string>;

// The terminal's changes between two screens, written out: "\x1b[nA" up, "\x1b[nB"
// down, "\x1b[K" erase to the end of the line.
TEST(LiveMap, RedrawsOnlyTheLinesThatChanged) {
    // Between drawings the cursor rests at the start of the line below the last one, and each case
    // has to leave it there, or the next update would count from the wrong line. In the shrinking
    // case it goes up 2 to line b, writes B, erases c one line down, and steps back up 1, to just
    // below B.
    struct Case {
        const char* what;
        Lines drawn;
        Lines lines;
        std::string want;
    } const cases[] = {
        {"the first drawing: every line", {}, {"a", "b"}, "\ra\x1b[K\n\rb\x1b[K\n\r"},
        {"nothing changed: nothing written", {"a", "b"}, {"a", "b"}, ""},
        {"the last line: up one, that line", {"a", "b", "s 1"}, {"a", "b", "s 2"}, "\x1b[1A\rs 2\x1b[K\n\r"},
        {"two lines apart: down over the one between",
         {"a", "b", "c", "s"},
         {"A", "b", "c", "S"},
         "\x1b[4A\rA\x1b[K\n\x1b[2B\rS\x1b[K\n\r"},
        {"a line changed above lines that stayed: down over them at the end",
         {"a", "b", "c"},
         {"a", "B", "c"},
         "\x1b[2A\rB\x1b[K\n\x1b[1B\r"},
        {"the map grows: new lines below", {"a", "s"}, {"a", "b", "c"}, "\x1b[1A\rb\x1b[K\n\rc\x1b[K\n\r"},
        {"the map shrinks: the old lines erased, the cursor back up",
         {"a", "b", "c"},
         {"a", "B"},
         "\x1b[2A\rB\x1b[K\n\r\x1b[K\n\x1b[1A\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(screen_update(c.drawn, c.lines), c.want);
    }
}

TEST(LiveMap, DrawnOnlyOnATerminalItFits) {
    // Styles of 80 and 40 columns. In the last case the window has 60 columns, so lines made for
    // 80 would wrap and the count of lines to move up would be wrong.
    const ViewStyle wide{80, true};
    const ViewStyle narrow{40, false};
    struct Case {
        const char* what;
        bool terminal;
        const char* term;
        std::optional<WindowSize> window;
        ViewStyle style;
        bool want;
    } const cases[] = {
        {"80 by 24", true, "xterm", WindowSize{24, 80}, wide, true},
        {"40 by 30, narrow", true, "vt100", WindowSize{30, 40}, narrow, true},
        {"a pipe", false, "xterm", std::nullopt, wide, false},
        {"TERM=dumb", true, "dumb", WindowSize{24, 80}, wide, false},
        {"no TERM", true, nullptr, WindowSize{24, 80}, wide, false},
        {"empty TERM", true, "", WindowSize{24, 80}, wide, false},
        {"the window's size unknown", true, "xterm", WindowSize{0, 0}, wide, false},
        {"too low for the map and the cursor", true, "xterm", WindowSize{17, 80}, wide, false},
        {"just high enough", true, "xterm", WindowSize{18, 80}, wide, true},
        {"COLUMNS wider than the window", true, "xterm", WindowSize{24, 60}, wide, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(live_map_fits(c.terminal, c.term, c.window, c.style), c.want);
    }
}

}  // namespace
}  // namespace kestrun
