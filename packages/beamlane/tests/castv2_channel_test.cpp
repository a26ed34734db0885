/*
 * Checks the CASTV2 framing on plain bytes and then the channel built on it over loopback sockets.
 * The framing tests feed chunks to a parser that keeps unfinished bytes and its failed state
 * between calls, so the order of the chunks matters. In the channel tests TlsPeer shares the
 * test's thread and event loop with the channel, so they wait by spinning the loop: a blocking
 * wait would stop both ends. Signals are gathered into locals and compared after the awaited
 * condition holds.
 */
#include "packages/beamlane/src/core/cast_device.h"
#include "packages/beamlane/src/protocols/chromecast/cast_v2_channel.h"

#include "player/foundation/async/fake_clock.h"
#include "tests/fakes/hostile_receiver.h"
#include "tests/support/missing_tool.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace beamlane;
using tavro::test::runTask;
using tavro::test::spinUntil;

namespace {

// Fills in the envelope as a receiver would, from receiver-0 to sender-0, so tests vary the
// namespace and payload alone. The channel's own messages carry the opposite direction.
CastMessage record(const std::string& ns, const std::string& payload) {
    CastMessage m;
    m.set_protocol_version(CastMessage::CASTV2_1_0);
    m.set_source_id("receiver-0");
    m.set_destination_id("sender-0");
    m.set_namespace_(ns);
    m.set_payload_type(CastMessage::STRING);
    m.set_payload_utf8(payload);
    return m;
}

QStringList payloads(const QList<CastMessage>& messages) {
    QStringList out;
    for (const CastMessage& m : messages) out << QString::fromStdString(m.payload_utf8());
    return out;
}

// Pads the payload until the record encodes to exactly `bytes`.
void padTo(CastMessage& m, std::size_t bytes) {
    // Growing one byte at a time and encoding again avoids working out the field overhead. The
    // payload's length is a varint, so the size jumps by two when the payload passes 127 or 16383
    // bytes, and a target inside such a jump would be overshot. The sizes used here, 65536 and
    // 65537, lie well past both jumps. Callers still check the resulting size.
    m.set_payload_utf8("");
    while (m.SerializePartialAsString().size() < bytes) m.mutable_payload_utf8()->append(1, 'x');
}

// A frame whose body is `bodyBytes` long.
QByteArray frameOfSize(std::uint32_t bodyBytes) {
    CastMessage m;
    // The message has nothing but a payload, so it has to be encoded with the Partial call, which
    // does not insist on required fields. The four prefix bytes come on top: a body of 65536 makes
    // a frame of 65540.
    padTo(m, bodyBytes);
    const std::string bytes = m.SerializePartialAsString();
    EXPECT_EQ(bytes.size(), bodyBytes);
    return castv2::writeLength(bodyBytes) + QByteArray(bytes.data(), qsizetype(bytes.size()));
}

}  // namespace

TEST(CastFramingTest, LengthPrefixIsBigEndianAndRecordsRoundTrip) {
    // 300 is 1 * 256 + 44, hence 01 2c in the last two bytes. The next value has its top bit set,
    // which shows that the length is handled as unsigned.
    EXPECT_EQ(castv2::writeLength(300), QByteArray::fromHex("0000012c"));
    EXPECT_EQ(castv2::writeLength(0xfffffffe), QByteArray::fromHex("fffffffe"));
    const QByteArray framed = castv2::frameMessage(record("urn:x-cast:com.google.cast.tp.heartbeat", R"({"type":"PING"})"));
    castv2::MessageParser parser;
    const QList<CastMessage> back = parser.parseMessages(framed).messages;
    // An assertion rather than an expectation, because the lines below index into the list.
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0].namespace_(), "urn:x-cast:com.google.cast.tp.heartbeat");
    EXPECT_EQ(back[0].source_id(), "receiver-0");
    EXPECT_EQ(back[0].payload_utf8(), R"({"type":"PING"})");
}

TEST(CastFramingTest, RecordsAreCutOutWhateverTheChunks) {
    const QByteArray a = castv2::frameMessage(record("ns", "a"));
    const QByteArray b = castv2::frameMessage(record("ns", "b"));
    const QByteArray c = castv2::frameMessage(record("ns", "c"));

    // One parser serves the whole test, so each step also proves that the previous one left no
    // stray bytes behind. The cuts in the first frame fall at bytes 4, 7 and 9, and nothing comes
    // out until the last piece completes the body.
    castv2::MessageParser parser;
    // The prefix in one chunk, the body over three more.
    EXPECT_TRUE(parser.parseMessages(a.left(4)).messages.isEmpty());
    EXPECT_TRUE(parser.parseMessages(a.mid(4, 3)).messages.isEmpty());
    EXPECT_TRUE(parser.parseMessages(a.mid(7, 2)).messages.isEmpty());
    EXPECT_EQ(payloads(parser.parseMessages(a.mid(9)).messages), QStringList{"a"});
    // Two whole records and two bytes of a third.
    EXPECT_EQ(payloads(parser.parseMessages(a + b + c.left(2)).messages), QStringList({"a", "b"}));
    // The earlier chunk ended two bytes into the length prefix of c, so the parser has to keep a
    // partial prefix as well as a partial body.
    EXPECT_EQ(payloads(parser.parseMessages(c.mid(2)).messages), QStringList{"c"});

    // An empty record is published with every field at its default; a body
    // that does not decode is skipped and the next frame still read.
    const QByteArray garbage = castv2::writeLength(3) + QByteArray::fromHex("ffffff");
    // Three frames go in and two messages come out. In ffffff each byte has the varint
    // continuation bit set, so the field tag never ends and decoding fails. The frame length is
    // still valid, which lets the parser step over those three bytes and find the next prefix.
    const QList<CastMessage> mixed = parser.parseMessages(castv2::writeLength(0) + garbage + b).messages;
    ASSERT_EQ(mixed.size(), 2);
    EXPECT_EQ(mixed[0].namespace_(), "");
    EXPECT_EQ(mixed[0].payload_utf8(), "");
    EXPECT_EQ(mixed[0].protocol_version(), CastMessage::CASTV2_1_0);
    EXPECT_EQ(mixed[1].payload_utf8(), "b");
}

TEST(CastFramingTest, AnnouncedLengthsOverTheCapEndTheStream) {
    castv2::MessageParser atCap;
    // The cap is inclusive and counts the body without its prefix: 65536 passes and 65537, the
    // first case below, does not.
    EXPECT_EQ(atCap.parseMessages(frameOfSize(65536)).messages.size(), 1);

    struct Case {
        QByteArray prefix;
        const char* error;
    };
    // One length just over the cap and one with the top bit set. 0x80000000 is 2147483648
    // unsigned; read as a signed 32-bit number it would be negative and slip under a plain
    // comparison with the cap.
    const Case cases[] = {
        {castv2::writeLength(65537), "Cast frame announces 65537 bytes; CASTV2 allows at most 65536"},
        {QByteArray::fromHex("80000000"), "Cast frame announces 2147483648 bytes; CASTV2 allows at most 65536"},
    };
    for (const Case& c : cases) {
        castv2::MessageParser parser;
        // What came before the bad frame is still given; nothing after it.
        const castv2::ParsedChunk parsed = parser.parseMessages(castv2::frameMessage(record("ns", "before")) +
                                                                c.prefix + castv2::frameMessage(record("ns", "after")));
        EXPECT_EQ(payloads(parsed.messages), QStringList{"before"});
        EXPECT_EQ(parsed.error, QString::fromLatin1(c.error));
        EXPECT_TRUE(parser.failed());
        // Failure is final for a parser. Even a well-formed frame then yields no message, and the
        // error is not reported a second time, so a caller sees it once.
        const castv2::ParsedChunk later = parser.parseMessages(castv2::frameMessage(record("ns", "later")));
        EXPECT_TRUE(later.messages.isEmpty());
        EXPECT_FALSE(later.error);
    }

    // The sending side keeps the same cap. This record has its other fields set too, and padTo
    // counts them, so the payload itself is shorter than 65537 bytes.
    CastMessage big = record("ns", "");
    padTo(big, 65537);
    ASSERT_EQ(big.SerializePartialAsString().size(), 65537u);
    try {
        castv2::frameMessage(big);
        // Reached when nothing was thrown; without it a frameMessage that accepts the size would
        // let the test pass.
        ADD_FAILURE() << "framed 65537 bytes";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Cast message is 65537 bytes; CASTV2 allows at most 65536");
    }
}

namespace {

// A TLS peer on 127.0.0.1 with a throwaway self-signed certificate.
class TlsPeer {
public:
    // Returns false when no certificate could be made or listening failed, and the callers turn
    // that into a skip. Port 0 lets the system choose a free port, so callers read serverPort()
    // afterwards.
    bool start() {
        const std::optional<QSslConfiguration> config = tavro::test::selfSignedServerConfiguration(dir);
        if (!config) return false;
        server.setSslConfiguration(*config);
        // The handlers capture this, so the peer has to stay where it was built. Incoming bytes go
        // through the same parser the channel tests rely on, and the decoded messages pile up in
        // received.
        QObject::connect(&server, &QSslServer::pendingConnectionAvailable, [this] {
            socket = qobject_cast<QSslSocket*>(server.nextPendingConnection());
            QObject::connect(socket, &QSslSocket::readyRead, [this] { received += parser.parseMessages(socket->readAll()).messages; });
        });
        return server.listen(QHostAddress::LocalHost, 0);
    }

    QTemporaryDir dir;
    QSslServer server;
    // Null until a connection has been taken from the server, which owns the socket. A later
    // connection would replace the pointer.
    QSslSocket* socket = nullptr;
    castv2::MessageParser parser;
    QList<CastMessage> received;
};

}  // namespace

TEST(CastV2ChannelTest, TalksToASelfSignedReceiverAndEndsWithIt) {
    TlsPeer peer;
    if (!peer.start()) TAVRO_SKIP_MISSING_TOOL() << "openssl could not make a certificate";

    CastV2Channel channel;
    // Sending before connect throws to the caller at once; the message is not queued for later.
    EXPECT_THROW(channel.sendMessage("receiver-0", "ns", "{}"), CastStateError);
    runTask(channel.connect(QStringLiteral("127.0.0.1"), peer.server.serverPort()));
    // Only this socket ignores the certificate.
    EXPECT_EQ(QSslConfiguration::defaultConfiguration().peerVerifyMode(), QSslSocket::AutoVerifyPeer);

    QList<CastMessage> got;
    QStringList errors;
    int ended = 0;
    QObject::connect(&channel, &ChannelAdapter::messageReceived, [&](const CastMessage& m) { got << m; });
    QObject::connect(&channel, &ChannelAdapter::messageStreamError, [&](const QString& e) { errors << e; });
    QObject::connect(&channel, &ChannelAdapter::messageStreamEnded, [&] { ++ended; });

    channel.sendMessage("receiver-0", "urn:x-cast:com.google.cast.tp.connection", R"({"type":"CONNECT"})");
    channel.sendMessage("web-5", "urn:x-cast:com.google.cast.media", R"({"type":"GET_STATUS","requestId":1})");
    // Both messages travel through the event loop, so the peer has nothing to look at until the
    // loop has run.
    ASSERT_TRUE(spinUntil([&] { return peer.received.size() == 2; }));
    EXPECT_EQ(peer.received[0].source_id(), "sender-0");
    EXPECT_EQ(peer.received[0].destination_id(), "receiver-0");
    EXPECT_EQ(peer.received[0].payload_type(), CastMessage::STRING);
    EXPECT_EQ(peer.received[1].destination_id(), "web-5");
    EXPECT_EQ(peer.received[1].namespace_(), "urn:x-cast:com.google.cast.media");

    const QByteArray two = castv2::frameMessage(record("ns", "one")) + castv2::frameMessage(record("ns", "two"));
    // Six bytes are the four-byte prefix and two bytes of the first body. Waiting for the write
    // buffer to empty before writing the rest keeps the two pieces from being queued together.
    peer.socket->write(two.left(6));
    peer.socket->flush();
    ASSERT_TRUE(spinUntil([&] { return peer.socket->bytesToWrite() == 0; }));
    peer.socket->write(two.mid(6));
    ASSERT_TRUE(spinUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(payloads(got), QStringList({"one", "two"}));

    // A frame over the cap: an error, then the end; nothing after it.
    peer.socket->write(castv2::writeLength(70000) + castv2::frameMessage(record("ns", "three")));
    ASSERT_TRUE(spinUntil([&] { return ended == 1; }));
    EXPECT_EQ(errors, QStringList{"Cast frame announces 70000 bytes; CASTV2 allows at most 65536"});
    EXPECT_EQ(got.size(), 2);

    // The stream has already ended by itself, so close must not announce the end again: the
    // counter stays at 1.
    runTask(channel.close());
    EXPECT_EQ(ended, 1);
    EXPECT_THROW(channel.sendMessage("receiver-0", "ns", "{}"), CastStateError);
}

TEST(CastV2ChannelTest, TheReceiverLeavingEndsTheStreamAndARefusedConnectFails) {
    TlsPeer peer;
    if (!peer.start()) TAVRO_SKIP_MISSING_TOOL() << "openssl could not make a certificate";
    CastV2Channel channel;
    runTask(channel.connect(QStringLiteral("127.0.0.1"), peer.server.serverPort()));
    int ended = 0;
    QObject::connect(&channel, &ChannelAdapter::messageStreamEnded, [&] { ++ended; });
    // The connect task finishing on the channel's side does not mean that the server's handler has
    // run, so the socket may still be null here.
    ASSERT_TRUE(spinUntil([&] { return peer.socket != nullptr; }));
    peer.socket->disconnectFromHost();
    ASSERT_TRUE(spinUntil([&] { return ended == 1; }));
    runTask(channel.close());

    // The port has to be read before close, since a server that is not listening reports port 0.
    // Once closed, nothing listens there and the connect is refused.
    const quint16 port = peer.server.serverPort();
    peer.server.close();
    CastV2Channel refused;
    try {
        runTask(refused.connect(QStringLiteral("127.0.0.1"), port));
        ADD_FAILURE() << "connected";
    } catch (const ReceiverConnectionException& e) {
        EXPECT_EQ(e.reason(), ReceiverConnectionException::Reason::refused);
        EXPECT_TRUE(e.message().contains(QStringLiteral("refused"), Qt::CaseInsensitive)) << e.toString().toStdString();
    }
    EXPECT_FALSE(refused.isConnected());
}

// Connects that cannot succeed end with why, and leave no connection open
// behind them: a receiver that stays silent is given up on at the limit, one
// that answers with what is not TLS fails at once, and close while connecting
// cuts the connection then.
TEST(CastV2ChannelTest, AConnectThatCannotSucceedEndsWithItsReasonAndClosesItsConnection) {
    using Reason = ReceiverConnectionException::Reason;
    struct Case {
        const char* what;
        QByteArray answer;
        bool closeWhileConnecting;
        Reason reason;
    };
    // The last row has an empty answer like the first, so the branches below must look at
    // closeWhileConnecting before they look at the answer.
    const Case cases[] = {
        {"silent", {}, false, Reason::silent},
        {"not TLS", tavro::test::HostileReceiver::notTls(), false, Reason::garbled},
        {"closed while connecting", {}, true, Reason::lost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tavro::test::HostileReceiver peer;
        peer.answer = c.answer;
        ASSERT_TRUE(peer.start());
        tavro::FakeClock clock;
        // The connect limit runs on the fake clock. In the rows that never advance it, the failure
        // cannot come from the limit.
        CastV2Channel channel(nullptr, clock);
        auto probe = tavro::test::startTask(channel.connect(QStringLiteral("127.0.0.1"), peer.port()));
        ASSERT_TRUE(spinUntil([&] { return peer.accepted == 1; }));
        if (c.closeWhileConnecting) {
            runTask(channel.close());
        } else if (c.answer.isEmpty()) {
            // Stops one second short of the limit and turns the loop twenty times, so that a
            // timeout firing too early would show. The last second then has to end the connect.
            clock.advance(castv2::kConnectLimit - std::chrono::seconds(1));
            for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
            EXPECT_FALSE(probe->done);
            clock.advance(std::chrono::seconds(1));
        }
        ASSERT_TRUE(spinUntil([&] { return probe->done; }));
        try {
            // Throws the failure the task ended with; a plain return means that the connect
            // succeeded.
            probe->value();
            ADD_FAILURE() << "connected";
        } catch (const ReceiverConnectionException& e) {
            EXPECT_EQ(e.reason(), c.reason) << e.toString().toStdString();
        }
        EXPECT_FALSE(channel.isConnected());
        // The receiver sees its connection end.
        EXPECT_TRUE(spinUntil([&] { return peer.closed == 1; }));
    }
}

// A receiver that announces a frame over the cap as soon as the handshake is
// done: whoever listens once connect has returned hears the error and the end,
// even when those bytes came with the handshake.
TEST(CastV2ChannelTest, AFrameOverTheCapRightAfterTheHandshakeReachesTheListener) {
    tavro::test::HostileReceiver peer;
    peer.answer = tavro::test::HostileReceiver::oversizedFrame();
    if (!peer.start(QHostAddress::LocalHost, true)) TAVRO_SKIP_MISSING_TOOL() << "openssl could not make a certificate";
    CastV2Channel channel;
    runTask(channel.connect(QStringLiteral("127.0.0.1"), peer.port()));
    QStringList errors;
    int ended = 0;
    // No event loop turn lies between the end of runTask and these two connects. A channel that
    // signalled the error before connect returned would have nobody listening, and the wait below
    // would run out.
    QObject::connect(&channel, &ChannelAdapter::messageStreamError, [&](const QString& e) { errors << e; });
    QObject::connect(&channel, &ChannelAdapter::messageStreamEnded, [&] { ++ended; });
    ASSERT_TRUE(spinUntil([&] { return ended == 1; }));
    EXPECT_EQ(errors, QStringList{"Cast frame announces 70000 bytes; CASTV2 allows at most 65536"});
    runTask(channel.close());
}
