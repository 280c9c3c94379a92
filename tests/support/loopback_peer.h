#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kestrun::testing {

/// One step of a scripted peer.
struct PeerStep {
    enum class Kind { send, expect, sleep, close } kind;
    std::string bytes;  ///< sent, or awaited among the bytes received since the last expect
    std::chrono::milliseconds pause{0};
};

inline PeerStep Send(std::string bytes) {
    return {PeerStep::Kind::send, std::move(bytes)};
}
inline PeerStep Expect(std::string bytes) {
    return {PeerStep::Kind::expect, std::move(bytes)};
}
inline PeerStep Sleep(int ms) {
    return {PeerStep::Kind::sleep, {}, std::chrono::milliseconds(ms)};
}
inline PeerStep Close() {
    return {PeerStep::Kind::close, {}};
}

/// A TCP peer on 127.0.0.1 at an ephemeral port that accepts one connection and plays a
/// script; after the script it keeps reading until the client closes. Everything the
/// client sent is kept. Every wait is bounded, so a broken client fails the test instead
/// of hanging it.
class LoopbackPeer {
public:
    explicit LoopbackPeer(std::vector<PeerStep> script, int receive_buffer = 0) : script_(std::move(script)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receive_buffer > 0)
            ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot set up the loopback peer");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { play(); });
    }
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;
    ~LoopbackPeer() {
        finish();
        ::close(listener_);
    }

    int port() const { return port_; }

    /// Waits for the peer to end (the client closed, or the peer's own limits passed).
    void finish() {
        if (thread_.joinable())
            thread_.join();
    }

    /// Everything received so far.
    std::string received() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

    /// Expectations that timed out, as texts; empty when the script ran through.
    std::vector<std::string> problems() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return problems_;
    }

private:
    static constexpr std::chrono::seconds kLimit{10};

    // Reads what arrives within `wait`; false once the client has closed.
    bool receive(int fd, std::chrono::milliseconds wait) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(wait.count())) <= 0)
            return true;
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        std::lock_guard<std::mutex> lock(mutex_);
        received_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    void problem(std::string text) {
        std::lock_guard<std::mutex> lock(mutex_);
        problems_.push_back(std::move(text));
    }

    void play() {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(std::chrono::milliseconds(kLimit).count())) <= 0) {
            problem("no client connected");
            return;
        }
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            problem("accept failed");
            return;
        }
        std::size_t seen = 0;  // received bytes already matched by an expect
        bool open = true;
        for (const PeerStep& step : script_) {
            if (step.kind == PeerStep::Kind::send) {
                (void)::send(fd, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL);
            } else if (step.kind == PeerStep::Kind::sleep) {
                std::this_thread::sleep_for(step.pause);
            } else if (step.kind == PeerStep::Kind::close) {
                open = false;
                break;
            } else {
                const auto deadline = std::chrono::steady_clock::now() + kLimit;
                std::size_t at = std::string::npos;
                while ((at = received().find(step.bytes, seen)) == std::string::npos && open &&
                       std::chrono::steady_clock::now() < deadline)
                    open = receive(fd, std::chrono::milliseconds(20));
                if (at == std::string::npos) {
                    problem("never received '" + step.bytes + "'");
                    break;
                }
                seen = at + step.bytes.size();
            }
        }
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        while (open && std::chrono::steady_clock::now() < deadline)
            open = receive(fd, std::chrono::milliseconds(20));
        ::close(fd);
    }

    std::vector<PeerStep> script_;
    int listener_ = -1;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::string received_;
    std::vector<std::string> problems_;
    std::thread thread_;
};

}  // namespace kestrun::testing
