#include "player/foundation/channels/channel_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tavro;

namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

TEST(ChannelCodec, ValuesRoundTripWithTheirKinds) {
    using List = ChannelValue::List;
    using Map = ChannelValue::Map;
    const std::vector<ChannelValue> values = {
        {},
        true,
        false,
        std::numeric_limits<qint32>::min(),
        qint64(std::numeric_limits<qint32>::max()) + 1,
        std::numeric_limits<qint64>::min(),
        -0.0,
        std::numeric_limits<double>::infinity(),
        1.5,
        QString(),
        QStringLiteral("grün 😀"),
        QByteArray("\0\xff", 2),
        List{},
        List{1, qint64(1), 1.0, QStringLiteral("1")},
        Map{{QStringLiteral("z"), 1}, {QStringLiteral("a"), Map{{2, List{nullptr}}}}, {qint64(7), QByteArray("k")}},
    };
    for (const auto& value : values) {
        const QByteArray bytes = ChannelCodec::encode(value);
        EXPECT_EQ(ChannelCodec::decode(bytes), value) << bytes.toHex().toStdString();
    }
    // The widths stay apart.
    EXPECT_NE(ChannelCodec::decode(ChannelCodec::encode(5)), ChannelValue(qint64(5)));
    EXPECT_EQ(ChannelCodec::decode(ChannelCodec::encode(qint64(5))).toInt(), 5);
}

TEST(ChannelCodec, WireFormIsFixed) {
    struct Row {
        ChannelValue value;
        const char* bytes;
    };
    const std::vector<Row> rows = {
        {{}, "00"},
        {true, "01"},
        {-2, "03feffffff"},
        {qint64(1) << 40, "040000000000010000"},
        {1.0, "05000000000000f03f"},
        {QStringLiteral("é"), "0602c3a9"},
        {QByteArray(200, 'x'), nullptr},
        {ChannelValue::Map{{QStringLiteral("a"), 1}}, "0901060161" "0301000000"},
    };
    for (const auto& row : rows) {
        if (row.bytes) EXPECT_EQ(ChannelCodec::encode(row.value).toHex(), QByteArray(row.bytes));
    }
    // Sizes are LEB128: 200 = c8 01.
    EXPECT_EQ(ChannelCodec::encode(QByteArray(200, 'x')).left(3).toHex(), QByteArray("07c801"));
    EXPECT_EQ(ChannelCodec::encodeMethodCall({QStringLiteral("max"), nullptr}).toHex(), QByteArray("080206036d617800"));
    EXPECT_EQ(ChannelCodec::encodeSuccess(true).toHex(), QByteArray("0001"));
    EXPECT_EQ(ChannelCodec::encodeError(QStringLiteral("x"), QString()).toHex(), QByteArray("010601780000"));
}

TEST(ChannelCodec, RefusesMalformedInputBeforeAllocating) {
    struct Row {
        const char* name;
        QByteArray bytes;
        const char* says;
    };
    QByteArray deep;
    for (int i = 0; i <= ChannelCodec::kMaxDepth; ++i) deep += hex("0801");
    deep += hex("00");
    const std::vector<Row> rows = {
        {"empty", {}, "cut off"},
        {"unknown tag", hex("0a"), "unknown value tag 10"},
        {"cut-off int32", hex("030102"), "cut off"},
        {"cut-off string", hex("060561"), "cut off"},
        {"ill-formed UTF-8", hex("0602c328"), "UTF-8"},
        {"encoded surrogate", hex("0603eda080"), "UTF-8"},
        {"trailing bytes", hex("0000"), "bytes left"},
        {"huge list count", hex("08ffffffff0f"), "count larger"},
        {"huge map count", hex("0903" "0000" "0000"), "count larger"},
        {"size past 32 bits", hex("07ffffffff1f"), "out of range"},
        {"six-byte size", hex("0780808080800100"), "longer than 5"},
        {"padded size", hex("07800000"), "needless"},
        {"too deep", deep, "nested too deeply"},
    };
    for (const auto& row : rows) {
        try {
            ChannelCodec::decode(row.bytes);
            ADD_FAILURE() << row.name << " was accepted";
        } catch (const ChannelCodecError& e) {
            EXPECT_NE(std::string(e.what()).find(row.says), std::string::npos) << row.name << ": " << e.what();
        }
    }
    // One level less is fine.
    EXPECT_NO_THROW(ChannelCodec::decode(deep.mid(2)));
}

TEST(ChannelCodec, RepliesAndCalls) {
    EXPECT_EQ(ChannelCodec::decodeReply({}), MethodResult(MethodNotImplemented{}));
    EXPECT_EQ(ChannelCodec::decodeReply(ChannelCodec::encodeSuccess(QStringLiteral("ok"))),
              MethodResult(MethodSuccess{QStringLiteral("ok")}));
    const MethodResult error = MethodError{QStringLiteral("busy"), QStringLiteral("try later"), 3};
    EXPECT_EQ(ChannelCodec::decodeReply(ChannelCodec::encodeReply(error)), error);
    EXPECT_EQ(ChannelCodec::encodeReply(MethodNoHandler{}), QByteArray());

    const MethodCall call{QStringLiteral("setBounds"), ChannelValue::Map{{QStringLiteral("x"), 1.5}}};
    EXPECT_EQ(ChannelCodec::decodeMethodCall(ChannelCodec::encodeMethodCall(call)), call);

    for (const QByteArray& bad : {hex("02"), hex("0103"), hex("01" "0301000000" "00" "00"), hex("0000" "00")})
        EXPECT_THROW(ChannelCodec::decodeReply(bad), ChannelCodecError) << bad.toHex().toStdString();
    for (const QByteArray& bad : {hex("00"), hex("0801" "0603616263"), hex("0802" "00" "00")})
        EXPECT_THROW(ChannelCodec::decodeMethodCall(bad), ChannelCodecError) << bad.toHex().toStdString();
}

}  // namespace
