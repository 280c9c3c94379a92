// Benchmark helper, built and run by bench/run only.
//
//   measure startup N CMD... ::: CMD...   median wall time of each command over N
//                                         alternating runs, in microseconds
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

int startup(int runs, std::vector<char*> first, std::vector<char*> second) {
    first.push_back(nullptr);
    second.push_back(nullptr);
    run_quiet(first);  // warm the page cache
    run_quiet(second);
    std::vector<double> a, b;
    for (int i = 0; i < runs; ++i) {
        a.push_back(run_quiet(first));
        b.push_back(run_quiet(second));
    }
    std::printf("%.1f %.1f\n", median(a), median(b));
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
        const auto sep =
            std::find_if(args.begin() + 2, args.end(), [](char* a) { return std::string(a) == ":::"; });
        if (sep != args.end() && sep != args.begin() + 2 && sep + 1 != args.end())
            return startup(std::stoi(args[1]), {args.begin() + 2, sep}, {sep + 1, args.end()});
    }
    if (args.size() >= 2 && std::string(args[0]) == "self")
        return self({args.begin() + 1, args.end()});
    std::cerr << "usage: measure startup N CMD... ::: CMD...\n       measure self CMD...\n";
    return 2;
}
