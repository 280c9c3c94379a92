#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "runtime/debug.h"

namespace kestrun {

/// The text of a failed operation: its own type, so that an operation whose value is a
/// text can be guarded too.
struct FailureText {
    std::string text;

    friend bool operator==(const FailureText&, const FailureText&) = default;
};

/// The value of a guarded operation, or the text of its failure.
template <class T>
using Guarded = std::variant<T, FailureText>;

template <class T>
bool failed(const Guarded<T>& value) {
    return std::holds_alternative<FailureText>(value);
}

/// The failure's text; only for a value that failed.
template <class T>
const std::string& failure_of(const Guarded<T>& value) {
    return std::get<FailureText>(value).text;
}

/// Calls `operation` with `args`; a failure becomes its text, after the diagnostic
/// "function: <name> error: <text>" when DEBUG is on.
template <class F, class... Args>
auto handle_error(std::string_view name, F&& operation, Args&&... args)
    -> Guarded<std::invoke_result_t<F, Args...>> {
    try {
        return std::invoke(std::forward<F>(operation), std::forward<Args>(args)...);
    } catch (const std::exception& e) {
        debug_print("function: " + std::string(name) + " error: " + e.what());
        return FailureText{e.what()};
    }
}

}  // namespace kestrun
