#pragma once

#include "player/foundation/channels/channel_value.h"
#include "player/foundation/channels/method_result.h"

#include <QByteArray>

#include <stdexcept>

namespace tavro {

class ChannelCodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The binary form of channel values. One tag byte, then:
//   0 null, 1 true, 2 false                     (nothing more)
//   3 int32, 4 int64, 5 double                  4, 8, 8 bytes little-endian
//   6 string (UTF-8), 7 byte array              size, then the bytes
//   8 list                                      count, then the values
//   9 map                                       count, then key and value of each entry
// Sizes and counts are unsigned LEB128 of at most 5 bytes (< 2^32).
//
// Envelopes: a method call is a list [method name, arguments]; a reply is
// byte 0 followed by the result, or byte 1 followed by code, message (string
// or null) and details; an empty reply means "not implemented". On event
// channels the same success and error envelopes carry events, and an empty
// message ends the stream.
//
// Decoding is strict: unknown tags, cut-off input, trailing bytes, ill-formed
// UTF-8, counts larger than the input can hold and nesting deeper than 64
// levels are errors (ChannelCodecError), checked before anything is allocated.
class ChannelCodec {
public:
    static constexpr int kMaxDepth = 64;

    static QByteArray encode(const ChannelValue& value);
    static ChannelValue decode(const QByteArray& bytes);

    static QByteArray encodeMethodCall(const MethodCall& call);
    static MethodCall decodeMethodCall(const QByteArray& bytes);

    static QByteArray encodeSuccess(const ChannelValue& value);
    static QByteArray encodeError(const QString& code, const QString& message, const ChannelValue& details = {});
    // Success, error, or not implemented (empty) into the reply bytes; a
    // MethodNoHandler becomes "not implemented".
    static QByteArray encodeReply(const MethodResult& result);
    // The reverse: MethodSuccess, MethodError or MethodNotImplemented.
    static MethodResult decodeReply(const QByteArray& bytes);
};

}  // namespace tavro
