#pragma once

#include "runtime/debug.h"

namespace kestrun::testing {

/// Turns the diagnostics on for one scope.
class DebugOn {
public:
    DebugOn() : saved_(DEBUG) { DEBUG = 1; }
    DebugOn(const DebugOn&) = delete;
    DebugOn& operator=(const DebugOn&) = delete;
    ~DebugOn() { DEBUG = saved_; }

private:
    int saved_;
};

}  // namespace kestrun::testing
