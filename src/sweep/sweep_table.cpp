/*
 * Counts reports into one named field per outcome and words the counts in a fixed order: healthy,
 * findings, failed, unread.
 */
#include "sweep/sweep_table.h"

#include "runtime/text.h"

namespace kestrun {

SweepCount count_reports(const std::vector<SweepReport>& reports) {
    SweepCount count;
    for (const SweepReport& report : reports) {
        // There is no default, so an outcome added to the enum needs its own case here, a field in
        // SweepCount and a part in count_parts; otherwise its reports are counted nowhere.
        switch (report.outcome()) {
            case SweepOutcome::healthy:
                ++count.healthy;
                break;
            case SweepOutcome::finding:
                ++count.findings;
                break;
            case SweepOutcome::failed:
                ++count.failed;
                break;
            case SweepOutcome::unread:
                ++count.unread;
                break;
        }
    }
    return count;
}

std::vector<std::string> count_parts(const SweepCount& count) {
    return {std::to_string(count.healthy) + " healthy", std::to_string(count.findings) + " with findings",
            std::to_string(count.failed) + " failed", std::to_string(count.unread) + " unread"};
}

std::string count_line(const SweepCount& count) {
    return join(count_parts(count), COUNT_SEPARATOR);
}

}  // namespace kestrun
