/*
 * Works out colour and width for standard output. The decisions are plain functions of their
 * arguments, and current_view_style feeds them the environment and the terminal's state.
 */
#include "sweep/view_style.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "runtime/numbers.h"
#include "runtime/text.h"

namespace kestrun {

bool color_wanted(SweepColor choice, bool stdout_terminal, const char* term, const char* no_color) {
    switch (choice) {
        case SweepColor::always:
            return true;
        case SweepColor::never:
            return false;
        case SweepColor::automatic:
            break;
    }
    const bool dumb = term != nullptr && std::string_view(term) == "dumb";
    // Only emptiness is tested, so NO_COLOR=0 refuses colour as well.
    const bool refused = no_color != nullptr && no_color[0] != '\0';
    return stdout_terminal && !dumb && !refused;
}

std::size_t view_columns(const char* columns, std::optional<std::size_t> window) {
    std::size_t width = DEFAULT_VIEW_COLUMNS;
    // Text with a sign or a unit, such as "-5" or "80x", is no width and leaves the choice to the
    // window.
    const std::optional<long long> asked =
        columns != nullptr && all_digits(columns) ? read_integer(columns) : std::nullopt;
    if (asked && *asked > 0)
        width = static_cast<std::size_t>(*asked);
    else if (window && *window > 0)
        width = *window;
    // The minimum holds for COLUMNS too: "30" in a window of 200 gives 40, not 200.
    return std::max(width, MIN_VIEW_COLUMNS);
}

std::optional<WindowSize> stdout_window() {
    winsize size{};
    // A terminal may answer with zero columns; view_columns treats that as unknown.
    if (::isatty(STDOUT_FILENO) != 1 || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0)
        return std::nullopt;
    return WindowSize{size.ws_row, size.ws_col};
}

ViewStyle current_view_style(SweepColor choice) {
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    const std::optional<WindowSize> window = stdout_window();
    ViewStyle style;
    style.columns = view_columns(std::getenv("COLUMNS"),
                                 window ? std::optional<std::size_t>(window->columns) : std::nullopt);
    style.color = color_wanted(choice, terminal, std::getenv("TERM"), std::getenv("NO_COLOR"));
    return style;
}

}  // namespace kestrun
