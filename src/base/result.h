// Result<T>: a value or an Error, returned beside each other instead of thrown.
#pragma once

#include <cassert>
#include <optional>
#include <utility>

#include "base/error.h"

namespace tarvel {

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}                       // NOLINT: implicit on purpose
    Result(Error error) : error_(std::move(error)) { assert(error_); }  // NOLINT

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }

    const Error& error() const { return error_; }
    T& value() & { return *value_; }
    const T& value() const& { return *value_; }
    T&& value() && { return std::move(*value_); }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    T& operator*() & { return *value_; }
    const T& operator*() const& { return *value_; }

private:
    std::optional<T> value_;
    Error error_;
};

}  // namespace tarvel
