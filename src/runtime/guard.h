// Guarded operations: a value or the text of its failure.
#pragma once

#include <exception>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "runtime/deadline.h"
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

/// True for the failures that no guard turns into a text, because they end the whole run:
/// the run's deadline has passed, or memory ran out.
inline bool ends_the_run(const std::exception_ptr& failure) {
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const RunTimeout&) {
        return true;
    } catch (const std::bad_alloc&) {
        return true;
    } catch (...) {
    }
    return false;
}

/// What a guarded operation hands back: its value, or std::monostate for one that
/// returns nothing.
template <class F>
using GuardedValue =
    std::conditional_t<std::is_void_v<std::invoke_result_t<F>>, std::monostate, std::invoke_result_t<F>>;

/// The one catch-all of the tool: runs `operation` and returns its value, or the text of
/// its failure, after the diagnostic "<diagnostic><text>" when DEBUG is on and
/// `diagnostic` is not empty. RunTimeout and std::bad_alloc pass through: they end the
/// run, never stand as a check's text.
template <class F>
Guarded<GuardedValue<F>> guarded(std::string_view diagnostic, F&& operation) {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
            std::invoke(std::forward<F>(operation));
            return std::monostate{};
        } else {
            return std::invoke(std::forward<F>(operation));
        }
    } catch (const RunTimeout&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        if (!diagnostic.empty())
            debug_print(std::string(diagnostic) + e.what());
        return FailureText{e.what()};
    }
}

/// Calls `operation` with `args`, guarded, with the diagnostic "function: <name> error:
/// <text>".
template <class F, class... Args>
auto handle_error(std::string_view name, F&& operation, Args&&... args)
    -> Guarded<std::invoke_result_t<F, Args...>> {
    return guarded("function: " + std::string(name) + " error: ", [&]() -> decltype(auto) {
        return std::invoke(std::forward<F>(operation), std::forward<Args>(args)...);
    });
}

}  // namespace kestrun
