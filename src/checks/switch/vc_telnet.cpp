#include "checks/switch/vc_telnet.h"

#include <exception>
#include <thread>

#include "runtime/debug.h"
#include "runtime/settings.h"
#include "runtime/text.h"

namespace kestrun {

namespace {

constexpr std::string_view CRLF = "\r\n";
constexpr std::chrono::milliseconds EAGER_POLL_GAP{100};
constexpr std::chrono::milliseconds SETTLE_PAUSE{200};

}  // namespace

std::string_view pager_answer(std::string_view chunk) {
    const std::size_t last_break = chunk.rfind(CRLF);
    const std::string_view last_line =
        last_break == std::string_view::npos ? chunk : chunk.substr(last_break + 2);
    if (last_line.find(TYPE_PAGER_PROMPT) != std::string_view::npos)
        return CRLF;
    if (last_line.find(MORE_PAGER_PROMPT) != std::string_view::npos)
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
    write(_to_bytes(command) + std::string(CRLF));
}

void VCTelnet::enter_enable(std::chrono::milliseconds pause) {
    _send("enable");
    std::this_thread::sleep_for(pause);
}

void VCTelnet::answer_pager(std::string_view chunk) {
    const std::string_view answer = pager_answer(chunk);
    if (!answer.empty())
        write(answer);
}

std::string VCTelnet::_read_very_eager() {
    std::string output;
    std::string chunk = _to_str(read_very_eager());
    while (!chunk.empty()) {
        output += chunk;
        answer_pager(chunk);
        std::this_thread::sleep_for(EAGER_POLL_GAP);
        chunk = _to_str(read_very_eager());
    }
    return cut_eager_output(output);
}

std::string VCTelnet::_read_until(const ReadOptions& options) {
    std::string text = _to_str(read_until(_to_bytes(options.marker), options.timeout));
    if (options.end) {
        std::this_thread::sleep_for(SETTLE_PAUSE);
        text += _to_str(read_very_eager());
        // What the pager releases now is left for the next read.
        answer_pager(text);
    }
    return text;
}

std::string VCTelnet::send_cmd(std::string_view command, std::chrono::milliseconds pause, ReadMode mode,
                               const ReadOptions& options) {
    try {
        _send(command);
        if (pause.count() != 0)
            std::this_thread::sleep_for(pause);
        return remove_prompts(mode == ReadMode::very_eager ? _read_very_eager() : _read_until(options));
    } catch (const std::exception& e) {
        return e.what();
    }
}

bool VCTelnet::start_shell() {
    try {
        _send("start-shell");
        std::this_thread::sleep_for(SETTLE_PAUSE);
        // The encoder's failure text names the character it could not carry: keep that
        // piece of the password out of the diagnostic.
        std::string password;
        try {
            password = _to_bytes(settings().switch_password);
        } catch (const Failure&) {
            throw Failure("the shell password holds a character the console cannot carry");
        }
        write(password + std::string(CRLF));
        if (send_cmd("pwd").find(SWITCH_SHELL_DIRECTORY) == std::string::npos)
            throw Failure("Failed to enter start-shell");
        send_cmd("cd /");
        return true;
    } catch (const std::exception& e) {
        debug_print(std::string("VCTelnet start_shell error: ") + e.what());
        return false;
    }
}

}  // namespace kestrun
