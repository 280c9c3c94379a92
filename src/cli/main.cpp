#include <signal.h>

#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/command_line.h"
#include "cli/operator.h"
#include "runtime/interrupt.h"
#include "runtime/process_tree.h"
#include "runtime/settings.h"

namespace {

int run(int argc, char** argv) {
    // A reader that went away makes a write fail with EPIPE, which the tool reports as an
    // unwritable result (exit status 1), instead of ending it by signal. The shell runner
    // gives every command the default action back.
    (void)::signal(SIGPIPE, SIG_IGN);
    using kestrun::ParsedCommandLine;
    const std::vector<std::string> words(argv + 1, argv + argc);
    ParsedCommandLine parsed = kestrun::parse_command_line(words);
    switch (parsed.outcome) {
        case ParsedCommandLine::Outcome::help:
        case ParsedCommandLine::Outcome::version:
            return std::fputs(parsed.text.c_str(), stdout) == EOF || std::fflush(stdout) != 0 ? 1 : 0;
        case ParsedCommandLine::Outcome::usage_error:
            (void)std::fputs(parsed.text.c_str(), stderr);
            return 2;
        case ParsedCommandLine::Outcome::run:
            break;
    }
    // Only a run starts commands; help, version and usage errors cost nothing more.
    // What a command leaves behind (a daemon, a double fork) is handed to the tool, not
    // to init, so that a walk from the tool finds it; what is still attached to a command
    // is ended below at the latest, a service that detached is left running.
    (void)kestrun::become_subreaper();
    // Before any thread starts: what was handed to the tool is reaped as it ends, while
    // commands run (runtime/interrupt.h).
    kestrun::watch_children();
    // Commands run in sessions of their own, beyond the terminal's interrupt: an
    // interrupt of the tool ends them first.
    kestrun::end_commands_on_interrupt();

    kestrun::ActionResult result;
    int status = 0;
    try {
        // Built first so that DEBUG is set for the settings file's diagnostic.
        kestrun::Operator dispatcher(std::move(parsed.args));
        kestrun::use_settings(kestrun::load_settings());
        result = dispatcher.run();
        kestrun::print_result(result);
        return dispatcher.exit_status();
    } catch (const std::exception& e) {
        result = std::string(e.what());
        status = 1;
    }
    try {
        kestrun::print_result(result);
    } catch (const std::exception&) {
        // Nothing more can be said on standard output.
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const int status = run(argc, argv);
    // Nothing attached to a command the tool ran outlives it.
    kestrun::end_own_processes();
    return status;
}
