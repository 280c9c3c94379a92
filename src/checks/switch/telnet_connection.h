// The telnet connection under the console sessions: connect within a limit, escaped writes, bounded reads.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/failure.h"
#include "runtime/files.h"

// libtelnet's protocol state and its events
struct telnet_t;
union telnet_event_t;

namespace kestrun {

/// The peer refused the connection: nothing listens on that port. Kept apart from every
/// other connection failure (time limit, unreachable host), which are plain Failures.
class ConnectionRefused : public Failure {
public:
    using Failure::Failure;
};

/// A telnet client connection over a socket of its own, with libtelnet for the protocol:
/// every option the peer proposes is refused, commands and subnegotiations are taken out
/// of the data (also when split across reads), and byte 255 is doubled on the way out.
/// Received data that no read consumed stays buffered for the next read, at most
/// MAX_BUFFERED bytes: what comes beyond stays in the socket until a read makes room.
/// Every wait (connect, send, read) also ends at the run's deadline, with RunTimeout.
/// Belongs to one thread.
class TelnetConnection {
public:
    /// The most received data the connection holds.
    static constexpr std::size_t MAX_BUFFERED = std::size_t{1} << 20;

    /// Connects to a numeric IPv4 or IPv6 address within `timeout`, which also bounds
    /// every later send. Port 0 is the telnet port 23. Throws ConnectionRefused when the
    /// peer refuses, Failure for anything else (no numeric address, time limit, host
    /// unreachable).
    TelnetConnection(const std::string& host, int port, std::chrono::milliseconds timeout);
    TelnetConnection(const TelnetConnection&) = delete;
    TelnetConnection& operator=(const TelnetConnection&) = delete;
    virtual ~TelnetConnection();

    /// Sends bytes (255 doubled). Throws Failure when the connection is closed or broken,
    /// or the peer takes nothing for the whole time limit. Never raises SIGPIPE.
    void write(std::string_view bytes);

    /// Everything that has arrived, without waiting: buffered data first, at most
    /// MAX_BUFFERED bytes. Empty when nothing has arrived; throws Failure when the peer
    /// has closed and nothing is left.
    std::string read_very_eager();

    /// Everything up to and including the first `marker`, waiting at most `timeout`;
    /// when the limit passes first, everything that arrived (possibly nothing). Returns
    /// early with MAX_BUFFERED bytes when that much came without the marker. Throws
    /// Failure when the peer has closed and nothing is left.
    std::string read_until(std::string_view marker, std::chrono::milliseconds timeout);

    /// Drops what is buffered and reads and drops what arrives until the peer has sent
    /// nothing for `quiet`, has closed, or `until` has come (none: no such bound); the
    /// number of data bytes dropped.
    std::size_t drain(std::chrono::milliseconds quiet,
                      std::optional<std::chrono::steady_clock::time_point> until);

    bool is_open() const { return socket_.open(); }
    /// Ends the stream after what was sent and closes the socket; unread data is
    /// dropped. Later sends and reads throw Failure.
    void close();

private:
    struct TelnetDeleter {
        void operator()(telnet_t* telnet) const;
    };

    /// Waits until `until` (cut by the run's deadline) for data and feeds what arrives
    /// through the protocol, as much as the buffer has room for; true when it read
    /// something or saw the end of the stream. Throws RunTimeout once the run's deadline
    /// has passed.
    bool fill(std::chrono::steady_clock::time_point until);
    /// Sends the protocol's pending output: all of it within the time limit (`wait`), or
    /// only what the socket takes at once.
    void flush(bool wait);
    void throw_if_closed() const;
    /// Raises what the protocol's callbacks could not raise themselves.
    void throw_event_failure();
    std::string take(std::size_t count);

    static void on_event(::telnet_t* telnet, ::telnet_event_t* event, void* self);

    Fd socket_;
    std::unique_ptr<telnet_t, TelnetDeleter> telnet_;
    std::chrono::milliseconds timeout_;
    std::string peer_;      ///< "host:port" for failure texts
    std::string received_;  ///< data not yet returned by a read
    std::string outgoing_;  ///< protocol output not yet sent
    std::string protocol_error_;
    bool out_of_memory_ = false;  ///< a callback could not store its bytes
    bool draining_ = false;       ///< data events are counted and dropped
    std::size_t drained_ = 0;
    bool peer_closed_ = false;
};

}  // namespace kestrun
