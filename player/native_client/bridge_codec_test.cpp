// The bridge encoding: pinned bytes of the wire examples, decoding failures,
// and every record and union variant through both sides' codecs.
#include "player/native_client/bridge_client.h"
#include "player/native_client/generated/bridge_samples.h"

#include "player/corelib/tavro_player_p2p/generated/bridge_samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace tavro {
namespace {

// Writes into memory from the heap allocator, so these tests need no opened library.
QByteArray encode(const std::function<void(BridgeWriter&)>& write) {
    BridgeWriter w(BridgeAllocator::heap());
    write(w);
    return w.bytes();
}

QByteArray hex(const char* spaced) { return QByteArray::fromHex(QByteArray(spaced).replace(' ', "")); }

template <typename T>
QByteArray encodeValue(const T& value) {
    return encode([&](BridgeWriter& w) { BridgeCodec<T>::write(w, value); });
}

// Checks that the codec consumed every byte, so a value followed by leftovers fails. The check is
// not fatal and the value is still returned. The reader gets no call context.
template <typename T>
T decodeValue(const QByteArray& bytes) {
    BridgeReader r(reinterpret_cast<const quint8*>(bytes.constData()), bytes.size());
    T value = BridgeCodec<T>::read(r);
    EXPECT_TRUE(r.atEnd());
    return value;
}

// Builds the expected form of a text: a four-byte count of UTF-8 bytes, then the bytes without a
// terminator, so "u" gives 01 00 00 00 75. The count is copied in host byte order, which matches
// the wire on a little-endian machine.
QByteArray text(const char* s) {
    QByteArray out;
    const quint32 n = quint32(qstrlen(s));
    out.append(reinterpret_cast<const char*>(&n), 4);
    out.append(s);
    return out;
}

// The encoding is held as a function, so it runs in the loop below, where a mismatch is reported
// under the case's name.
struct GoldenCase {
    const char* name;
    std::function<QByteArray()> encoded;
    QByteArray expected;
};

// Pins exact bytes, so a change of format fails here even if encoder and decoder change together,
// which a round trip would not notice.
TEST(BridgeWire, EncodesThePinnedExamples) {
    using RC = BridgeRemoteControlRequest;
    using PS = BridgePeerSyncRequest;
    BridgeGraphQLRequest plainQuery{QStringLiteral("q")};
    // A present optional replaces a single 00 with 01 and its value: "{}" becomes 01 02 00 00 00
    // 7B 7D, where the request above has one 00.
    BridgeGraphQLRequest withVariables{QStringLiteral("q"), QStringLiteral("{}")};
    // Of the four texts, the last alone is optional on the wire, so 01 stands before its count of
    // 5.
    BridgePairingRequest pairing{QStringLiteral("CODE"), QStringLiteral("Den"), QStringLiteral("desktop"),
                                 QStringLiteral("macos")};
    BridgeHlsRequest wholeFile{QStringLiteral("s"), QStringLiteral("p")};
    // The offset is a 64-bit optional: 01, then 64 (100 in hex) and seven zero bytes. For the
    // whole file the same field is a single 00.
    BridgeHlsRequest fromByte100{QStringLiteral("s"), QStringLiteral("p"), quint64(100)};
    BridgeWireIndexPage oneFile;
    // Counts nest: the list has count 1, and its entry has its own count 3 before 61 62 63.
    oneFile.files = {QByteArray("abc")};
    // Numbers and counts are little-endian, so 445, which is 01BD in hex, appears as BD 01. Fields
    // follow each other without names or padding, so their order is part of the format. A union
    // starts with a four-byte tag, and a variant without fields is nothing but that tag, as in
    // "play".
    const std::vector<GoldenCase> cases = {
        {"empty text", [] { return encodeValue(QString()); }, hex("00 00 00 00")},
        {"text ab", [] { return encodeValue(QStringLiteral("ab")); }, hex("02 00 00 00 61 62")},
        {"absent optional", [] { return encodeValue(std::optional<QString>()); }, hex("00")},
        {"present optional ab", [] { return encodeValue(std::optional<QString>(QStringLiteral("ab"))); },
         hex("01 02 00 00 00 61 62")},
        {"empty list", [] { return encodeValue(QList<QString>()); }, hex("00 00 00 00")},
        {"i32 -1", [] { return encodeValue(qint32(-1)); }, hex("FF FF FF FF")},
        {"u16 445", [] { return encodeValue(quint16(445)); }, hex("BD 01")},
        {"graphql request without variables", [&] { return encodeValue(plainQuery); },
         hex("01 00 00 00 71 00 00 00 00")},
        {"graphql request with variables {}", [&] { return encodeValue(withVariables); },
         hex("01 00 00 00 71 01 02 00 00 00 7B 7D 00 00 00")},
        {"pairing request", [&] { return encodeValue(pairing); },
         text("CODE") + text("Den") + text("desktop") + hex("01 05 00 00 00 6D 61 63 6F 73")},
        {"hls request for a whole file", [&] { return encodeValue(wholeFile); }, text("s") + text("p") + hex("00 00 00")},
        {"hls request from byte 100", [&] { return encodeValue(fromByte100); },
         text("s") + text("p") + hex("01 64 00 00 00 00 00 00 00 00 00")},
        {"pairing response without direct urls", [] { return encodeValue(BridgePairingResponse{true}); },
         hex("01 00 00 00 00 00 00 00 00")},
        {"hello", [] { return encodeValue(RC{RC::Hello{QStringLiteral("Tavro Player"), 1}}); },
         hex("00 00 00 00") + text("Tavro Player") + hex("01 00 00 00")},
        {"get state", [] { return encodeValue(RC{RC::GetState{}}); }, hex("01 00 00 00")},
        {"play", [] { return encodeValue(RC{RC::Play{}}); }, hex("02 00 00 00")},
        {"stop", [] { return encodeValue(RC{RC::Stop{}}); }, hex("04 00 00 00")},
        {"subtitles off", [] { return encodeValue(RC{RC::SelectSubtitleTrack{}}); }, hex("09 00 00 00 00")},
        {"empty sync", [] { return encodeValue(PS{PS::Sync{QStringLiteral("p")}}); },
         hex("01 00 00 00") + text("p") + hex("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00")},
        {"pair without backup keys",
         [] {
             // The fourth text is optional and present, hence the 01 before it. The fields left
             // unset add the two closing 00 bytes.
             return encodeValue(PS{PS::Pair{QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("linux"),
                                            QStringLiteral("{}")}});
         },
         hex("00 00 00 00") + text("c") + text("d") + text("linux") + hex("01") + text("{}") + hex("00 00")},
        {"peer sync not authorized", [] { return encodeValue(BridgePeerSyncResponse{BridgePeerSyncResponse::NotAuthorized{}}); },
         hex("03 00 00 00")},
        {"peer files revoked", [] { return encodeValue(BridgePeerFilesResponse{BridgePeerFilesResponse::Revoked{}}); },
         hex("04 00 00 00")},
        {"index page with one file", [&] { return encodeValue(oneFile); },
         hex("00 00 00 00 01 00 00 00 03 00 00 00 61 62 63 00 00 00 00 00 00 00 00 00 00 00 00")},
        {"grant without headers",
         [] {
             return encodeValue(BridgePeerFileGrantAnswer{BridgePeerFileGrantAnswer::Granted{{QStringLiteral("u")}}});
         },
         hex("00 00 00 00") + text("u") + hex("00 00 00 00")},
        {"grant not shared", [] { return encodeValue(BridgePeerFileGrantAnswer{BridgePeerFileGrantAnswer::NotShared{}}); },
         hex("01 00 00 00")},
        {"grant failed", [] { return encodeValue(BridgePeerFileGrantAnswer{BridgePeerFileGrantAnswer::Failed{}}); },
         hex("02 00 00 00")},
        {"credentials without domain",
         [] { return encodeValue(BridgeSmbCredentials{QStringLiteral("u"), QStringLiteral("p")}); },
         text("u") + text("p") + hex("00")},
        {"target on port 445",
         [] { return encodeValue(BridgeSmbTarget{QStringLiteral("h"), 445, QStringLiteral("s")}); },
         text("h") + hex("BD 01") + text("s")},
    };
    // Compares hex text, so a failure prints readable bytes, and a mismatch does not stop the
    // remaining cases.
    for (const GoldenCase& c : cases) {
        EXPECT_EQ(c.encoded().toHex(' '), c.expected.toHex(' ')) << c.name;
    }
}

TEST(BridgeWire, GrowsTheLibraryBufferAsSpecified) {
    BridgeWriter number(BridgeAllocator::heap());
    EXPECT_EQ(number.capacity(), 8);
    number.putI64(1);
    // The eight bytes would just fit the starting capacity of 8, yet the pinned result is 16: a
    // number that would fill the buffer to the brim already doubles it.
    EXPECT_EQ(number.capacity(), 16);

    BridgeWriter longText(BridgeAllocator::heap());
    const QString hundred(100, QLatin1Char('x'));
    longText.putCount(hundred.size());
    EXPECT_EQ(longText.capacity(), 8);
    const QByteArray utf8 = hundred.toUtf8();
    // The count took 4 bytes, so this makes 5 of 8.
    longText.putU8(0);  // one more byte fits without growing
    EXPECT_EQ(longText.capacity(), 8);

    BridgeWriter text(BridgeAllocator::heap());
    text.putText(hundred);
    // 4 bytes of count and 100 of text. The buffer grows straight to the size needed; repeated
    // doubling from 8 would have ended at 128.
    EXPECT_EQ(text.capacity(), 104);
    EXPECT_EQ(text.length(), 104);
}

TEST(BridgeWire, HandsTheBufferOverOnce) {
    BridgeWriter w(BridgeAllocator::heap());
    w.putI32(7);
    BridgeWriter::Buffer buffer = w.handOver();
    EXPECT_EQ(buffer.length, 4);
    // A second handover must fail, or two owners would hold the same memory.
    EXPECT_THROW(w.handOver(), BridgeStateError);
    // The buffer no longer belongs to the writer, so the test frees it.
    std::free(buffer.ptr);
}

TEST(BridgeWire, DecodesValuesAndRejectsMalformedFrames) {
    // A byte other than 0 and 1 still reads as true. The next check makes sure that all bits set
    // is read as the largest unsigned value, not as -1.
    EXPECT_TRUE(decodeValue<bool>(hex("02")));
    EXPECT_EQ(decodeValue<quint32>(hex("FF FF FF FF")), 4294967295u);

    struct BadFrame {
        const char* name;
        QByteArray bytes;
        std::function<void(BridgeReader&)> read;
    };
    // Each frame breaks one rule. Counts are signed, so four FF bytes mean -1. 10 00 00 00
    // announces 16 bytes where one follows, and FF FF FF 7F announces 2147483647 entries where
    // none follow. In C3 28 the first byte opens a two-byte UTF-8 sequence that the second does
    // not continue. The union's tag 0D is 13, and it comes after eight bytes of earlier fields.
    const std::vector<BadFrame> cases = {
        {"read past the end", hex("01 00"), [](BridgeReader& r) { r.getI32(); }},
        {"negative count", hex("FF FF FF FF"), [](BridgeReader& r) { r.getText(); }},
        {"count beyond the frame", hex("10 00 00 00 61"), [](BridgeReader& r) { r.getBytes(); }},
        {"list count beyond the frame", hex("FF FF FF 7F"),
         [](BridgeReader& r) { BridgeCodec<QList<QString>>::read(r); }},
        {"invalid UTF-8", hex("02 00 00 00 C3 28"), [](BridgeReader& r) { r.getText(); }},
        {"enum index out of range", hex("07 00 00 00"), [](BridgeReader& r) { BridgeCodec<BridgePlaybackState>::read(r); }},
        {"union tag 13", hex("00 00 00 00 00 00 00 00 0D 00 00 00"),
         [](BridgeReader& r) { BridgeCodec<BridgeInboundControlRequest>::read(r); }},
    };
    for (const BadFrame& c : cases) {
        // Every case gets a fresh reader, since a failed read may leave the position anywhere.
        BridgeReader r(reinterpret_cast<const quint8*>(c.bytes.constData()), c.bytes.size());
        EXPECT_THROW(c.read(r), BridgeDecodeError) << c.name;
    }
}

TEST(BridgeWire, DecodesFramesByAction) {
    // Decoding to void reads nothing past the action byte on success, so a null context is enough
    // here.
    auto decode = [](const QByteArray& frame, BridgeErrorKind errors) {
        bridgeDecodeFrame<void>(reinterpret_cast<const quint8*>(frame.constData()), frame.size(), errors, nullptr);
    };
    EXPECT_NO_THROW(decode(hex("00"), BridgeErrorKind::none));
    // Uses try and catch because the content of the exception is checked too. FAIL() ends the test
    // if nothing was thrown, and an exception of another type escapes and fails it as well.
    try {
        decode(hex("03") + text("boom"), BridgeErrorKind::text);
        FAIL();
    } catch (const BridgePanicError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("boom"));
    }
    try {
        // No action has the number 4, so the message must name it.
        decode(hex("04"), BridgeErrorKind::none);
        FAIL();
    } catch (const BridgeGenericError& e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("4")));
    }
    try {
        decode(hex("01"), BridgeErrorKind::none);
        FAIL();
    } catch (const BridgeGenericError& e) {
        // Without an error type the payload cannot be decoded, so the exception carries the raw
        // frame, action byte included.
        EXPECT_EQ(e.frame(), hex("01"));
        EXPECT_TRUE(e.message().endsWith(QLatin1String("[1]")));
    }
    try {
        decode(hex("01") + text("no route"), BridgeErrorKind::text);
        FAIL();
    } catch (const BridgeTextError& e) {
        EXPECT_STREQ(e.what(), "BridgeTextError(no route)");
    }
    try {
        // Action 01, then the kind as a four-byte index, 3 for notFound, then the message.
        decode(hex("01 03 00 00 00") + text("gone"), BridgeErrorKind::smb);
        FAIL();
    } catch (const BridgeSmbError& e) {
        EXPECT_EQ(e.kind(), BridgeSmbErrorKind::notFound);
    }
    // The end of a stream is signalled whatever error type is expected. BridgeStream::next() turns
    // this exception into nullopt.
    EXPECT_THROW(decode(hex("02"), BridgeErrorKind::none), BridgeEndOfStream);
}

TEST(BridgeRecords, TextFormsNameVariantsAndHideSecrets) {
    using R = BridgePeerSyncResponse;
    EXPECT_EQ(toString(R{R::PairRejected{QStringLiteral("Invalid pairing code")}}),
              QStringLiteral("BridgePeerSyncResponse.pairRejected(reason: Invalid pairing code)"));
    EXPECT_EQ(toString(R{R::NotAuthorized{}}), QStringLiteral("BridgePeerSyncResponse.notAuthorized()"));
    EXPECT_EQ(toString(BridgePlaybackState::paused), QStringLiteral("BridgePlaybackState.paused"));

    const QString paired = toString(R{R::Paired{QStringLiteral("group-secret-value")}});
    EXPECT_FALSE(paired.contains(QLatin1String("group-secret-value"))) << paired.toStdString();
    // The field's name must stay visible with its value replaced, so leaving the field out would
    // fail too.
    EXPECT_TRUE(paired.contains(QLatin1String("groupSecretBase64: [REDACTED]")));
    const QString credentials = toString(BridgeSmbCredentials{QStringLiteral("me"), QStringLiteral("hunter2")});
    EXPECT_FALSE(credentials.contains(QLatin1String("hunter2")));
    // Looks for the first part alone, so a form that shows a shortened key fails as well.
    EXPECT_FALSE(toString(PairingKeys{QStringLiteral("ABCD-1234")}).contains(QLatin1String("ABCD")));
    EXPECT_FALSE(toString(BridgePairingResponse{true, QStringLiteral("media-tok")}).contains(QLatin1String("media-tok")));
}

TEST(BridgeRecords, CompareAndHashByValue) {
    const BridgeSmbEntry a{QStringLiteral("/a"), QStringLiteral("a"), false, 3, 4, false};
    const BridgeSmbEntry b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // Differs from a in a single flag, so an equality that skipped this field would be caught.
    EXPECT_NE(a, (BridgeSmbEntry{QStringLiteral("/a"), QStringLiteral("a"), true, 3, 4, false}));

    const BridgeMatch nan{1, std::nan("")};
    // NaN is not equal to itself, so a record holding one is not either. Equality by address or by
    // raw bytes would fail this.
    EXPECT_FALSE(nan == nan);

    using S = BridgePeerSyncRequest;
    QList<BridgeWireWatchRecord> records{{QStringLiteral("k"), true, 10, std::nullopt, 5}};
    const S first{S::Sync{QStringLiteral("proof"), std::nullopt, {}, 0, records, {}}};
    QList<BridgeWireWatchRecord> copy = records;
    // A copied QList shares its storage with the original. Detaching gives it elements of its own,
    // so equality and hash have to come from the contents.
    copy.detach();
    const S second{S::Sync{QStringLiteral("proof"), std::nullopt, {}, 0, copy, {}}};
    EXPECT_EQ(first, second);
    EXPECT_EQ(qHash(first), qHash(second));
    // Different values may share a hash in general; this pins that these two variants do not.
    EXPECT_NE(qHash(first), qHash(S{S::Pair{}}));
}

// Every record, union variant and enum value, with optionals present and
// absent: App and the library write the same bytes, and each side reads the
// other's bytes back to the same value.
TEST(BridgeRecords, RoundTripThroughBothSides) {
    namespace app = bridge_samples;
    namespace lib = tavro_p2p::bridge::samples;
    // Index i must mean the same case on both sides, so the loop cannot go on with unequal counts,
    // and the assertion ends the test.
    ASSERT_EQ(app::caseCount, lib::case_count);
    // Keeps the test from passing on an empty or badly shrunken set of samples.
    ASSERT_GT(app::caseCount, 60);
    for (int i = 0; i < app::caseCount; ++i) {
        // Adds the case's label to each failure below, which would otherwise show no more than the
        // bytes.
        SCOPED_TRACE(app::caseLabel(i));
        BridgeWriter w(BridgeAllocator::heap());
        app::encodeCase(i, w);
        const QByteArray fromApp = w.bytes();
        const std::vector<std::uint8_t> fromLib = lib::encode_case(i);
        const QByteArray libBytes(reinterpret_cast<const char*>(fromLib.data()), qsizetype(fromLib.size()));
        EXPECT_EQ(fromApp.toHex(' '), libBytes.toHex(' '));
        // Each side reads what the other wrote. This runs even if the bytes differed above, so the
        // output shows which reader fails.
        EXPECT_TRUE(app::decodeCaseEquals(i, libBytes));
        EXPECT_TRUE(lib::decode_case_equals(i, reinterpret_cast<const std::uint8_t*>(fromApp.constData()),
                                            std::size_t(fromApp.size())));
    }
}

}  // namespace
}  // namespace tavro
