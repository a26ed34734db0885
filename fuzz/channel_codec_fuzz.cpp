// Channel messages as App and the host exchange them: a value, a method call
// or a reply. Decoding is strict, so whatever decodes encodes again to exactly
// the bytes it was read from.
#include "fuzz/fuzz_target.h"

#include "player/foundation/channels/channel_codec.h"

#include <limits>

using tavro::ChannelCodec;
using tavro::ChannelCodecError;
using tavro::ChannelValue;

namespace tavro::fuzz {

Seeds fuzzSeeds() {
    using List = ChannelValue::List;
    using Map = ChannelValue::Map;
    // Order matters: values[9], the list, and values.back(), the map, are picked by position
    // below. The list holds 1 as three numeric types and as a string, so a codec that lost the
    // type would not give the same bytes back.
    const std::vector<ChannelValue> values = {
        ChannelValue(),
        true,
        std::numeric_limits<qint32>::min(),
        std::numeric_limits<qint64>::min(),
        -0.0,
        std::numeric_limits<double>::infinity(),
        QStringLiteral("grün 😀"),
        QByteArray("\0\xff", 2),
        QByteArray(200, 'x'),
        List{1, qint64(1), 1.0, QStringLiteral("1")},
        Map{{QStringLiteral("z"), 1}, {QStringLiteral("a"), Map{{2, List{nullptr}}}}, {qint64(7), QByteArray("k")}},
    };
    Seeds seeds;
    // The first byte picks what the rest is read as.
    for (const auto& value : values) seeds.push_back('\0' + ChannelCodec::encode(value).toStdString());
    // The leading character matches the switch in the fuzz entry: 1 selects a method call and 2 a
    // reply.
    seeds.push_back('\1' + ChannelCodec::encodeMethodCall({QStringLiteral("max"), nullptr}).toStdString());
    seeds.push_back('\1' + ChannelCodec::encodeMethodCall({QStringLiteral("open"), values.back()}).toStdString());
    seeds.push_back('\2' + ChannelCodec::encodeSuccess(true).toStdString());
    seeds.push_back('\2' + ChannelCodec::encodeError(QStringLiteral("x"), QString()).toStdString());
    seeds.push_back('\2' + ChannelCodec::encodeError(QStringLiteral("e"), QStringLiteral("m"), values[9]).toStdString());
    // A selector with nothing after it, so the reply decoder starts on an empty body.
    seeds.push_back(std::string(1, '\2'));
    return seeds;
}

}  // namespace tavro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without a first byte there is no selector, and size - 1 below would wrap around.
    if (size == 0) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    try {
        // The remainder gives every first byte a form; 5, for example, reads as a reply because 5
        // % 3 is 2.
        switch (data[0] % 3) {
        case 0: {
            const ChannelValue value = ChannelCodec::decode(bytes);
            const QByteArray again = ChannelCodec::encode(value);
            // Bytes are compared, not values: -0.0 equals 0.0 and a NaN differs from itself, so
            // comparing doubles could miss a change or report a false one.
            FUZZ_CHECK(again == bytes);
            break;
        }
        case 1: {
            const auto call = ChannelCodec::decodeMethodCall(bytes);
            const QByteArray again = ChannelCodec::encodeMethodCall(call);
            FUZZ_CHECK(again == bytes);
            break;
        }
        default: {
            const auto reply = ChannelCodec::decodeReply(bytes);
            const QByteArray again = ChannelCodec::encodeReply(reply);
            FUZZ_CHECK(again == bytes);
            break;
        }
        }
    } catch (const ChannelCodecError&) {
    }
    // Input refused with ChannelCodecError also ends here and counts as a pass; an exception of an
    // unrelated type would leave the function and stop the run.
    return 0;
}
