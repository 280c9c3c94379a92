#include "sweep/card_figures.h"

#include <cmath>
#include <string>

#include "findings/chassis.h"
#include "findings/report_words.h"
#include "runtime/numbers.h"

namespace kestrun {

namespace {

// The card lines are joined by ",". The texts a card answers with inside them (its
// versions, uptime, load) have their commas taken out, and a failure text that may hold
// any comma comes first, so the last line that begins with a key is the tool's own.
std::optional<std::string_view> last_line_value(std::string_view cardinfo, std::string_view key) {
    for (std::size_t at = cardinfo.rfind(key); at != std::string_view::npos;
         at = cardinfo.rfind(key, at - 1)) {
        if (at == 0 || cardinfo[at - 1] == ',') {
            const std::string_view value = cardinfo.substr(at + key.size());
            return value.substr(0, value.find(','));
        }
    }
    return std::nullopt;
}

std::optional<double> finite_real(std::string_view text) {
    const std::optional<double> value = read_real(text);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

/// A finite real in `text` up to `end`; nothing otherwise.
std::optional<double> real_before(std::string_view text, std::string_view end) {
    const std::size_t stop = text.find(end);
    return stop == std::string_view::npos ? std::nullopt : finite_real(text.substr(0, stop));
}

/// "%45.0" as 0.45.
std::optional<double> percent_ratio(std::optional<std::string_view> value) {
    if (!value || !value->starts_with(CARD_PERCENT))
        return std::nullopt;
    const std::optional<double> percent = finite_real(value->substr(CARD_PERCENT.size()));
    return percent ? std::optional<double>(*percent / 100) : std::nullopt;
}

/// "%52.0 (sum:%800)": the busy percent points of all cores against their sum. The
/// report writes a bare "%0" when top gave no CPU line at all: no figure then.
std::optional<double> cpu_ratio(std::optional<std::string_view> value) {
    if (!value || !value->starts_with(CARD_PERCENT))
        return std::nullopt;
    const std::string_view points = value->substr(CARD_PERCENT.size());
    const std::size_t sum_at = points.find(CARD_CPU_SUM_OPEN);
    if (sum_at == std::string_view::npos || points.substr(0, sum_at) == "0")
        return std::nullopt;
    const std::optional<double> busy = finite_real(points.substr(0, sum_at));
    const std::optional<double> sum =
        real_before(points.substr(sum_at + CARD_CPU_SUM_OPEN.size()), CARD_CPU_SUM_CLOSE);
    if (!busy || !sum || *sum <= 0)
        return std::nullopt;
    return *busy / *sum;
}

/// "loss: 12.5% rtt_min: ..." as 0.125; the text that replaces the figures when every
/// echo was lost as 1.0.
std::optional<double> loss_ratio(std::optional<std::string_view> value) {
    if (!value)
        return std::nullopt;
    if (*value == CARD_NETWORK_LOST)
        return 1.0;
    if (!value->starts_with("loss: "))
        return std::nullopt;
    const std::optional<double> percent = real_before(value->substr(6), "%");
    return percent ? std::optional<double>(*percent / 100) : std::nullopt;
}

}  // namespace

CardFigures read_card_figures(std::string_view cardinfo) {
    CardFigures figures;
    figures.cpu_ratio = cpu_ratio(last_line_value(cardinfo, CARD_CPU_LABEL));
    figures.memory_ratio = percent_ratio(last_line_value(cardinfo, CARD_MEMORY_LABEL));
    figures.flash_ratio = percent_ratio(last_line_value(cardinfo, CARD_FLASH_LABEL));
    // Online mode pings the internet from the card, the other mode the card's virtual IP.
    auto ping = last_line_value(cardinfo, CARD_ONLINE_PING_LABEL);
    if (!ping)
        ping = last_line_value(cardinfo, CARD_VIP_PING_LABEL);
    figures.ping_loss_ratio = loss_ratio(ping);
    if (const auto agent = last_line_value(cardinfo, CARD_AGENT_LABEL))
        if (*agent == CARD_LINE_OK || *agent == CARD_LINE_ERROR)
            figures.agent_answered = *agent == CARD_LINE_OK;

    // The power line leads the lines of a card whose data was collected; a failure text
    // (the bridge does not list the card) leads, or stands alone, when it was not.
    if (cardinfo.empty())
        return figures;
    if (!cardinfo.starts_with(CARD_POWER_LINE))
        figures.data_read = false;
    else if (last_line_value(cardinfo, CARD_SYSTEM_VERSION_LABEL))
        figures.data_read = true;
    else if (cardinfo.substr(CARD_POWER_LINE.size()).starts_with(power_word(PowerState::on)))
        figures.data_read = false;
    return figures;
}

}  // namespace kestrun
