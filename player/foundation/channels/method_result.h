#pragma once

#include "player/foundation/channels/channel_value.h"

#include <QString>

#include <variant>

namespace tavro {

struct MethodCall {
    QString method;
    ChannelValue arguments;

    friend bool operator==(const MethodCall&, const MethodCall&) = default;
};

struct MethodSuccess {
    ChannelValue value;
    friend bool operator==(const MethodSuccess&, const MethodSuccess&) = default;
};

struct MethodError {
    QString code;
    QString message;
    ChannelValue details;
    friend bool operator==(const MethodError&, const MethodError&) = default;
};

// The handler exists but does not know the method.
struct MethodNotImplemented {
    friend bool operator==(const MethodNotImplemented&, const MethodNotImplemented&) = default;
};

// Nobody serves the channel (a host of another platform, or none at all).
// Callers treat it as a normal outcome and take their fallback.
struct MethodNoHandler {
    friend bool operator==(const MethodNoHandler&, const MethodNoHandler&) = default;
};

using MethodResult = std::variant<MethodSuccess, MethodError, MethodNotImplemented, MethodNoHandler>;

// "success", "error", "notImplemented" or "noHandler", for log lines.
QString describeOutcome(const MethodResult& result);

}  // namespace tavro
