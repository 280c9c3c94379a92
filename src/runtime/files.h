#pragma once

#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kestrun {

/// The system's text for an errno value.
std::string errno_text(int error);

/// Owns one descriptor; closes it when reset or destroyed.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    // No retry on EINTR: on Linux the descriptor is gone whatever close reports.
    void reset() {
        if (fd_ >= 0)
            ::close(std::exchange(fd_, -1));
    }
    /// Closes now; 0, or -1 with errno set when the kernel refused the last writes.
    int close() { return fd_ >= 0 ? ::close(std::exchange(fd_, -1)) : 0; }

private:
    int fd_ = -1;
};

/// Writes all of `data`, retrying short and interrupted writes; false (errno set) on
/// failure.
bool write_all(int fd, std::string_view data);

/// The whole content of the file at `path`, read through a close-on-exec descriptor;
/// nothing when the file does not exist. Any other failure throws Failure
/// "cannot read <what> <path>: <reason>".
std::optional<std::string> read_file(const std::string& path, std::string_view what);

}  // namespace kestrun
