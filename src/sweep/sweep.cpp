#include "sweep/sweep.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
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
#include "sweep/parallel_jobs.h"
#include "sweep/progress_line.h"
#include "sweep/sweep_metrics.h"
#include "sweep/sweep_table.h"

namespace kestrun {

namespace {

constexpr const char* SWEEP_STATE_DIRECTORY = "/tmp/kestrun/sweep";

std::string sweep_state_path(const std::string& task_id) {
    if (task_id.empty())
        return {};
    return state_file_path(SWEEP_STATE_DIRECTORY, "sweep_" + task_id);
}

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
    const Fd dir = open_trusted_directory(SWEEP_STATE_DIRECTORY, false);
    const std::string name = ".sweep_" + task_id + ".lock";
    std::optional<FileLock> lock;
    lock.emplace(dir, name, std::string(SWEEP_STATE_DIRECTORY) + "/" + name, false);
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

long long seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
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
      state_path_(sweep_state_path(task_id)),
      task_lock_(hold_task(state_path_, task_id)) {}

int ChassisSweep::run() {
    const auto start = std::chrono::steady_clock::now();
    // Every command of the sweep (the power queries, each inspection) is cut at this
    // limit and none starts after it (runtime/exec.h).
    set_run_deadline(std::chrono::seconds(settings().sweep_timeout));
    const bool table = options_.format == SweepFormat::table ||
                       (options_.format == SweepFormat::automatic && ::isatty(STDOUT_FILENO) == 1);
    const bool metrics_out = options_.format == SweepFormat::prometheus;
    const std::string binary = own_binary();
    SweepState state(state_path_);
    // Reports done and those not healthy; read by the progress line's thread as well, so
    // they outlive it.
    std::atomic<std::size_t> done{0};
    std::atomic<std::size_t> sick{0};
    ProgressLine progress(::isatty(STDERR_FILENO) == 1);

    progress.show(
        [start] { return "looking for cards \u00b7 " + std::to_string(seconds_since(start)) + " s"; });
    const std::vector<CardSlot> cards = find_cards(options_.jobs);

    // Slot 0 is the BMC's, then the cards in location order.
    std::vector<std::string> locations{BMC_LOCATION};
    std::vector<std::string> commands{inspection_command(binary, std::nullopt, std::nullopt)};
    for (const CardSlot& slot : cards) {
        locations.push_back(slot.name());
        commands.push_back(inspection_command(binary, slot, options_.mode));
    }
    // A worker writes its own report; the main thread reads it once the job is collected
    // and marks it in `ready`, which only the main thread touches.
    std::vector<std::optional<SweepReport>> reports(locations.size());
    std::vector<char> ready(locations.size(), 0);
    std::size_t printed = 0;
    bool broken = false;

    // Records one finished report; false when the sweep cannot go on.
    auto finish = [&](std::size_t index) {
        ready[index] = 1;
        ++done;
        if (reports[index]->outcome() != SweepOutcome::healthy)
            ++sick;
        try {
            state.report_done(*reports[index], done.load());
            if (!table && !metrics_out) {
                while (printed < reports.size() && ready[printed] != 0) {
                    progress.around([&] { print_line(reports[printed]->line); });
                    ++printed;
                }
            }
            progress.redraw();
            return true;
        } catch (const std::exception& e) {
            debug_print(std::string("sweep error: ") + e.what());
            return false;
        }
    };

    try {
        state.start(reports.size());
    } catch (const std::exception& e) {
        debug_print(std::string("sweep error: ") + e.what());
        return 1;
    }

    // The BMC alone: the cards' work would load it during its CPU windows.
    progress.show([start] { return "bmc and switch \u00b7 " + std::to_string(seconds_since(start)) + " s"; });
    reports[0] = run_inspection(locations[0], commands[0]);
    broken = !finish(0);

    const std::size_t card_count = cards.size();
    progress.show([&done, &sick, card_count, start] {
        return progress_text(done.load() - 1, card_count, sick.load(), seconds_since(start));
    });
    if (!broken) {
        ParallelJobs jobs(card_count, options_.jobs, [&reports, &locations, &commands](std::size_t i) {
            reports[i + 1] = run_inspection(locations[i + 1], commands[i + 1]);
        });
        while (!jobs.done()) {
            for (std::size_t i : jobs.collect(std::chrono::seconds(1))) {
                if (!broken && !finish(i + 1)) {
                    broken = true;
                    jobs.stop();
                }
            }
        }
    }
    progress.clear();
    if (broken)
        return 1;

    std::vector<SweepReport> all;
    for (const std::optional<SweepReport>& report : reports)
        all.push_back(*report);
    std::string metrics;
    try {
        if (table) {
            for (const std::string& line : chassis_map_lines(all, current_view_style(options_.color)))
                print_line(line);
        }
        // Only when asked for: the JSON lines' sweep does no work for them.
        if (metrics_out || options_.textfile)
            metrics = metrics_text(all, {std::time(nullptr), elapsed_seconds(start), card_count});
        if (metrics_out)
            print_line(std::string_view(metrics).substr(0, metrics.size() - 1));
    } catch (const std::exception& e) {
        debug_print(std::string("sweep error: ") + e.what());
        return 1;
    }
    // A sweep that an interrupt ends leaves the last good file, whose end time then ages:
    // the reports that came in after the interrupt are those of the stopped commands.
    if (options_.textfile && !interrupted()) {
        try {
            write_file_atomically(*options_.textfile, metrics, "metrics file");
        } catch (const std::exception& e) {
            // Nobody may be watching a timer's sweep but its log: said on standard error.
            debug_print(std::string("sweep error: ") + e.what());
            (void)std::fprintf(stderr, "kestrun: sweep error: %s\n", e.what());
            return 1;
        }
    }
    const SweepCount count = count_reports(all);
    return count.healthy == all.size() ? 0 : 1;
}

}  // namespace kestrun
