// The media proxy under receivers and hosts that misbehave: readers that
// stop reading, receivers that leave, stops while answers wait, and hosts
// that would crowd the receiver out; what the proxy holds meanwhile stays
// bounded and is given back.
#include "packages/beamlane/src/core/hls_parser.h"
#include "packages/beamlane/src/core/media_proxy.h"
#include "packages/beamlane/src/core/media_proxy_routes.h"
#include "packages/beamlane/src/core/media_transformer.h"
#include "packages/beamlane/src/core/ts_alt_audio_remuxer.h"
#include "packages/beamlane/src/core/ts_dvb_stripper.h"

#include "packages/beamlane/tests/media_proxy_test_support.h"
#include "packages/beamlane/tests/proxy_receiver.h"
#include "packages/beamlane/tests/ts_packets.h"

#include "player/foundation/http/http_date.h"
#include "player/foundation/http/http_file_response.h"
#include "player/foundation/http/http_socket_stream.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/raw_http_client.h"
#include "tests/support/relayed_range_cases.h"
#include "tests/support/run_task.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace beamlane;
using namespace beamlane::test;
using tavro::test::FakeHttpServer;
using tavro::test::FakeResponse;
using tavro::test::runTask;

// Receivers that ask for a segment of an alternate-audio source and read
// nothing: the segment goes out as its video comes in, so each holds its
// upstream video back once the buffers on the way are full, and what the
// proxy holds for each stays within its queue and a piece (each held the
// whole muxed segment, and its video and audio while it muxed them). So many
// are answered at once, evenly among their addresses; the receiver's
// segment is served meanwhile, muxed as a whole one is, and all is given
// back once they go.
TEST_F(MediaProxyTest, SegmentReadersThatStopReadingHoldTheirVideoBack) {
    const QByteArray audio = pat({{1, 0x50}}) + pmt(0x50, 0x51, {{0x0F, 0x51}}) + pesStart(0x51, 90000) +
                             pesStart(0x51, 90000 * 3);
    // A segment larger than every buffer on the way: a PES start, then
    // payload playing at its time.
    QByteArray large = pat({{1, 0x40}}) + pmt(0x40, 0x41, {{0x1B, 0x41}}) + pesStart(0x41, 90000);
    const QByteArray packet = payload(0x41);
    while (large.size() < 48 * 1024 * 1024) large += packet;
    const QByteArray small = pat({{1, 0x40}}) + pmt(0x40, 0x41, {{0x1B, 0x41}}) + pesStart(0x41, 90000 * 5);
    auto written = std::make_shared<qint64>(0);
    auto sending = std::make_shared<int>(0);
    upstream.onRaw("GET", "/alt/v0.ts", [written, sending, large](tavro::HttpResponderPtr r) -> QCoro::Task<void> {
        ++*sending;
        r->setQueueLimit(64 * 1024);
        r->writeHead(200, {{"Content-Type", "video/mp2t"}}, large.size());
        for (qsizetype at = 0; at < large.size(); at += 64 * 1024) {
            const QByteArray piece = large.mid(at, 64 * 1024);
            if (!co_await r->write(piece)) break;
            *written += piece.size();
        }
        r->end();
        --*sending;
    });
    upstream.on("GET", "/alt/v1.ts", FakeResponse::text(small));
    upstream.on("GET", "/alt/a0.ts", FakeResponse::text(audio));
    upstream.on("GET", "/alt/master.m3u8",
                FakeResponse::text("#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"en\",URI=\"a.m3u8\"\n"
                                   "#EXT-X-STREAM-INF:BANDWIDTH=900,AUDIO=\"aud\"\nv.m3u8\n"));
    upstream.on("GET", "/alt/v.m3u8",
                FakeResponse::text("#EXTM3U\n#EXTINF:4.0,\nv0.ts\n#EXTINF:4.0,\nv1.ts\n#EXT-X-ENDLIST\n"));
    upstream.on("GET", "/alt/a.m3u8", FakeResponse::text("#EXTM3U\n#EXTINF:8.0,\na0.ts\n#EXT-X-ENDLIST\n"));
    const std::optional<QString> master = runTask(proxy.registerAltAudioMuxed(up("/alt/master.m3u8")));
    ASSERT_TRUE(master);
    const QString prefix = master->left(master->size() - QStringLiteral("master.m3u8").size());
    const QUrl stalledUrl(prefix + "seg0.ts");
    const int places = tavro::HttpServerLimits::lan().maxStreams;
    const tavro::HttpServer& server = *proxy.server();
    {
        std::vector<std::unique_ptr<tavro::test::HeldConnections>> stalled;
        for (int host = 2; host < 10; ++host)
            stalled.push_back(std::make_unique<tavro::test::HeldConnections>(
                quint16(stalledUrl.port()), ("127.0.0." + std::to_string(host)).c_str(), places / 8 + 4,
                "GET " + stalledUrl.path().toUtf8() + " HTTP/1.1\r\nHost: a\r\n\r\n"));
        // Those past the places were refused or made room; none is kept open.
        ASSERT_TRUE(tavro::test::spinUntil(
            [&] { return server.streamCount() == places && server.connectionCount() == places; }, std::chrono::seconds(30)))
            << server.streamCount() << " streaming, " << server.connectionCount() << " open";
        for (int host = 2; host < 10; ++host)
            EXPECT_EQ(server.streamsFrom(QHostAddress(QStringLiteral("127.0.0.%1").arg(host))), places / 8);
        // Time for every buffer on the way to fill.
        QTest::qWait(1500);
        EXPECT_LE(server.queuedBytes(), places * (tavro::kRelayQueue + tavro::kRelayPiece));
        EXPECT_LT(*written, qint64(places) * large.size() / 4) << "the video was read on for readers that read nothing";

        const ReceivedAnswer answer = exchange(QUrl(prefix + "seg1.ts"));
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, TsAltAudioRemuxer::mux(small, audio).bytes);
    }
    EXPECT_TRUE(tavro::test::spinUntil([&] { return server.connectionCount() == 0 && server.streamCount() == 0; },
                                       std::chrono::seconds(20)));
    // Each left its upstream video as it went.
    EXPECT_TRUE(tavro::test::spinUntil([&] { return *sending == 0; }, std::chrono::seconds(20))) << *sending;
}

TEST_F(MediaProxyTest, HlsStreamStopsFetchingOnceTheReceiverLeaves) {
    QByteArray playlist = "#EXTM3U\n";
    for (int i = 0; i < 6; ++i) {
        playlist += "#EXTINF:10.0,\ns" + QByteArray::number(i) + ".ts\n";
        FakeResponse segment = FakeResponse::text(QByteArray(64 * 1024, char('a' + i)));
        segment.delay = std::chrono::milliseconds(300);
        upstream.on("GET", "/slow/s" + QByteArray::number(i) + ".ts", segment);
    }
    upstream.on("GET", "/slow/index.m3u8", FakeResponse::text(playlist + "#EXT-X-ENDLIST\n"));
    const QUrl url(proxy.registerHlsAsStream(up("/slow/index.m3u8")));

    QTcpSocket receiver;
    QByteArray got;
    QObject::connect(&receiver, &QTcpSocket::readyRead, [&] { got += receiver.readAll(); });
    receiver.connectToHost(url.host(), quint16(url.port()));
    receiver.write("GET " + url.path().toUtf8() + " HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(tavro::test::spinUntil([&] { return got.contains("aaaa"); }));
    receiver.abort();
    // The handler notices at its next write and fetches nothing more.
    tavro::test::spinUntil([&] { return upstream.count("/slow/s2.ts") > 0; }, std::chrono::milliseconds(1500));
    const int fetched = int(upstream.requests().size());
    tavro::test::spinUntil([] { return false; }, std::chrono::milliseconds(1500));
    EXPECT_EQ(int(upstream.requests().size()), fetched);
    EXPECT_EQ(upstream.count("/slow/s5.ts"), 0);
}

TEST_F(MediaProxyTest, StoppingWhileAnswersWaitOnTheUpstreamClosesThemAndStartsAfresh) {
    upstream.on("GET", "/hang.ts", FakeResponse::hanging());
    upstream.on("GET", "/hang.m3u8", FakeResponse::hanging());
    const QList<QUrl> urls = {QUrl(proxy.registerMedia(up("/hang.ts"))), QUrl(proxy.registerHlsAsStream(up("/hang.m3u8")))};
    std::vector<std::unique_ptr<QTcpSocket>> receivers;
    int closed = 0;
    for (const QUrl& url : urls) {
        auto socket = std::make_unique<QTcpSocket>();
        QObject::connect(socket.get(), &QTcpSocket::disconnected, [&closed] { ++closed; });
        socket->connectToHost(url.host(), quint16(url.port()));
        socket->write("GET " + url.path().toUtf8() + " HTTP/1.0\r\n\r\n");
        receivers.push_back(std::move(socket));
    }
    ASSERT_TRUE(tavro::test::spinUntil([&] { return upstream.requests().size() == 2; }));
    proxy.stop();
    EXPECT_TRUE(tavro::test::spinUntil([&] { return closed == 2; }));

    proxy.start(QStringLiteral("127.0.0.1"));
    upstream.on("GET", "/ok.mp4", FakeResponse::text("fine"));
    EXPECT_EQ(exchange(QUrl(proxy.registerMedia(up("/ok.mp4")))).body, "fine");
}

TEST_F(MediaProxyTest, AReceiverThatLeavesDropsItsUpstreamRequest) {
    upstream.on("GET", "/hang.ts", FakeResponse::hanging());
    const QUrl url(proxy.registerMedia(up("/hang.ts")));
    QTcpSocket receiver;
    receiver.connectToHost(url.host(), quint16(url.port()));
    receiver.write("GET " + url.path().toUtf8() + " HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(tavro::test::spinUntil([&] { return upstream.server().connectionCount() == 1 && upstream.count("/hang.ts") == 1; }));
    receiver.abort();
    // No time limit runs on a media body; the receiver leaving is what ends it.
    EXPECT_TRUE(tavro::test::spinUntil([&] { return upstream.server().connectionCount() == 0; }));
}

// Other hosts on the network: one holding more idle connections than a
// listener has slots (it used to take them all), twenty more holding theirs,
// and others announcing request bodies of almost a mebibyte. The receiver is
// served all the while, and no body is taken in.
TEST_F(MediaProxyTest, HostsOnTheNetworkCannotCrowdOutTheReceiverOrFillMemory) {
    upstream.on("GET", "/clip.mp4", FakeResponse{200, {{"Content-Type", "video/mp4"}}, QByteArray(5000, 'v')});
    const QUrl url(proxy.registerMedia(up("/clip.mp4")));
    const quint16 port = quint16(url.port());
    std::vector<std::string> hosts;
    for (int i = 3; i < 23; ++i) hosts.push_back("127.0.0." + std::to_string(i));
    tavro::test::ForkedConnections one({port}, 1100);
    tavro::test::ForkedConnections many({port}, 40, hosts);
    ASSERT_TRUE(tavro::test::spinUntil([&] { return one.allMade() && many.allMade(); }, std::chrono::seconds(60)));

    const QByteArray bodyHead = "POST " + url.path().toUtf8() + " HTTP/1.1\r\nHost: a\r\nContent-Length: 1048000\r\n\r\n";
    for (const char* from : {"127.0.0.30", "127.0.0.1"}) {
        tavro::test::RawClient poster(port, QHostAddress(QString::fromLatin1(from)));
        poster.send(bodyHead);  // and not a byte of the body
        EXPECT_TRUE(poster.untilClosed().startsWith("HTTP/1.1 413 Content Too Large\r\n")) << from;
    }
    tavro::test::HeldConnections posters(port, "127.0.0.31", 50, bodyHead + QByteArray(64 * 1024, 'b'));
    EXPECT_TRUE(tavro::test::spinUntil([&] { return posters.endedByServer() == posters.made(); }, std::chrono::seconds(10)));

    for (int i = 0; i < 3; ++i) {
        const ReceivedAnswer answer = exchange(url);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, QByteArray(5000, 'v'));
    }
}

// Receivers that ask for an endless upstream body and read nothing: each
// holds its upstream back once a few socket buffers are full (they used to
// hold 17 MB each, the rest of the film arriving meanwhile), and what the
// proxy holds for each stays within its queue and one piece. The proxy
// relays so many at once: an address that has its share is answered 503,
// while the receiver, whose address holds none, takes the place of one of
// theirs. Once they go it serves again.
TEST_F(MediaProxyTest, ReceiversThatStopReadingHoldTheirUpstreamBack) {
    auto written = std::make_shared<qint64>(0);
    upstream.onRaw("GET", "/live.ts", [written](tavro::HttpResponderPtr r) -> QCoro::Task<void> {
        r->setQueueLimit(64 * 1024);
        r->writeHead(200, {{"Content-Type", "video/mp4"}}, std::nullopt);
        const QByteArray piece(64 * 1024, 'l');
        while (co_await r->write(piece)) *written += piece.size();
    });
    upstream.on("GET", "/clip.mp4", FakeResponse{200, {{"Content-Type", "video/mp4"}}, QByteArray(5000, 'v')});
    const QUrl live(proxy.registerMedia(up("/live.ts")));
    const QUrl clip(proxy.registerMedia(up("/clip.mp4")));
    const int places = tavro::HttpServerLimits::lan().maxStreams;
    {
        // From eight hosts: one may hold 32 connections.
        std::vector<std::unique_ptr<tavro::test::HeldConnections>> stalled;
        for (int host = 2; host < 10; ++host)
            stalled.push_back(std::make_unique<tavro::test::HeldConnections>(
                quint16(live.port()), ("127.0.0." + std::to_string(host)).c_str(), places / 8,
                "GET " + live.path().toUtf8() + " HTTP/1.0\r\n\r\n"));
        ASSERT_TRUE(tavro::test::spinUntil([&] { return upstream.count("/live.ts") == places; }, std::chrono::seconds(20)));
        tavro::test::RawClient more(quint16(clip.port()), QHostAddress(QStringLiteral("127.0.0.2")));
        more.send("GET " + clip.path().toUtf8() + " HTTP/1.0\r\n\r\n");
        EXPECT_TRUE(more.untilClosed().startsWith("HTTP/1.0 503 ")) << "an address with its share";
        // Time for every buffer on the way to fill.
        QTest::qWait(1500);
        // What the kernel buffers on the way is the kernel's; the proxy
        // holds a queue and a piece for each.
        EXPECT_LE(proxy.server()->queuedBytes(), places * (tavro::kRelayQueue + tavro::kRelayPiece))
            << *written << " bytes sent upstream";
        const ReceivedAnswer answer = exchange(clip);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, QByteArray(5000, 'v'));
        EXPECT_TRUE(tavro::test::spinUntil([&] { return upstream.server().connectionCount() == places - 1; }))
            << "one stalled relay made room: " << upstream.server().connectionCount();
    }
    EXPECT_TRUE(tavro::test::spinUntil([&] { return upstream.server().connectionCount() == 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(proxy.server()->streamCount(), 0);
    EXPECT_EQ(exchange(clip).body, QByteArray(5000, 'v'));
}

// Renderers that ask for a film on the file route and read nothing: the
// file goes from disk to their sockets by the kernel's copy, so the proxy
// holds no bytes and no descriptor of its own for any of them (each held a
// mebibyte and a descriptor of the file, kept after they left). So many are
// answered at once, evenly among their addresses, the receiver among them,
// and everything is given back once they go.
TEST_F(MediaProxyTest, FileReadersThatStopReadingHoldNothingHere) {
    const QString path = dir.filePath("film.ts");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(256 * 1024 * 1024));  // sparse: no disk
    }
    const QUrl url(proxy.registerFile(path));
    const int places = tavro::HttpServerLimits::lan().maxStreams;
    const auto descriptors = [] { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot).size()); };
    const tavro::HttpServer& server = *proxy.server();
    const int before = descriptors();
    {
        std::vector<std::unique_ptr<tavro::test::HeldConnections>> stalled;
        int made = 0;
        for (int host = 2; host < 10; ++host) {
            stalled.push_back(std::make_unique<tavro::test::HeldConnections>(
                quint16(url.port()), ("127.0.0." + std::to_string(host)).c_str(), places / 8 + 4,
                "GET " + url.path().toUtf8() + " HTTP/1.1\r\nHost: a\r\n\r\n"));
            made += stalled.back()->made();
        }
        ASSERT_EQ(made, 8 * (places / 8 + 4));
        // Those past the places were refused or made room; none is kept open.
        ASSERT_TRUE(tavro::test::spinUntil([&] { return server.streamCount() == places && server.connectionCount() == places; },
                                           std::chrono::seconds(20)))
            << server.streamCount() << " streaming, " << server.connectionCount() << " open";
        for (int host = 2; host < 10; ++host)
            EXPECT_EQ(server.streamsFrom(QHostAddress(QStringLiteral("127.0.0.%1").arg(host))), places / 8);
        QTest::qWait(500);
        EXPECT_LT(server.queuedBytes(), places * 1024);
        // Its connection for each and one descriptor of the file: nothing
        // of their own besides.
        EXPECT_LE(descriptors() - before, made + places + 4);

        const ReceivedAnswer answer = exchange(url, "GET", "Range: bytes=1000-1999\r\n");
        EXPECT_EQ(answer.status, 206);
        EXPECT_EQ(answer.body, QByteArray(1000, '\0'));
    }
    EXPECT_TRUE(tavro::test::spinUntil([&] { return server.connectionCount() == 0 && server.streamCount() == 0; },
                                       std::chrono::seconds(20)));
    EXPECT_LE(descriptors() - before, 2);
}
