// Benchmark helper, built and run by bench/run only.
//
//   measure startup N CMD... ::: CMD... [::: CMD...]...
//                                         median wall time of each command over N
//                                         runs taken in turn, in microseconds
//   measure self CMD...                   runs CMD once (output passed through) and
//                                         reports its wall time, the CPU time of the
//                                         process itself (all its threads, no child
//                                         processes) and its peak resident memory
//
// For "self" the command runs under ptrace with only PTRACE_O_TRACEEXIT: the one
// stop is at the end of the process, after its last instruction and before the
// kernel releases its memory. There the process CPU clock (clock_getcpuclockid:
// nanoseconds, threads included, children not) and VmHWM in /proc/PID/status are
// read; nothing is sampled while it runs.
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

double now_us() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

[[noreturn]] void die(const std::string& what) {
    std::cerr << "measure: " << what << ": " << std::strerror(errno) << "\n";
    std::exit(1);
}

/// Wall time of one run of argv with standard output and error on /dev/null.
double run_quiet(std::vector<char*>& argv) {
    const double start = now_us();
    const pid_t pid = fork();
    if (pid < 0)
        die("fork");
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const double elapsed = now_us() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << "measure: " << argv[0] << " failed\n";
        std::exit(1);
    }
    return elapsed;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int startup(int runs, std::vector<std::vector<char*>> commands) {
    for (auto& command : commands) {
        command.push_back(nullptr);
        run_quiet(command);  // warm the page cache
    }
    std::vector<std::vector<double>> times(commands.size());
    for (int i = 0; i < runs; ++i)
        for (std::size_t c = 0; c < commands.size(); ++c)
            times[c].push_back(run_quiet(commands[c]));
    for (std::size_t c = 0; c < commands.size(); ++c)
        std::printf("%s%.1f", c ? " " : "", median(times[c]));
    std::printf("\n");
    return 0;
}

long vm_hwm_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

int self(std::vector<char*> argv) {
    argv.push_back(nullptr);
    const double start = now_us();
    const pid_t pid = fork();
    if (pid < 0)
        die("fork");
    if (pid == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    // The first stop is the SIGTRAP after exec.
    if (waitpid(pid, &status, 0) < 0 || !WIFSTOPPED(status))
        die("the command did not start under ptrace");
    if (ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL) != 0)
        die("PTRACE_SETOPTIONS");
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    double cpu_ms = -1;
    long hwm_kb = -1;
    for (;;) {
        if (waitpid(pid, &status, 0) < 0) {
            if (errno == EINTR)
                continue;
            die("waitpid");
        }
        if (WIFEXITED(status) || WIFSIGNALED(status))
            break;
        int deliver = 0;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            clockid_t clock{};
            timespec cpu{};
            if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &cpu) == 0)
                cpu_ms = static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) / 1e6;
            hwm_kb = vm_hwm_kb(pid);
        } else {
            deliver = WSTOPSIG(status);  // an ordinary signal: pass it on
        }
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
    }
    const double wall_ms = (now_us() - start) / 1e3;
    std::fprintf(stderr, "measure: wall_ms %.1f cpu_ms %.2f vmhwm_kb %ld exit %d\n", wall_ms, cpu_ms, hwm_kb,
                 WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<char*> args(argv + 1, argv + argc);
    if (args.size() >= 3 && std::string(args[0]) == "startup") {
        std::vector<std::vector<char*>> commands(1);
        for (auto a = args.begin() + 2; a != args.end(); ++a) {
            if (std::string(*a) == ":::")
                commands.emplace_back();
            else
                commands.back().push_back(*a);
        }
        const bool all_named =
            std::none_of(commands.begin(), commands.end(), [](const auto& c) { return c.empty(); });
        if (commands.size() >= 2 && all_named)
            return startup(std::stoi(args[1]), std::move(commands));
    }
    if (args.size() >= 2 && std::string(args[0]) == "self")
        return self({args.begin() + 1, args.end()});
    std::cerr << "usage: measure startup N CMD... ::: CMD... [::: CMD...]...\n       measure self CMD...\n";
    return 2;
}
