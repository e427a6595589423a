#pragma once

#include "core/SysError.h"

#include <type_traits>
#include <utility>
#include <variant>

// The outcome of work that can fail: its value, or the SysError that stopped it,
// with the system's own text. An empty optional would lose why ("no such file"
// and "access denied" look alike), so work that can fail hands back one of these.
// It has the shape of std::expected<T, SysError> (has_value, value, error,
// value_or, * and ->); C++23's own type is not used because the fuzz build's
// clang 14 cannot compile libstdc++ 12's <expected>.
template <class T>
class Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(SysError error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    // Only on a result that holds a value.
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // Only on a failed result.
    const SysError& error() const { return std::get<1>(state_); }

    T value_or(T fallback) const& { return has_value() ? value() : std::move(fallback); }
    T value_or(T fallback) && { return has_value() ? std::move(*this).value() : std::move(fallback); }

private:
    std::variant<T, SysError> state_;
};

// What `fn` returns, or the error it throws: a SysError as it stands, any other
// error with its description (errorText). A cancellation is not an error and
// passes through.
template <class Fn>
auto attempt(Fn&& fn) -> Result<std::decay_t<std::invoke_result_t<Fn&>>>
{
    try {
        return std::forward<Fn>(fn)();
    } catch (const CancelledError&) {
        throw;
    } catch (const SysError& error) {
        return error;
    } catch (const std::exception& error) {
        return SysError(errorText(error), 0);
    }
}
