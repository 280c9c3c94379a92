#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrun {

/// Outcome of one shell command.
struct CmdResult {
    /// Exit status of the shell; the negative signal number when a signal ended it.
    int code = 0;
    /// Whole standard output, valid UTF-8, white space trimmed at both ends.
    std::string stdout_text;
    /// Whole standard error, raw bytes.
    std::string stderr_bytes;
};

struct ExecOptions {
    bool ping = false;   ///< nonzero exit is ordinary: no failure diagnostic
    int timeout = 0;     ///< seconds; nonzero wraps the line in "timeout N ..."
    bool logout = true;  ///< print "exec_cmd: ..." before running (when DEBUG)
    /// Text fed to the command's standard input through a pipe that closes after it (the
    /// command then reads end of file); without it standard input is the tool's own. The
    /// caller keeps the text alive for the call. It is written while the output is read,
    /// so neither side can block the other; a command that stops reading early is not a
    /// failure. Never printed: this is the way to hand a command a secret.
    std::optional<std::string_view> input = std::nullopt;
};

/// Runs `command` through /bin/sh -c with an environment of exactly PATH, standard input
/// inherited (or fed from `options.input`), both output pipes read until they close, and
/// the shell reaped (on failure paths too). The shell gets no descriptor beyond 0, 1 and
/// 2, no blocked signal, and the default action for SIGPIPE and SIGXFSZ. Safe to call
/// from several threads at once. Throws Failure when the tool has no PATH, the shell
/// cannot be started, or the standard output is not valid UTF-8. A nonzero exit is not a
/// failure.
CmdResult exec_cmd(const std::string& command, const ExecOptions& options = {});

}  // namespace kestrun
