/*
 * Renders a finished sweep as one text of gauges. metrics_text walks the reports once and adds
 * each location's samples to several Family buffers side by side, then takes the node and chassis
 * state from shared_causes by way of cause_families, and adds the totals of the sweep. The buffers
 * are joined only at the end, because the reports come location by location while the format wants
 * the samples of one metric together. The text is returned, and the caller prints or stores it.
 */
#include "sweep/sweep_metrics.h"

#include <cmath>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "findings/chassis.h"
#include "runtime/numbers.h"
#include "runtime/version.h"
#include "sweep/card_figures.h"
#include "sweep/shared_cause.h"
#include "sweep/sweep_outcomes.h"

namespace kestrun {

namespace {

/// A label value in the exposition's quoting.
std::string quoted(std::string_view value) {
    std::string out = "\"";
    for (const char c : value) {
        // These three characters are the ones the format escapes in a label value; a bare quote
        // would end the value early and a bare newline the sample.
        if (c == '\\' || c == '"')
            out += std::string("\\") + c;
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "\"";
}

/// Seconds to the millisecond: finer figures would only be noise.
std::string seconds_text(double seconds) {
    // For 1.23456 the product 1234.56 rounds to 1235, so 1.235 is formatted.
    return format_real(std::round(seconds * 1000) / 1000);
}

using Label = std::pair<std::string_view, std::string_view>;

/// Labels as the exposition writes them between the braces: name="value",...
std::string labels_of(std::initializer_list<Label> labels) {
    // A Label only views its text, so the copy made here has to be finished before the caller's
    // temporaries, such as a to_string result, end with the full expression.
    std::string out;
    for (const auto& [name, value] : labels)
        out += (out.empty() ? "" : ",") + std::string(name) + "=" + quoted(value);
    return out;
}

/// A location's labels: a card's carry its node and card beside the location, so that
/// an alert of the card can be matched with its node's.
std::string location_labels(const std::string& location) {
    const std::variant<CardSlot, SlotNameFault> named = parse_slot_name(location);
    const auto* slot = std::get_if<CardSlot>(&named);
    if (slot == nullptr)
        return labels_of({{"location", location}});
    const std::string node = std::to_string(slot->node);
    const std::string card = std::to_string(slot->card);
    return labels_of({{"location", location}, {"node", node}, {"card", card}});
}

/// One metric family: its samples are written together under its HELP and TYPE lines,
/// and a family without samples is left out.
class Family {
public:
    Family(std::string_view name, std::string_view help) : name_(name), help_(help) {}

    /// One sample; `labels` as labels_of writes them, or empty.
    void add(std::string_view labels, std::string_view sample) {
        samples_ += name_;
        if (!labels.empty())
            samples_ += "{" + std::string(labels) + "}";
        samples_ += " " + std::string(sample) + "\n";
    }

    void write_to(std::string& out) const {
        // Without samples not even the header lines are written, as happens to the card families
        // when no report carries card data. The help text goes out as given, so it must hold no
        // line break.
        if (!samples_.empty())
            out += "# HELP " + name_ + " " + help_ + "\n# TYPE " + name_ + " gauge\n" + samples_;
    }

private:
    std::string name_;
    std::string help_;
    std::string samples_;
};

/// Every node with a card, and the chassis: healthy unless a shared cause holds, the
/// cause's name beside.
std::pair<Family, Family> cause_families(const std::vector<SweepReport>& reports) {
    // Presence is noted apart from the causes, since shared_causes is silent both on a node
    // without a shared cause and on one without cards: the first gets a 1, the second no sample.
    bool node_present[CHASSIS_NODES] = {};
    for (const SweepReport& report : reports)
        if (const auto slot = parse_slot_name(report.location); std::holds_alternative<CardSlot>(slot))
            node_present[std::get<CardSlot>(slot).node - 1] = true;
    std::string_view node_cause[CHASSIS_NODES];
    std::string_view chassis_cause = NO_CAUSE;
    for (const SharedCause& cause : shared_causes(reports)) {
        if (cause.scope == CauseScope::chassis)
            chassis_cause = cause.name;
        else
            node_cause[cause.node - 1] = cause.name;
    }
    Family nodes("kestrun_node_healthy",
                 "0 while a cause shared by the node's cards holds (the cause label names it), else 1.");
    for (int node = 1; node <= CHASSIS_NODES; ++node) {
        if (!node_present[node - 1])
            continue;
        const std::string_view cause = node_cause[node - 1].empty() ? NO_CAUSE : node_cause[node - 1];
        // The cause is a label, so a change of cause starts another series: a node 3 whose two
        // cards are off has node="3",cause="powered_off" at 0, and its series with cause="none"
        // gets no sample.
        nodes.add(labels_of({{"node", std::to_string(node)}, {"cause", cause}}),
                  cause == NO_CAUSE ? "1" : "0");
    }
    Family chassis("kestrun_chassis_healthy",
                   "0 while a cause shared by the chassis's cards holds (the cause label names it), else 1.");
    // Added even when no card was found: 0 cards are below the two a cause needs, so the chassis
    // then reads 1 with cause none.
    chassis.add(labels_of({{"cause", chassis_cause}}), chassis_cause == NO_CAUSE ? "1" : "0");
    return {std::move(nodes), std::move(chassis)};
}

/// The card figures as families, in the order of the table below.
using CardFigure = std::optional<double> (*)(const CardFigures&);

// An absent flag stays absent and so leaves no sample, which keeps "not known" apart from a plain
// no, written as 0.
std::optional<double> as_number(std::optional<bool> flag) {
    return flag ? std::optional<double>(*flag ? 1.0 : 0.0) : std::nullopt;
}

struct CardMetric {
    const char* name;
    const char* help;
    CardFigure figure;
};

// metrics_text makes one family per row and pairs the two by index, so a further figure of
// CardFigures needs only a row here.
constexpr CardMetric CARD_METRICS[] = {
    {"kestrun_card_cpu_ratio", "Busy share of the card's CPU, all its cores together (0 to 1).",
     [](const CardFigures& f) { return f.cpu_ratio; }},
    {"kestrun_card_memory_ratio", "Share of the card's memory in use (0 to 1).",
     [](const CardFigures& f) { return f.memory_ratio; }},
    {"kestrun_card_flash_ratio", "Share of the card's /data storage in use (0 to 1).",
     [](const CardFigures& f) { return f.flash_ratio; }},
    {"kestrun_card_ping_loss_ratio",
     "Share of echoes lost by the card's ping (its virtual IP, or the internet from the card in online "
     "mode).",
     [](const CardFigures& f) { return f.ping_loss_ratio; }},
    {"kestrun_card_agent_answered", "1 when the card's agent accepted a connection on its port, else 0.",
     [](const CardFigures& f) { return as_number(f.agent_answered); }},
    {"kestrun_card_data_read", "1 when the debug bridge gave the card's data, 0 when it did not.",
     [](const CardFigures& f) { return as_number(f.data_read); }},
};

}  // namespace

std::string metrics_text(const std::vector<SweepReport>& reports, const SweepSummary& summary) {
    Family healthy("kestrun_location_healthy",
                   "1 when the location's report is healthy (code 100000, a card's data read), else 0.");
    Family code("kestrun_location_result_code",
                "Result code of the location's report (100000 healthy, 100001 the inspection failed).");
    Family duration("kestrun_inspection_duration_seconds", "How long the location's inspection took.");
    std::vector<Family> cards;
    for (const CardMetric& metric : CARD_METRICS)
        cards.emplace_back(metric.name, metric.help);

    for (const SweepReport& report : reports) {
        const std::string labels = location_labels(report.location);
        healthy.add(labels, report.outcome() == SweepOutcome::healthy ? "1" : "0");
        // The code is the inspection's text: one that is no decimal number has no sample.
        const std::optional<long long> number = read_integer(report.code);
        if (number)
            code.add(labels, std::to_string(*number));
        duration.add(labels, seconds_text(report.duration_seconds));
        if (!report.cardinfo)
            continue;
        const CardFigures figures = read_card_figures(*report.cardinfo);
        for (std::size_t i = 0; i < cards.size(); ++i)
            if (const std::optional<double> value = CARD_METRICS[i].figure(figures))
                cards[i].add(labels, format_real(*value));
    }

    auto [nodes, chassis] = cause_families(reports);

    const SweepCount count = count_reports(reports);
    Family locations("kestrun_sweep_locations", "Locations of the last sweep by outcome.");
    // An outcome no location had still gets its 0, so its series does not vanish between sweeps.
    for (const OutcomeRow& row : OUTCOMES)
        locations.add(labels_of({{"outcome", row.metric_label}}), std::to_string(count.of(row.outcome)));
    Family ended("kestrun_sweep_end_timestamp_seconds", "When the last sweep ended, in Unix seconds.");
    ended.add({}, std::to_string(summary.ended));
    Family length("kestrun_sweep_duration_seconds", "How long the last sweep took.");
    length.add({}, seconds_text(summary.seconds));
    Family found("kestrun_sweep_cards", "Cards the last sweep found in the chassis.");
    // The BMC is not among these: ChassisSweep::run passes the number of cards found, so 12 cards
    // go with 13 reports.
    found.add({}, std::to_string(summary.cards));
    Family build("kestrun_build_info", "The version of kestrun that ran the sweep.");
    build.add(labels_of({{"version", VERSION}}), "1");

    std::string out;
    // Pointers, because an initializer_list of Family would copy each buffer.
    for (const Family* family : {&healthy, &code, &duration})
        family->write_to(out);
    for (const Family& family : cards)
        family.write_to(out);
    for (const Family* family : {&nodes, &chassis})
        family->write_to(out);
    for (const Family* family : {&locations, &ended, &length, &found, &build})
        family->write_to(out);
    // ChassisSweep::run cuts the last character before printing, so the text must end in a line
    // break and never be empty; the build sample, added on each call and written last, sees to
    // both.
    return out;
}

}  // namespace kestrun
