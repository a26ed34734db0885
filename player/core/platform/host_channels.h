#pragma once

// App's end of the host channels, and how a failed call to the host is told
// in a log line.
//
// Every client of a host channel ("player/window", "tavro/native-tab-bar",
// "player/app_menu", ...) takes its channel end from `hostChannelEndProvider`
// (production: App's end of the process messenger; tests override it with the
// app end of a messenger of their own, served by a FakeChannelHost).
#include "player/foundation/channels/channel_messenger.h"
#include "player/foundation/channels/method_result.h"
#include "player/foundation/state/provider.h"

#include <QString>

#include <optional>
#include <variant>

namespace tavro {

extern const Provider<ChannelEnd*> hostChannelEndProvider;

// No handler on the host side: nobody serves the channel, or the handler does
// not know the method. Both mean "this host has no such feature", which is a
// normal condition that callers answer with their fallback.
inline bool isMissingHost(const MethodResult& result) {
    return std::holds_alternative<MethodNoHandler>(result) || std::holds_alternative<MethodNotImplemented>(result);
}

// The error of a call that did not succeed, for log lines:
//   no handler:       "No handler for <method> on channel <channel>"
//   not implemented:  "<method> is not implemented on channel <channel>"
//   error:            "HostError(<code>, <message>)"
// Empty for a success.
QString hostCallError(const MethodResult& result, const QString& channel, const QString& method);

// A value of a channel map as a number (either integer width or a double).
std::optional<double> channelNumber(const ChannelValue* value);

// A short text form of a channel value for log lines: null, true, 12, 1.5,
// plain strings, [a, b], {key: value}.
QString channelValueText(const ChannelValue& value);

}  // namespace tavro
