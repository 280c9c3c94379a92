// How the sweep's terminal view is drawn: colour and width.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "sweep/sweep_options.h"

namespace kestrun {

/// The narrowest view drawn: a narrower terminal wraps its lines.
inline constexpr std::size_t MIN_VIEW_COLUMNS = 40;
/// The width assumed when neither COLUMNS nor the window says one.
inline constexpr std::size_t DEFAULT_VIEW_COLUMNS = 80;

/// How the sweep's terminal view is drawn.
struct ViewStyle {
    std::size_t columns = DEFAULT_VIEW_COLUMNS;  ///< the terminal's width, at least MIN_VIEW_COLUMNS
    bool color = false;                          ///< cells and codes in ANSI SGR colours
};

/// Whether to colour: `always` and `never` as they say; `automatic` only on a terminal
/// whose TERM (`term`, null when unset) is not "dumb", and with NO_COLOR (`no_color`)
/// unset or empty.
bool color_wanted(SweepColor choice, bool stdout_terminal, const char* term, const char* no_color);

/// The terminal's width: COLUMNS (`columns`, null when unset) when it is a positive
/// decimal number, else the window's width when known and nonzero, else
/// DEFAULT_VIEW_COLUMNS; never under MIN_VIEW_COLUMNS.
std::size_t view_columns(const char* columns, std::optional<std::size_t> window);

/// Columns the text takes on a terminal: one per character (UTF-8 code point) of a
/// text free of control characters; wide characters are not told apart.
std::size_t shown_width(std::string_view text);

/// The style for this process's standard output, from its environment and window.
ViewStyle current_view_style(SweepColor choice);

}  // namespace kestrun
