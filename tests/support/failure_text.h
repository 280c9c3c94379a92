#pragma once

#include <functional>
#include <string>

#include "runtime/failure.h"

namespace kestrun::testing {

/// The text of the Failure that `action` throws, or "no failure" when it returns.
inline std::string failure_text(const std::function<void()>& action) {
    try {
        action();
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "no failure";
}

}  // namespace kestrun::testing
