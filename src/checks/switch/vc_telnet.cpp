#include "checks/switch/vc_telnet.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "runtime/deadline.h"
#include "runtime/debug.h"
#include "runtime/guard.h"
#include "runtime/settings.h"
#include "runtime/text.h"

namespace kestrun {

namespace {

constexpr std::string_view CRLF = "\r\n";
constexpr std::chrono::milliseconds EAGER_POLL_GAP{100};
constexpr std::chrono::milliseconds SETTLE_PAUSE{200};

using Clock = std::chrono::steady_clock;

// The bounds of one console read: the command time limit from its start, and the bytes
// it may keep. Waits within it are also cut by the run's deadline (RunTimeout).
class ReadBounds {
public:
    ReadBounds() : limit_(settings().command_timeout) {
        if (limit_.count() > 0)
            end_ = Clock::now() + limit_;
    }

    // Counts bytes received; false once the read holds more than MAX_CONSOLE_READ.
    bool keep(std::size_t bytes) {
        kept_ += bytes;
        return kept_ <= MAX_CONSOLE_READ;
    }

    bool expired() const { return end_ && Clock::now() >= *end_; }

    // Sleeps `pause`; false when the time limit came first (the sleep ends there).
    bool pause(std::chrono::milliseconds pause) const {
        const auto wanted = Clock::now() + pause;
        if (end_ && *end_ < wanted) {
            pause_within_run(std::chrono::ceil<std::chrono::milliseconds>(*end_ - Clock::now()));
            return false;
        }
        pause_within_run(pause);
        return true;
    }

    // `wait`, or what is left of the time limit when that is shorter; the flag says which.
    std::pair<std::chrono::milliseconds, bool> shorter_wait(std::chrono::milliseconds wait) const {
        if (!end_)
            return {wait, false};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*end_ - Clock::now());
        if (left >= wait)
            return {wait, false};
        return {std::max(left, std::chrono::milliseconds(0)), true};
    }

    [[noreturn]] void fail_time() const {
        throw Failure("console read stopped after " + std::to_string(limit_.count()) + " s");
    }

    // Reads and drops what is still coming (until the console pauses, or the time
    // limit), then fails: the next read starts after it.
    [[noreturn]] void fail_size(TelnetConnection& connection) const {
        connection.drain(EAGER_POLL_GAP, end_);
        throw Failure("console read stopped: over " + std::to_string(MAX_CONSOLE_READ) + " bytes");
    }

private:
    std::chrono::seconds limit_;
    std::optional<Clock::time_point> end_;
    std::size_t kept_ = 0;
};

}  // namespace

std::string_view pager_answer(std::string_view chunk) {
    const std::size_t last_break = chunk.rfind(CRLF);
    const std::string_view last_line =
        last_break == std::string_view::npos ? chunk : chunk.substr(last_break + 2);
    if (contains(last_line, TYPE_PAGER_PROMPT))
        return CRLF;
    if (contains(last_line, MORE_PAGER_PROMPT))
        return " ";
    return {};
}

std::string cut_eager_output(std::string_view output) {
    const std::size_t first = output.find(CRLF);
    const std::size_t last = output.rfind(CRLF);
    if (first == std::string_view::npos || first == last)
        return {};
    return std::string(trim(output.substr(first + 2, last - first - 2)));
}

std::string remove_prompts(std::string_view output) {
    std::string text(output);
    for (std::string_view prompt : SWITCH_PROMPTS) {
        std::string kept;
        std::size_t from = 0;
        for (std::size_t at; (at = text.find(prompt, from)) != std::string::npos; from = at + prompt.size())
            kept.append(text, from, at - from);
        kept.append(text, from);
        text = std::string(trim(kept));
    }
    return text;
}

VCTelnet::VCTelnet(const std::string& host, int port, std::chrono::milliseconds timeout)
    : TelnetConnection(host, port, timeout) {}

VCTelnet::~VCTelnet() {
    if (!is_open())
        return;
    try {
        for (std::string_view line : {"end", "CLIexit", "exit"})
            _send(line);
    } catch (...) {
        // The goodbye is a courtesy: a console that is gone needs none.
    }
    close();
}

void VCTelnet::_send(std::string_view command) {
    write(to_bytes(command) + std::string(CRLF));
}

void VCTelnet::enter_enable(std::chrono::milliseconds pause) {
    _send("enable");
    pause_within_run(pause);
}

void VCTelnet::answer_pager(std::string_view chunk) {
    const std::string_view answer = pager_answer(chunk);
    if (!answer.empty())
        write(answer);
}

std::string VCTelnet::_read_very_eager() {
    ReadBounds bounds;
    std::string output;
    for (std::string bytes = read_very_eager(); !bytes.empty(); bytes = read_very_eager()) {
        // Counted as received, before decoding: a megabyte of bytes 0x80 becomes three.
        if (!bounds.keep(bytes.size()))
            bounds.fail_size(*this);
        const std::string chunk = to_str(bytes);
        output += chunk;
        if (bounds.expired())
            bounds.fail_time();
        answer_pager(chunk);
        if (!bounds.pause(EAGER_POLL_GAP))
            bounds.fail_time();
    }
    return cut_eager_output(output);
}

std::string VCTelnet::_read_until(const ReadOptions& options) {
    ReadBounds bounds;
    const std::string marker = to_bytes(options.marker);
    const auto [wait, cut_short] = bounds.shorter_wait(options.timeout);
    const std::string bytes = read_until(marker, wait);
    if (!bytes.ends_with(marker)) {
        if (bytes.size() >= MAX_CONSOLE_READ)
            bounds.fail_size(*this);
        if (cut_short)
            bounds.fail_time();
    }
    bounds.keep(bytes.size());
    std::string text = to_str(bytes);
    if (options.end) {
        if (!bounds.pause(SETTLE_PAUSE))
            bounds.fail_time();
        const std::string more = read_very_eager();
        if (!bounds.keep(more.size()))
            bounds.fail_size(*this);
        text += to_str(more);
        if (bounds.expired())
            bounds.fail_time();
        // What the pager releases now is left for the next read.
        answer_pager(text);
    }
    return text;
}

std::string VCTelnet::send_cmd(std::string_view command, std::chrono::milliseconds pause, ReadMode mode,
                               const ReadOptions& options) {
    Guarded<std::string> output = guarded("", [&] {
        _send(command);
        if (pause.count() != 0)
            pause_within_run(pause);
        return remove_prompts(mode == ReadMode::very_eager ? _read_very_eager() : _read_until(options));
    });
    if (failed(output))
        return failure_of(output);
    return std::get<std::string>(std::move(output));
}

bool VCTelnet::start_shell() {
    return !failed(guarded("VCTelnet start_shell error: ", [this] {
        _send("start-shell");
        pause_within_run(SETTLE_PAUSE);
        // The encoder's failure text names the character it could not carry: keep that
        // piece of the password out of the diagnostic.
        std::string password;
        try {
            password = to_bytes(settings().switch_password);
        } catch (const Failure&) {
            throw Failure("the shell password holds a character the console cannot carry");
        }
        write(password + std::string(CRLF));
        if (!contains(send_cmd("pwd"), SWITCH_SHELL_DIRECTORY))
            throw Failure("Failed to enter start-shell");
        send_cmd("cd /");
    }));
}

}  // namespace kestrun
