// The switch console session: login, commands, prompts and pagers.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "checks/switch/switch_parsers.h"     // also the pager prompts
#include "checks/switch/telnet_connection.h"  // also ConnectionRefused, the refusal of a connection
#include "findings/chassis.h"

namespace kestrun {

/// The CLI's prompts, removed from every command output in this order (starred first, so
/// no lone "*" remains).
inline constexpr std::array<std::string_view, 5> SWITCH_PROMPTS = {"*Switch#", "*Switch>", "Switch#",
                                                                   "Switch>", "Console#"};
/// Where the switch shell stands right after it was entered.
inline constexpr std::string_view SWITCH_SHELL_DIRECTORY = "/tmp/swos";
/// The most console output one read keeps, in bytes as received (before decoding, which
/// makes at most three bytes of each). A read that comes to more fails.
inline constexpr std::size_t MAX_CONSOLE_READ = TelnetConnection::MAX_BUFFERED;

/// What a chunk of console output asks of the reader when its last line (the text after
/// its last CR LF, or all of it) holds a pager prompt: "\r\n" for the CLI's own pager
/// (also when both prompts stand there), " " for "--More--", nothing otherwise.
std::string_view pager_answer(std::string_view chunk);

/// The eager read's cut: the text between the first and the last CR LF, trimmed, which
/// drops the echo line (and older unread text before it) and the waiting prompt. Fewer
/// than two CR LF give the empty text.
std::string cut_eager_output(std::string_view output);

/// Removes every occurrence of each prompt, in the order of SWITCH_PROMPTS, trimming the
/// text after each one.
std::string remove_prompts(std::string_view output);

/// How send_cmd reads a command's output.
enum class ReadMode {
    very_eager,  ///< _read_very_eager: the eager paged read, cut to the output lines
    until,       ///< _read_until: the marker read, uncut
};

/// Options of the marker read.
struct ReadOptions {
    std::string marker;
    std::chrono::milliseconds timeout = std::chrono::seconds(1);
    bool end = false;  ///< after the marker: wait 0.2 s, read on, answer a pager prompt
};

/// A line-oriented telnet session to the switch console (or, for a probe, to any port):
/// knows the CLI's prompts and pagers. Sends its goodbye lines and closes when destroyed.
///
/// Each read (eager or marker) is bounded: it fails when it has not ended after the
/// command time limit (settings().command_timeout; 0: no limit) or has received more
/// than MAX_CONSOLE_READ bytes; in the second case it first reads and drops the rest
/// until the console pauses. No pager prompt is answered once a read has failed. Every
/// wait also ends at the run's deadline with RunTimeout, which, like std::bad_alloc, no
/// operation turns into output or a false.
class VCTelnet : public TelnetConnection {
public:
    /// Connects at once; port 0 is 23. Throws ConnectionRefused when the peer refuses,
    /// Failure on any other failure to connect.
    explicit VCTelnet(const std::string& host = std::string(SWITCH_ADDRESS), int port = 0,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5));
    /// Sends "end", "CLIexit" and "exit" without pauses or reads, then closes. A failed
    /// send ends the goodbye silently.
    ~VCTelnet() override;

    /// Writes the command and CR LF. Throws Failure on a broken connection or a text the
    /// console's code page cannot carry.
    void _send(std::string_view command);
    /// Sends "enable" and waits `pause` (cut by the run's deadline); reads nothing.
    void enter_enable(std::chrono::milliseconds pause = std::chrono::milliseconds(200));
    /// Sends the command, waits `pause` (when not zero), reads with `mode` and removes the
    /// prompts. A failure's text becomes the output; only RunTimeout and std::bad_alloc
    /// are thrown.
    std::string send_cmd(std::string_view command,
                         std::chrono::milliseconds pause = std::chrono::milliseconds(0),
                         ReadMode mode = ReadMode::very_eager, const ReadOptions& options = {});
    /// The eager paged read: polls every 0.1 s while output keeps coming, answering pager
    /// prompts, then cuts echo and prompt lines (cut_eager_output). Throws Failure when
    /// it passes its bounds.
    std::string _read_very_eager();
    /// Reads up to and including the marker or until the time limit; uncut. Throws
    /// Failure when it passes its bounds (the command time limit when that is the
    /// shorter one).
    std::string _read_until(const ReadOptions& options = {});
    /// Enters the switch's system shell with the shell password (a setting) and moves to
    /// "/"; false on any failure (but RunTimeout and std::bad_alloc), after a diagnostic
    /// when DEBUG.
    bool start_shell();

private:
    /// Answers a pager prompt in the last line of `chunk`, if any.
    void answer_pager(std::string_view chunk);
};

}  // namespace kestrun
