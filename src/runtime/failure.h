// The failure that stops an operation and carries its text.
#pragma once

#include <stdexcept>
#include <string>

namespace kestrun {

/// A failure that stops an operation; its text travels up to whoever reports it.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace kestrun
