#include "sweep/sweep.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <utility>

#include "runtime/deadline.h"
#include "runtime/debug.h"
#include "runtime/exec.h"
#include "runtime/failure.h"
#include "runtime/files.h"
#include "runtime/interrupt.h"
#include "runtime/output.h"
#include "runtime/replace_file.h"
#include "runtime/settings.h"
#include "runtime/shell_quote.h"
#include "runtime/state_file.h"
#include "sweep/chassis_map.h"
#include "sweep/live_map.h"
#include "sweep/parallel_jobs.h"
#include "sweep/progress_line.h"
#include "sweep/sweep_metrics.h"
#include "sweep/sweep_outcomes.h"

namespace kestrun {

namespace {

constexpr const char* SWEEP = "sweep";

/// The tool's own binary, so that each inspection is the very one `kestrun inspect` runs.
std::string own_binary() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path)
        throw Failure("sweep: cannot find the tool's own binary: " + errno_text(errno));
    return std::string(path, static_cast<std::size_t>(length));
}

/// Holds the task id's lock beside its state file; SweepRefused while another sweep
/// holds it. Nothing without a task id.
std::optional<FileLock> hold_task(const std::string& state_path, const std::string& task_id) {
    if (state_path.empty())
        return std::nullopt;
    const std::string directory = state_directory(SWEEP);
    const Fd dir = open_trusted_directory(directory, false);
    const std::string name = ".sweep_" + task_id + ".lock";
    std::optional<FileLock> lock;
    lock.emplace(dir, name, directory + "/" + name, LockWait::none);
    if (!lock->held())
        throw SweepRefused("sweep refused: task " + task_id + " is held by another sweep");
    return lock;
}

double elapsed_seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// Runs one inspection and reads its report.
SweepReport run_inspection(const std::string& location, const std::string& command) {
    const std::time_t started = std::time(nullptr);
    const auto start = std::chrono::steady_clock::now();
    InspectionOutput output;
    try {
        ExecOptions options;
        // The inspection keeps its own limit; this bound only catches one that does not.
        options.timeout = inspection_bound(settings().inspect_timeout);
        // Nothing to read: an inspection never waits for its standard input.
        options.input = std::string_view();
        const CmdResult result = exec_cmd(command, options);
        output.exit_status = result.code;
        output.stdout_text = result.stdout_text;
        output.stopped_after = result.stopped_after;
    } catch (const RunTimeout&) {
        // The sweep's own limit: the inspection was stopped, or never started.
        output.run_failure =
            "stopped at the sweep's time limit of " + std::to_string(run_time_limit().count()) + " s";
    } catch (const std::exception& e) {
        output.run_failure = e.what();
    }
    output.seconds = elapsed_seconds(start);
    return read_inspection(location, output, started);
}

/// The sweep's task state file; every write may fail, which ends the sweep.
class SweepState {
public:
    explicit SweepState(std::string path) : path_(std::move(path)) {}

    void start(std::size_t total) {
        write("process", {{"total", static_cast<std::int64_t>(total)}, {"step", std::int64_t{0}}});
    }
    void report_done(const SweepReport& report, std::size_t done) {
        write(report.location, {{"code", report.code}});
        write("process", {{"step", static_cast<std::int64_t>(done)}});
    }

private:
    void write(const std::string& section, const IniOptions& options) {
        if (!path_.empty())
            set_config(section, options, path_);
    }
    std::string path_;
};

/// One inspection of the sweep: where, and the command line that inspects it.
struct PlannedInspection {
    std::string location;
    std::string command;
};

/// The BMC's inspection first, then one per card in location order.
std::vector<PlannedInspection> plan_inspections(const std::vector<CardSlot>& cards,
                                                const std::optional<std::string>& mode) {
    const std::string binary = own_binary();
    std::vector<PlannedInspection> plan{
        {BMC_LOCATION, inspection_command(binary, std::nullopt, std::nullopt)}};
    for (const CardSlot& slot : cards)
        plan.push_back({slot.name(), inspection_command(binary, slot, mode)});
    return plan;
}

/// What the progress line shows of the reports so far. It outlives the line, whose
/// thread reads it.
struct SweepTally {
    std::atomic<std::size_t> cards_done{0};
    std::atomic<std::size_t> not_healthy{0};  ///< the BMC's report among them
};

/// The reports of one sweep as they come in, in any order: each is counted, written to
/// the state file, and (for JSON lines) printed once it and every one before it are in,
/// so that the lines keep location order. A failed write throws: the sweep cannot go on.
class ReportBook {
public:
    ReportBook(std::size_t size, SweepState& state, SweepTally& tally, ProgressLine& progress,
               bool print_lines, LiveMap* live)
        : reports_(size),
          recorded_(size, 0),
          state_(state),
          tally_(tally),
          progress_(progress),
          print_lines_(print_lines),
          live_(live) {}

    /// Where the inspection of `index` leaves its report: its own slot, so workers write
    /// side by side; read only once record(index) was called.
    std::optional<SweepReport>& slot(std::size_t index) { return reports_[index]; }

    void record(std::size_t index) {
        recorded_[index] = 1;
        ++done_;
        if (index != 0)
            ++tally_.cards_done;
        if (reports_[index]->outcome() != SweepOutcome::healthy)
            ++tally_.not_healthy;
        state_.report_done(*reports_[index], done_);
        // A slot not yet recorded may be one a worker is writing: only `recorded_` says.
        while (print_lines_ && printed_ < reports_.size() && recorded_[printed_] != 0) {
            progress_.around([&] { print_line(reports_[printed_]->line); });
            ++printed_;
        }
        if (live_ != nullptr)
            live_->add(*reports_[index]);
        progress_.redraw();
    }

    /// Every report, once all are recorded.
    std::vector<SweepReport> all() const {
        std::vector<SweepReport> out;
        for (const std::optional<SweepReport>& report : reports_)
            out.push_back(*report);
        return out;
    }

private:
    std::vector<std::optional<SweepReport>> reports_;
    std::vector<char> recorded_;  ///< touched by the recording thread alone
    SweepState& state_;
    SweepTally& tally_;
    ProgressLine& progress_;
    const bool print_lines_;
    LiveMap* const live_;  ///< null: no live map
    std::size_t printed_ = 0;
    std::size_t done_ = 0;  ///< reports recorded, the BMC's among them
};

/// Runs the card inspections (plan[1] on) `jobs` at a time and records each as it
/// finishes. A record that fails stops the jobs not yet started, waits for the running
/// ones, and throws.
void inspect_cards(const std::vector<PlannedInspection>& plan, int jobs, ReportBook& book) {
    ParallelJobs parallel(plan.size() - 1, jobs, [&plan, &book](std::size_t i) {
        book.slot(i + 1) = run_inspection(plan[i + 1].location, plan[i + 1].command);
    });
    std::exception_ptr failure;
    while (!parallel.done()) {
        for (std::size_t i : parallel.collect(std::chrono::seconds(1))) {
            try {
                if (!failure)
                    book.record(i + 1);
            } catch (...) {
                failure = std::current_exception();
                parallel.stop();
            }
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace

int inspection_bound(int inspect_timeout) {
    return inspect_timeout == 0 ? 0 : inspect_timeout + INSPECTION_GRACE_SECONDS;
}

std::string inspection_command(const std::string& binary, const std::optional<CardSlot>& slot,
                               const std::optional<std::string>& mode) {
    std::string command = shell_quote(binary) + " inspect";
    if (slot) {
        command += " --bmc 0 --l " + slot->name();
        if (mode)
            command += " " + shell_quote("--mode=" + *mode);
    }
    return command;
}

ChassisSweep::ChassisSweep(SweepOptions options, const std::string& task_id)
    : options_(std::move(options)),
      state_path_(task_state_path(state_directory(SWEEP), SWEEP, task_id)),
      task_lock_(hold_task(state_path_, task_id)) {}

int ChassisSweep::run() {
    const auto start = std::chrono::steady_clock::now();
    // Every command of the sweep (the power queries, each inspection) is cut at this
    // limit and none starts after it (runtime/exec.h).
    set_run_deadline(std::chrono::seconds(settings().sweep_timeout));
    const bool map = options_.format == SweepFormat::table ||
                     (options_.format == SweepFormat::automatic && ::isatty(STDOUT_FILENO) == 1);
    const bool metrics_out = options_.format == SweepFormat::prometheus;
    const auto seconds = [start] { return static_cast<long long>(elapsed_seconds(start)); };
    // On an operator's terminal the map is drawn at once, its status line the progress;
    // the diagnostics of DEBUG would break into it.
    std::optional<LiveMap> live;
    if (map && DEBUG == 0) {
        const ViewStyle style = current_view_style(options_.color);
        if (live_map_fits(::isatty(STDOUT_FILENO) == 1, std::getenv("TERM"), stdout_window(), style))
            live.emplace(style);
    }
    // Declared before the progress line, whose texts read them.
    SweepTally tally;
    LiveMap* const live_map = live ? &*live : nullptr;
    ProgressLine progress =
        live_map != nullptr ? ProgressLine([live_map](const std::string& status) { live_map->draw(status); })
                            : ProgressLine(::isatty(STDERR_FILENO) == 1);

    // 1. The cards.
    progress.show([&seconds] { return finding_cards_text(seconds()); });
    const std::vector<CardSlot> cards = find_cards(options_.jobs);
    if (live_map != nullptr)
        live_map->set_cards(cards);
    const std::vector<PlannedInspection> plan = plan_inspections(cards, options_.mode);
    SweepState state(state_path_);
    ReportBook book(plan.size(), state, tally, progress, !map && !metrics_out, live_map);
    state.start(plan.size());

    // 2. The BMC alone: the cards' work would load it during its CPU windows.
    progress.show([&seconds] { return bmc_text(seconds()); });
    book.slot(0) = run_inspection(plan[0].location, plan[0].command);
    book.record(0);

    // 3. The cards, `jobs` at a time.
    progress.show([&tally, total = cards.size(), &seconds] {
        return cards_text(tally.cards_done.load(), total, tally.not_healthy.load(), seconds());
    });
    inspect_cards(plan, options_.jobs, book);
    progress.clear();

    // 4. The output: the map or the metrics, and the metrics file.
    const std::vector<SweepReport> all = book.all();
    if (live_map != nullptr) {
        live_map->finish(chassis_map_lines(all, live_map->style()));
    } else if (map) {
        for (const std::string& line : chassis_map_lines(all, current_view_style(options_.color)))
            print_line(line);
    }
    // Only when asked for: the JSON lines' sweep does no work for them.
    std::string metrics;
    if (metrics_out || options_.textfile)
        metrics = metrics_text(all, {std::time(nullptr), elapsed_seconds(start), cards.size()});
    if (metrics_out)
        print_line(std::string_view(metrics).substr(0, metrics.size() - 1));
    // A sweep that an interrupt ends leaves the last good file, whose end time then ages:
    // the reports that came in after the interrupt are those of the stopped commands.
    if (options_.textfile && !interrupted())
        write_file_atomically(*options_.textfile, metrics, "metrics file");

    return count_reports(all).of(SweepOutcome::healthy) == all.size() ? 0 : 1;
}

}  // namespace kestrun
