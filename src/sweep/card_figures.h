// The card figures a sweep's metrics carry, read from a report's card lines.
#pragma once

#include <optional>
#include <string_view>

namespace kestrun {

/// The first of a card's lines when its data was collected. A failure text stands
/// before it, or alone, when the debug bridge gave nothing.
inline constexpr std::string_view CARD_POWER_LINE = "Card power status: ";

/// The figures of one card as its report's card lines ("cardinfo") carry them. The
/// sweep runs each inspection as a child process and has only its printed report, so
/// this is the one place that reads the lines back. A figure the lines do not carry
/// (the card is off, a finding stood in for the line, the value is no number) is
/// absent; ratios are 0 to 1.
struct CardFigures {
    /// Busy share of all the card's cores: "Card CPU ratio: %52.0 (sum:%800)" is 52
    /// busy percent points of 800 (8 cores), 0.065.
    std::optional<double> cpu_ratio;
    std::optional<double> memory_ratio;  ///< "Card Memory ratio: %57.0": 0.57
    std::optional<double> flash_ratio;   ///< /data in use, "Card Flash ratio: %45.0": 0.45
    /// Echoes lost by the ping of the card's virtual IP or (online mode) of the internet
    /// from the card: "loss: 0%" 0.0; "Card unable to connect to the network" 1.0.
    std::optional<double> ping_loss_ratio;
    std::optional<bool> agent_answered;  ///< its agent port accepted a connection
    /// Whether the debug bridge gave the card's data: false when a failure text ("adb
    /// device not exist") stands for it, or the card is on and no data came.
    std::optional<bool> data_read;
};

CardFigures read_card_figures(std::string_view cardinfo);

}  // namespace kestrun
