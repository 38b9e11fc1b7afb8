#pragma once

#include "core/error_kind.h"

#include <cassert>
#include <string>
#include <utility>
#include <variant>

// Why an operation failed: its kind, and a text for the person who asked.
struct Failure {
    ErrorKind kind = ErrorKind::Failed;
    std::string detail;
};

// Nothing to hand back but success.
struct Done {};

// What every service operation gives back: its value, or a Failure. The HTTP handlers turn
// either into an answer in one place, so the same mistake gets the same status everywhere.
template <class T = Done>
class [[nodiscard]] Result {
public:
    Result(T value) : _state(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : _state(std::in_place_index<1>, std::move(failure)) {
        assert(std::get<1>(_state).kind != ErrorKind::None);
    }
    Result(ErrorKind kind, std::string detail) : Result(Failure{kind, std::move(detail)}) {}

    bool ok() const { return _state.index() == 0; }
    explicit operator bool() const { return ok(); }

    // ErrorKind::None on success.
    ErrorKind kind() const { return ok() ? ErrorKind::None : std::get<1>(_state).kind; }
    // Empty on success.
    const std::string& detail() const {
        static const std::string none;
        return ok() ? none : std::get<1>(_state).detail;
    }
    const Failure& failure() const { return std::get<1>(_state); }

    T& value() { return std::get<0>(_state); }
    const T& value() const { return std::get<0>(_state); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    std::variant<T, Failure> _state;
};
