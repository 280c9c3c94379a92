// The bound on a peer's text in reports and results, and where it is cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/record.h"

namespace kestrun {

/// The most text a report or a repair result carries from its peers: all its texts
/// together for an inspection's message, the message alone for a repair. Written to the
/// state file, where each byte takes at most six (a \u escape), several result sections
/// of this size still stay far below the file's limit.
inline constexpr std::size_t REPORT_TEXT_BYTES = 16 * 1024;

/// The shortest a cut text may be asked to be: room for the marker of any cut.
inline constexpr std::size_t MIN_CUT_LIMIT = 48;

/// `text` unchanged when it holds at most `limit` bytes. Otherwise its longest start
/// that ends on a character boundary and leaves room for the marker "...[cut N bytes]"
/// (N: the bytes of `text` left out), then that marker; the result holds at most `limit`
/// bytes (at least MIN_CUT_LIMIT is assumed) and is valid UTF-8 when `text` was.
std::string cut_text(std::string_view text, std::size_t limit);

/// Cuts the longest of `texts` so that together they hold at most `total` bytes: every
/// text longer than one common length is cut to it by cut_text, shorter ones stay whole.
/// Each text is given room for a marker, so `total` should be at least MIN_CUT_LIMIT per
/// text.
void cut_to_total(const std::vector<std::string*>& texts, std::size_t total);

/// cut_to_total over the texts that are direct members of `record` (nested records and
/// other values stay as they are): the one place a report's texts are bounded.
void cut_record_texts(Record& record, std::size_t total);

}  // namespace kestrun
