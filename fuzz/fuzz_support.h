#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "runtime/failure.h"

namespace kestrun::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

/// Runs `step`; a Failure is the readers' way of refusing input and is fine. Any other
/// exception escapes and ends the run as a finding.
template <typename Step>
void allow_failure(Step&& step) {
    try {
        step();
    } catch (const Failure&) {
    }
}

/// A property the target checks; a violation ends the run as a finding.
inline void require(bool holds) {
    if (!holds)
        std::abort();
}

}  // namespace kestrun::fuzz
