// The shell command runner: one command with its input, output, limits and status.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrun {

/// Outcome of one shell command.
struct CmdResult {
    /// Exit status of the shell; the negative signal number when a signal ended it.
    int code = 0;
    /// Standard output (its first ExecOptions::keep_bytes), valid UTF-8, white space
    /// trimmed at both ends.
    std::string stdout_text;
    /// Standard error (its first ExecOptions::keep_bytes), raw bytes.
    std::string stderr_bytes;
    /// Bytes of each stream beyond ExecOptions::keep_bytes: read and dropped.
    std::size_t stdout_dropped = 0;
    std::size_t stderr_dropped = 0;
    /// Nonzero: the command's own time limit of that many seconds stopped it (`code` is
    /// then EXEC_TIMEOUT_CODE, which a command may also give on its own).
    int stopped_after = 0;
};

/// A failure text for a command that its limit stopped: "NAME: stopped after N s", so
/// that a reason names the cut instead of what its empty output failed to parse. Throws
/// Failure with it when `result` was stopped; otherwise returns its standard output.
const std::string& output_unless_stopped(const CmdResult& result, std::string_view name);

/// How much of each output stream a command may leave in memory: far more than any
/// command the tool runs prints when all is well, and little enough that what a peer
/// sends cannot grow the tool (its parsers make several copies and pieces of it).
inline constexpr std::size_t EXEC_KEEP_BYTES = 1024 * 1024;

/// Exit status of a command that its own time limit stopped (as timeout(1) gives).
inline constexpr int EXEC_TIMEOUT_CODE = 124;

struct ExecOptions {
    bool ping = false;  ///< nonzero exit is ordinary: no failure diagnostic
    /// Seconds the command may take; 0: no limit of its own; unset: the setting
    /// command_timeout. The run's deadline bounds it as well.
    std::optional<int> timeout = std::nullopt;
    bool logout = true;  ///< print "exec_cmd: ..." before running (when DEBUG)
    /// Text fed to the command's standard input through a pipe that closes after it (the
    /// command then reads end of file); without it standard input is the tool's own. The
    /// caller keeps the text alive for the call. It is written while the output is read,
    /// so neither side can block the other; a command that stops reading early is not a
    /// failure. Never printed: this is the way to hand a command a secret.
    std::optional<std::string_view> input = std::nullopt;
    /// Each output stream is kept up to this many bytes; the rest is read to its end and
    /// counted (a diagnostic line says so when DEBUG).
    std::size_t keep_bytes = EXEC_KEEP_BYTES;
};

/// Runs `command` through /bin/sh -c with an environment of exactly PATH, standard input
/// inherited (or fed from `options.input`), both output pipes read until they close, and
/// the shell reaped (on failure paths too). The shell gets no descriptor beyond 0, 1 and
/// 2, no blocked signal, and the default action for SIGPIPE and SIGXFSZ. Safe to call
/// from several threads at once. Throws Failure when the tool has no PATH, the shell
/// cannot be started, or the standard output is not valid UTF-8. A nonzero exit is not a
/// failure.
///
/// The shell leads a session of its own. When the command's time limit passes, reading
/// stops at once, even while a descendant still holds the pipes, and what is attached to
/// the command (its session, its descendants, what holds its output pipes, wherever they
/// moved; a service that detached stays) is ended by the kill sequence of
/// runtime/process_tree.h. The result is then EXEC_TIMEOUT_CODE, `stopped_after` set, the
/// output read so far, and a last standard-error line "exec_cmd: stopped after N s"; so
/// also when a process of the command outlived the sequence (stuck in the kernel), which
/// is then given up. When the shell has ended but something still holds its pipes, the
/// command is done a short grace (0.3 s) later: the result is the shell's, with the output
/// read by then, and the holders are ended; what stays in the shell's process group is
/// ended as the shell ends. When the run's deadline (runtime/deadline.h) cut the command
/// instead, the same clean-up ends in RunTimeout; once that deadline has passed, no
/// command starts (RunTimeout at once). Once the tool has been interrupted, no command
/// starts either: the call waits for the tool's end (runtime/interrupt.h).
CmdResult exec_cmd(const std::string& command, const ExecOptions& options = {});

}  // namespace kestrun
