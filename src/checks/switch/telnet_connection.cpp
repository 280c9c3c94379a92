#include "checks/switch/telnet_connection.h"

#include <arpa/inet.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "runtime/deadline.h"

namespace kestrun {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string seconds_text(milliseconds limit) {
    const auto ms = limit.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// Waits until `events` are ready on `fd` or the deadline passes; the events seen, or 0.
short wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
        pollfd entry{fd, events, 0};
        const int rc = ::poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (rc > 0)
            return entry.revents;
        if (rc == 0)
            return 0;
        if (errno != EINTR)
            throw Failure("telnet: cannot wait on the connection: " + errno_text(errno));
    }
}

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// Numeric addresses only: a name would need the resolver, which a fully static link must
// not pull in, and the tool's peers have fixed addresses.
SocketAddress numeric_address(const std::string& host, int port) {
    SocketAddress address;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
    if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(port));
        address.length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(port));
        address.length = sizeof *v6;
    } else {
        throw Failure("telnet: not a numeric IP address: '" + host + "'");
    }
    return address;
}

}  // namespace

void TelnetConnection::TelnetDeleter::operator()(telnet_t* telnet) const {
    telnet_free(telnet);
}

TelnetConnection::TelnetConnection(const std::string& host, int port, milliseconds timeout)
    : timeout_(timeout) {
    const int real_port = port == 0 ? 23 : port;
    if (real_port < 1 || real_port > 65535)
        throw Failure("telnet: port out of range: " + std::to_string(port));
    peer_ = host + ":" + std::to_string(real_port);
    const SocketAddress address = numeric_address(host, real_port);
    const std::string cannot = "cannot connect to " + peer_ + ": ";

    socket_ = Fd(::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket_.open())
        throw Failure(cannot + errno_text(errno));
    int error = 0;
    if (::connect(socket_.get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0) {
        error = errno;
        if (error == EINPROGRESS || error == EINTR) {
            if (wait_for(socket_.get(), POLLOUT, within_run(Clock::now() + timeout_)) == 0) {
                throw_if_run_deadline_passed();
                throw Failure(cannot + "no answer within " + seconds_text(timeout_));
            }
            socklen_t length = sizeof error;
            if (::getsockopt(socket_.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
        }
    }
    if (error == ECONNREFUSED)
        throw ConnectionRefused(cannot + errno_text(error));
    if (error != 0)
        throw Failure(cannot + errno_text(error));

    // An interactive session: every line and pager answer goes out at once, not held
    // back until the peer acknowledges the one before.
    const int on = 1;
    (void)::setsockopt(socket_.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    // No option table: libtelnet then answers every WILL with DONT and every DO with WONT.
    telnet_.reset(telnet_init(nullptr, &TelnetConnection::on_event, 0, this));
    if (!telnet_)
        throw Failure("telnet: cannot set up the protocol for " + peer_);
}

TelnetConnection::~TelnetConnection() = default;

void TelnetConnection::on_event(telnet_t*, telnet_event_t* event, void* self) {
    auto& connection = *static_cast<TelnetConnection*>(self);
    try {
        switch (event->type) {
            case TELNET_EV_DATA:
                if (connection.draining_) {
                    connection.drained_ += event->data.size;
                } else if (connection.received_.size() + event->data.size > MAX_BUFFERED) {
                    // Reads take no more than the buffer has room for, so only data the
                    // protocol inflated (a compressed stream) can come here.
                    connection.protocol_error_ = "more data at once than the receive buffer holds";
                } else {
                    connection.received_.append(event->data.buffer, event->data.size);
                }
                break;
            case TELNET_EV_SEND:
                connection.outgoing_.append(event->data.buffer, event->data.size);
                break;
            case TELNET_EV_ERROR:
                connection.protocol_error_ = event->error.msg != nullptr ? event->error.msg : "unknown error";
                break;
            default:  // negotiation answers come as SEND events; the rest is not data
                break;
        }
    } catch (const std::bad_alloc&) {
        // No exception may cross libtelnet's C frames: raised once it has returned.
        connection.out_of_memory_ = true;
    }
}

void TelnetConnection::throw_event_failure() {
    if (std::exchange(out_of_memory_, false))
        throw std::bad_alloc();
    if (!protocol_error_.empty())
        throw Failure("telnet protocol error from " + peer_ + ": " + std::exchange(protocol_error_, {}));
}

void TelnetConnection::throw_if_closed() const {
    if (!socket_.open())
        throw Failure("telnet connection to " + peer_ + " is closed");
}

void TelnetConnection::write(std::string_view bytes) {
    throw_if_closed();
    telnet_send(telnet_.get(), bytes.data(), bytes.size());
    throw_event_failure();
    flush(true);
}

void TelnetConnection::flush(bool wait) {
    const auto deadline = within_run(Clock::now() + timeout_);
    while (!outgoing_.empty()) {
        const ssize_t n =
            ::send(socket_.get(), outgoing_.data(), outgoing_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            outgoing_.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            if (!wait)
                return;
            if (wait_for(socket_.get(), POLLOUT, deadline) == 0) {
                outgoing_.clear();
                throw_if_run_deadline_passed();
                throw Failure("cannot send to " + peer_ + ": nothing taken within " + seconds_text(timeout_));
            }
            continue;
        }
        outgoing_.clear();
        throw Failure("cannot send to " + peer_ + ": " + errno_text(error));
    }
}

bool TelnetConnection::fill(Clock::time_point until) {
    throw_if_run_deadline_passed();
    // Telnet data is never longer than the bytes that carry it: taking no more than the
    // buffer has room for keeps it within MAX_BUFFERED and leaves the rest in the socket.
    char buffer[16384];
    const std::size_t room = std::min(sizeof buffer, MAX_BUFFERED - std::min(received_.size(), MAX_BUFFERED));
    if (room == 0)
        return false;
    if (wait_for(socket_.get(), POLLIN, within_run(until)) == 0) {
        throw_if_run_deadline_passed();
        return false;
    }
    const ssize_t n = ::recv(socket_.get(), buffer, room, MSG_DONTWAIT);
    if (n > 0) {
        telnet_recv(telnet_.get(), buffer, static_cast<std::size_t>(n));
        // Answers to the peer's negotiation go out as far as the socket takes them now; a
        // failure to send them shows at the next read (end of stream) or write.
        try {
            flush(false);
        } catch (const Failure&) {
        }
        // A peer that proposes without end and reads none of the refusals.
        if (outgoing_.size() > MAX_BUFFERED) {
            outgoing_.clear();
            throw Failure("telnet: " + peer_ + " reads none of the answers to its negotiation");
        }
        throw_event_failure();
        return true;
    }
    if (n == 0 || errno == ECONNRESET) {
        peer_closed_ = true;
        return true;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return false;
    throw Failure("cannot read from " + peer_ + ": " + errno_text(errno));
}

std::string TelnetConnection::take(std::size_t count) {
    std::string part = received_.substr(0, count);
    received_.erase(0, count);
    return part;
}

std::string TelnetConnection::read_very_eager() {
    throw_if_closed();
    while (!peer_closed_ && received_.size() < MAX_BUFFERED && fill(Clock::now())) {
    }
    if (received_.empty() && peer_closed_)
        throw Failure("telnet connection closed by " + peer_);
    return take(received_.size());
}

std::string TelnetConnection::read_until(std::string_view marker, milliseconds limit) {
    throw_if_closed();
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const std::size_t at = received_.find(marker);
        if (at != std::string::npos)
            return take(at + marker.size());
        if (peer_closed_) {
            if (received_.empty())
                throw Failure("telnet connection closed by " + peer_);
            return take(received_.size());
        }
        if (received_.size() >= MAX_BUFFERED)
            return take(received_.size());
        if (Clock::now() >= deadline)
            break;
        fill(deadline);
    }
    // The limit has passed: what is in the socket has arrived too.
    while (!peer_closed_ && received_.size() < MAX_BUFFERED && fill(Clock::now())) {
    }
    const std::size_t at = received_.find(marker);
    return take(at != std::string::npos ? at + marker.size() : received_.size());
}

std::size_t TelnetConnection::drain(milliseconds quiet, std::optional<Clock::time_point> until) {
    throw_if_closed();
    drained_ = received_.size();
    received_.clear();
    draining_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{draining_};
    while (!peer_closed_) {
        const auto now = Clock::now();
        if (until && now >= *until)
            break;
        const auto quiet_end = now + quiet;
        if (!fill(until && *until < quiet_end ? *until : quiet_end))
            break;
    }
    return drained_;
}

void TelnetConnection::close() {
    if (socket_.open()) {
        // Closing with unread input makes the kernel reset the connection and drop what
        // it has not sent yet (the goodbye lines, say); taking the input first lets
        // everything sent go out before the end of the stream (bounded, for a peer that
        // never stops sending).
        char buffer[16384];
        for (int i = 0; i < 64 && ::recv(socket_.get(), buffer, sizeof buffer, MSG_DONTWAIT) > 0; ++i) {
        }
        ::shutdown(socket_.get(), SHUT_WR);
    }
    socket_.reset();
    received_.clear();
    outgoing_.clear();
}

}  // namespace kestrun
