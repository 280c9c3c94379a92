// The command line: any words (split at NUL bytes), then the card location reader.
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/operator.h"
#include "fuzz_support.h"

// The same bytes are read twice: split at NULs into words for the command line parser, then whole,
// NULs included, as a card location. A refused location is fine, but an accepted one must lie
// within the ranges required here.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = kestrun::fuzz::as_text(data, size);
    std::vector<std::string> words;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\0', start)) != std::string_view::npos; start = end + 1)
        words.emplace_back(text.substr(start, end - start));
    // The tail after the last NUL is a word even when empty, so "a\0" gives "a" and "", and empty
    // input gives one empty word.
    words.emplace_back(text.substr(start));
    const kestrun::ParsedCommandLine parsed = kestrun::parse_command_line(words);
    if (parsed.outcome != kestrun::ParsedCommandLine::Outcome::run)
        kestrun::fuzz::require(!parsed.text.empty() && parsed.text.back() == '\n');
    kestrun::fuzz::allow_failure([&] {
        const auto [node, card] = kestrun::parse_location(std::string(text));
        kestrun::fuzz::require(node >= 1 && node <= 12 && card >= 1 && card <= 5);
    });
    return 0;
}
