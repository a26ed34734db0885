#pragma once

// AsyncValue<T>: the state of a FutureProvider, StreamProvider or
// AsyncNotifier: loading, data or error.
//
// A reload keeps what was there before: while loading after an earlier
// result, hasValue() stays true and value() is the previous value, so a
// screen can keep showing it with a progress hint. An error after a value
// keeps the value as well.
//
//   auto detail = ref.watch(itemDetailProvider(itemRef));
//   if (detail.hasValue()) show(detail.value());
//   if (detail.isLoading()) showSpinner();
//   else if (detail.hasError()) showError(detail.errorText());
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/value_equality.h"

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace tavro {

template <typename T>
class AsyncValue {
public:
    using Value = T;

    // Loading, with nothing from before.
    AsyncValue() = default;
    static AsyncValue loading() { return AsyncValue(); }
    static AsyncValue data(T value) {
        AsyncValue v;
        v.loading_ = false;
        v.value_.emplace(std::move(value));
        return v;
    }
    // An error; `previousValue` keeps the value shown before, if any.
    static AsyncValue error(std::exception_ptr error, std::optional<T> previousValue = std::nullopt) {
        AsyncValue v;
        v.loading_ = false;
        v.error_ = std::move(error);
        v.value_ = std::move(previousValue);
        return v;
    }

    // Loading again, keeping this value and error as the previous ones.
    AsyncValue asLoading() const {
        AsyncValue v = *this;
        v.loading_ = true;
        return v;
    }

    bool isLoading() const { return loading_; }
    // Loading with an earlier value or error at hand.
    bool isReloading() const { return loading_ && (value_ || error_); }
    bool hasValue() const { return value_.has_value(); }
    bool hasError() const { return error_ != nullptr; }
    // Settled with a value and no error.
    bool isData() const { return !loading_ && !error_ && value_; }

    // The value (current or kept from before). Throws the error when there is
    // no value but an error, std::logic_error while loading without a value.
    const T& value() const {
        if (value_) return *value_;
        if (error_) std::rethrow_exception(error_);
        throw std::logic_error("AsyncValue has no value yet");
    }
    const T* valueOrNull() const { return value_ ? &*value_ : nullptr; }
    std::exception_ptr error() const { return error_; }
    // A readable text of the error; empty without one.
    QString errorText() const { return error_ ? describeException(error_) : QString(); }

    bool operator==(const AsyncValue& other) const {
        if (loading_ != other.loading_ || error_ != other.error_ || value_.has_value() != other.value_.has_value())
            return false;
        return !value_ || sameValue(*value_, *other.value_);
    }

private:
    bool loading_ = true;
    std::optional<T> value_;
    std::exception_ptr error_;
};

}  // namespace tavro
