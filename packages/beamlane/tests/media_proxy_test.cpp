// The media proxy's routes: how sources are registered and dispatched, and
// what each route answers (ranges, validators, subtitles, playlists rewritten
// and bounded, alternate audio muxed, durations probed).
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

namespace {

// The test below compares this block byte for byte with the head of a preflight answer, so the
// order of the fields and their line ends count as much as their values. It is the form for a
// request without an Origin; when one is sent, its value takes the place of the star.
const QByteArray kCors =
    "Access-Control-Allow-Origin: *\r\nVary: Origin\r\nAccess-Control-Allow-Methods: GET, POST, HEAD, OPTIONS\r\n"
    "Access-Control-Allow-Headers: Range, Content-Type, Accept, Accept-Encoding, Origin\r\n"
    "Access-Control-Expose-Headers: Content-Length, Content-Range, Accept-Ranges\r\n";

// Writes the bytes and gives back the full path. The QFile goes out of scope on return, which
// flushes and closes it, so the path can be registered and served at once; a file already there
// under that name is replaced.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// The ETag and Last-Modified lines a file is served with.
QByteArray validatorLines(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    // The expected lines are computed from the file itself, since its modification time differs
    // from run to run. Call this after the last change to the file, or the lines describe an
    // earlier state.
    const tavro::FileValidators v = tavro::validatorsOf(file);
    return "ETag: " + QByteArray::fromStdString(v.etag) + "\r\nLast-Modified: " +
           QByteArray::fromStdString(v.lastModified) + "\r\n";
}

// The token after `route` in a proxy URL.
QString tokenOf(const QString& url, const QString& route) {
    // The route is escaped so that it matches literally, and the capture ends at the first
    // character outside a-z and 0-9: "/synthetic/ab12.srt" gives "ab12". A URL without the route
    // gives an empty string, as nothing was captured.
    const auto m = QRegularExpression(QRegularExpression::escape(route) + QStringLiteral("([a-z0-9]+)")).match(url);
    return m.captured(1);
}

// A transport stream with a PAT, a PMT, an SDT packet and video payload.
QByteArray tsWithSdt() {
    // Five packets of 188 bytes, 940 in all, with the SDT on PID 0x11 as the third. Tests rely on
    // both facts: the scripted Content-Range says 0-939/940, and a stripped body is expected to be
    // the other four packets, 752 bytes.
    return pat({{1, 0x100}}) + pmt(0x100, 0x101, {{0x1B, 0x101}}) + payload(0x11) + payload(0x101) + payload(0x101);
}

// qCompress puts the plain length in four bytes before its zlib stream, and mid(4) takes them off.
// What is left is what HTTP calls deflate, so answers built with this must name "deflate" as their
// Content-Encoding, whatever the helper is called.
QByteArray gzip(const QByteArray& plain) {
    // qCompress gives a zlib stream; the client inflates zlib and gzip alike.
    return qCompress(plain).mid(4);
}

}  // namespace

TEST_F(MediaProxyTest, RegistersUnderRandomTokensAndKeepsOneBasePerStart) {
    const QString base = proxy.baseUrl();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:\\d+$")).match(base).hasMatch());
    // The same upstream URL is registered twice on purpose: each registration has a token of its
    // own, and both must go on working, as the two exchanges further down check.
    const QString a = proxy.registerMedia(up("/m.mp4"));
    const QString b = proxy.registerMedia(up("/m.mp4"));
    EXPECT_EQ(tokenOf(a, "/stream/").size(), 16);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, base + "/stream/" + tokenOf(a, "/stream/"));
    // Tokens are random, so a single one could fit the pattern by luck; two hundred make a stray
    // character or a short token likely to show.
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[a-z0-9]{16}$")).match(MediaProxy::generateToken()).hasMatch());
    EXPECT_TRUE(proxy.registerMedia(up("/s.srt"), "vtt").endsWith("/resource.vtt"));
    // No such file exists here: registering does not look for it, and a missing file shows up as a
    // 404 when it is asked for. The extension goes out in lower case, in the URL and in the key of
    // the route alike.
    const QString mkv = proxy.registerFile("/films/A.MKV");
    EXPECT_TRUE(mkv.startsWith(base + "/file/") && mkv.endsWith(".mkv"));
    EXPECT_TRUE(proxy.routes().last().first.endsWith(".mkv"));
    EXPECT_TRUE(proxy.registerSubtitle("file:///subs/a%20b.srt").endsWith(".srt"));
    // The file scheme is taken off but the escape stays: the target holds "%20", not a space.
    EXPECT_EQ(proxy.routes().last().second.target, "/subs/a%20b.srt");
    EXPECT_TRUE(proxy.registerSubtitle(up("/s.vtt")).endsWith("/resource.vtt"));
    EXPECT_TRUE(proxy.registerHlsAsStream(up("/m.m3u8")).startsWith(base + "/ts-stream/"));

    // Starting a running proxy changes nothing, not even for another address. URLs already handed
    // to a receiver hold the old base and would break if it moved.
    proxy.start(QStringLiteral("10.9.9.9"));
    EXPECT_EQ(proxy.baseUrl(), base);

    // The upstream is scripted only after both registrations: the source is fetched when a
    // receiver asks, not when it is registered.
    upstream.on("GET", "/m.mp4", FakeResponse::text("movie"));
    EXPECT_EQ(exchange(QUrl(a)).body, "movie");
    EXPECT_EQ(exchange(QUrl(b)).body, "movie");
    proxy.stop();
    // A second stop must do no harm. After it there is no base and no route left, and the old URL
    // gets no answer at all, which exchange reports as status 0.
    proxy.stop();
    EXPECT_TRUE(proxy.baseUrl().isEmpty());
    EXPECT_TRUE(proxy.routes().isEmpty());
    EXPECT_EQ(exchange(QUrl(a)).status, 0);
    proxy.start(std::nullopt);
    // A fresh start has a base of its own, so a URL from before the stop cannot reach the new
    // listener by its old address.
    EXPECT_NE(proxy.baseUrl(), base);
}

TEST_F(MediaProxyTest, DispatchesByPrefixAndAnswersPreflightsEverywhere) {
    const QString base = proxy.baseUrl();
    // A preflight is answered before any route is looked up, so even a path that leads nowhere
    // gets 204 and the full set of fields. The same kind of path asked for with GET, below, is a
    // 404 without them.
    const ReceivedAnswer options = exchange(QUrl(base + "/nowhere"), "OPTIONS");
    EXPECT_EQ(options.head, "HTTP/1.0 204 No Content\r\n" + kCors + "\r\n");
    const ReceivedAnswer withOrigin = exchange(QUrl(base + "/x"), "OPTIONS", "Origin: http://tv.local\r\n");
    EXPECT_EQ(withOrigin.field("Access-Control-Allow-Origin"), "http://tv.local");

    const ReceivedAnswer unknown = exchange(QUrl(base + "/other/x"));
    EXPECT_EQ(unknown.status, 404);
    EXPECT_FALSE(unknown.has("Access-Control-Allow-Origin"));

    upstream.on("GET", "/a.mp4", FakeResponse::text("A"));
    const QString stream = proxy.registerMedia(up("/a.mp4"));
    // Whatever follows the token on the stream route is ignored when the token is looked up.
    // Rewritten playlists depend on it: they place URLs of the form token, slash, segment name.
    EXPECT_EQ(exchange(QUrl(stream + "/a/b")).body, "A");
    const ReceivedAnswer missing = exchange(QUrl(base + "/stream/unknowntoken"));
    EXPECT_EQ(missing.status, 404);
    // Both refusals are 404, and the CORS fields tell them apart: here the stream route was
    // reached and did not know the token, while above no route matched the path.
    EXPECT_TRUE(missing.has("Access-Control-Allow-Origin"));

    const QString wrapped = proxy.wrapInHlsPlaylist(stream);
    // Unlike the stream route, the synthetic route takes nothing after its token. With "/x" added
    // the path matches no route, so the refusal carries no CORS fields.
    EXPECT_EQ(exchange(QUrl(wrapped + "/x")).status, 404);
    EXPECT_FALSE(exchange(QUrl(wrapped + "/x")).has("Access-Control-Allow-Origin"));

    const QString token = tokenOf(wrapped, "/synthetic/");
    // The token alone is not a path of the alternate-audio route; a name has to follow it. The
    // missing Vary shows that the dispatcher refused this one, and its presence on the last
    // request shows that the route itself answered.
    EXPECT_EQ(exchange(QUrl(base + "/alt-audio/" + token)).status, 404);
    EXPECT_FALSE(exchange(QUrl(base + "/alt-audio/" + token)).has("Vary"));
    EXPECT_TRUE(exchange(QUrl(base + "/alt-audio/" + token + "/seg.ts")).has("Vary"));
}

TEST_F(MediaProxyTest, SyntheticPlaylistsGoOutWithAHandWrittenHead) {
    const QString stream = proxy.registerMedia(up("/film.ts"));
    const QString wrapped = proxy.wrapInHlsPlaylist(stream);
    // The whole film is one segment of 99999 seconds whose URI is the stream URL. The target
    // duration is the same number because HLS allows no segment longer than its target, and the
    // end tag keeps a player from polling for more.
    const QByteArray text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-PLAYLIST-TYPE:VOD\n#EXT-X-TARGETDURATION:99999\n"
                            "#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:99999.000,\n" +
                            stream.toUtf8() + "\n#EXT-X-ENDLIST\n";
    // This head differs from those of the other routes: a fixed star for the origin, placed last,
    // and neither Vary nor the other CORS fields. The date is written as a star because the real
    // one changes with the clock.
    const QByteArray head = "HTTP/1.0 200 OK\r\nDate: *\r\nContent-Type: application/x-mpegURL; charset=utf-8\r\n"
                            "Content-Length: " +
                            QByteArray::number(text.size()) + "\r\nAccess-Control-Allow-Origin: *\r\n\r\n";
    const ReceivedAnswer get = exchange(QUrl(wrapped));
    EXPECT_EQ(get.head, head);
    EXPECT_EQ(get.body, text);
    // HEAD must give the very head of GET, with the Content-Length of the playlist, though no body
    // follows.
    const ReceivedAnswer head1 = exchange(QUrl(wrapped), "HEAD");
    EXPECT_EQ(head1.head, head);
    EXPECT_EQ(head1.body, "");

    // Clean-up keeps the playlist and the stream it names, drops the rest.
    const QString other = proxy.registerMedia(up("/other.ts"));
    const QString file = proxy.registerFile("/x.mkv");
    // The token handed over is that of the playlist, yet the stream has to survive too, as the
    // playlist's text points at it. Routes and synthetic texts are kept apart, so one entry is
    // left in each: the stream among the routes, the playlist among the texts.
    proxy.cleanupPreviousMedia(tokenOf(wrapped, "/synthetic/"));
    ASSERT_EQ(proxy.routes().size(), 1);
    EXPECT_EQ(proxy.routes().first().first, tokenOf(stream, "/stream/"));
    EXPECT_EQ(proxy.syntheticContents().size(), 1);
    EXPECT_EQ(exchange(QUrl(other)).status, 404);
    EXPECT_EQ(exchange(QUrl(file)).status, 404);

    // Transformers: a transport stream is wrapped for receivers that need HLS.
    CastMedia ts{up("/live.ts"), CastMediaType::mpegTs, std::nullopt, {}, {}};
    // The same media goes through both transformers. This one reports HLS and points at a wrapping
    // playlist; the default one below keeps the type and points straight at the stream.
    const TransformedMedia hls = TsHlsMediaTransformer().transform(ts, proxy);
    EXPECT_EQ(hls.type, CastMediaType::hls);
    EXPECT_TRUE(hls.url.contains("/synthetic/"));
    const TransformedMedia plain = DefaultMediaTransformer().transform(ts, proxy);
    EXPECT_EQ(plain.type, CastMediaType::mpegTs);
    EXPECT_TRUE(plain.url.contains("/stream/"));
}

TEST_F(MediaProxyTest, SubtitleVariantsOfLocalAndRemoteFiles) {
    const QString srt = writeFile(dir, "a.srt", "1\r\n00:00:01,000 --> 00:00:02,000\r\nHi\r\n");
    const QString vtt = writeFile(dir, "b.vtt", "WEBVTT\n\n00:01.000 --> 00:02.000\nHo\n");
    const QString base = proxy.baseUrl();

    // The original format comes first and the converted one second, and callers may index by that.
    // For SRT both are held as synthetic texts, while a local VTT original is served from its
    // file.
    const auto fromSrt = proxy.registerSubtitleVariants("file://" + srt);
    ASSERT_EQ(fromSrt.size(), 2);
    EXPECT_EQ(fromSrt[0].format, "srt");
    EXPECT_TRUE(fromSrt[0].url.startsWith(base + "/synthetic/") && fromSrt[0].url.endsWith(".srt"));
    EXPECT_EQ(fromSrt[1].format, "vtt");
    EXPECT_TRUE(fromSrt[1].url.endsWith(".vtt"));
    // The conversion drops the cue number, turns the decimal comma into a point and the CRLF line
    // ends into LF.
    EXPECT_EQ(exchange(QUrl(fromSrt[1].url)).body, "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nHi\n\n");
    EXPECT_EQ(exchange(QUrl(fromSrt[0].url)).field("Content-Type"), "text/srt; charset=utf-8");

    const auto fromVtt = proxy.registerSubtitleVariants("file://" + vtt);
    ASSERT_EQ(fromVtt.size(), 2);
    EXPECT_EQ(fromVtt[0].format, "vtt");
    EXPECT_TRUE(fromVtt[0].url.startsWith(base + "/file/"));
    // The other way round a cue number is added, and the time "00:01.000", which VTT allows
    // without hours, becomes "00:00:01,000", as SRT needs them.
    EXPECT_EQ(exchange(QUrl(fromVtt[1].url)).body, "1\n00:00:01,000 --> 00:00:02,000\nHo");

    // A remote subtitle gives a single variant, offered as VTT even though its name ends in .srt,
    // because the stream route converts it when it is fetched.
    EXPECT_EQ(proxy.registerSubtitleVariants(up("/s.srt")).size(), 1);
    EXPECT_EQ(proxy.registerSubtitleVariants(up("/s.srt")).first().format, "vtt");
    // A local file that cannot be read has nothing to convert, so one variant remains: its own
    // format on the file route.
    const auto missing = proxy.registerSubtitleVariants("file://" + dir.filePath("gone.srt"));
    ASSERT_EQ(missing.size(), 1);
    EXPECT_EQ(missing.first().format, "srt");
    EXPECT_TRUE(missing.first().url.contains("/file/"));
}

TEST_F(MediaProxyTest, StreamRoutePassesRangesAndStripsWholeTransportStreams) {
    const QByteArray ts = tsWithSdt();
    // This upstream answers any Range with the whole stream as 206. That fits the one range asked
    // for here, "bytes=0-", whose answer is bytes 0 to 939 of 940.
    upstream.onRequest("GET", "/film.ts", [ts](const tavro::test::RecordedRequest& r) {
        if (r.headers.contains("Range"))
            return FakeResponse{206, {{"Content-Type", "video/mp2t"}, {"Content-Range", "bytes 0-939/940"}}, ts};
        return FakeResponse{200, {{"Content-Type", "video/mp2t"}}, ts};
    });
    const QString url = proxy.registerMedia(up("/film.ts"));

    const ReceivedAnswer ranged = exchange(QUrl(url), "GET", "Range: bytes=0-\r\n");
    EXPECT_EQ(ranged.status, 206);
    // A partial body goes through with its SDT packet still in it. Taking out 188 bytes would
    // shift those behind them and make Content-Range and Content-Length wrong.
    EXPECT_EQ(ranged.body, ts);
    EXPECT_EQ(ranged.field("Content-Range"), "bytes 0-939/940");
    EXPECT_EQ(ranged.field("Accept-Ranges"), "bytes");
    EXPECT_EQ(ranged.field("Content-Length"), "940");
    const auto sent = upstream.requests("/film.ts").last();
    EXPECT_EQ(sent.headers.value("Range"), "bytes=0-");
    // Asking for identity keeps the upstream from compressing, so offsets and lengths count the
    // bytes of the media itself.
    EXPECT_EQ(sent.headers.value("Accept-Encoding"), "identity");

    const ReceivedAnswer whole = exchange(QUrl(url));
    EXPECT_EQ(whole.status, 200);
    // The head goes out before it is known how many packets will be dropped, so no length can be
    // given. Passing on the upstream's 940 would leave the receiver waiting for 188 bytes that do
    // not come.
    EXPECT_FALSE(whole.has("Content-Length"));
    // Packets 0 and 1, then 3 and 4: the third, the SDT, is missing, which leaves 752 bytes.
    EXPECT_EQ(whole.body, ts.left(2 * 188) + ts.mid(3 * 188));

    // Without stripping (the caller's choice) the body is left alone.
    EXPECT_EQ(exchange(QUrl(proxy.registerMedia(up("/film.ts"), {}, false))).body, ts);
    // HEAD: the head only, the upstream body never read whole.
    const ReceivedAnswer head = exchange(QUrl(url), "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.isEmpty());
}

// A partial answer goes on only when its range is the one asked for: a
// receiver would otherwise put its bytes where they do not belong.
TEST_F(MediaProxyTest, StreamRouteRefusesPartialAnswersThatDoNotFitTheRequest) {
    QByteArray data;
    // 7 and 251 have no common factor, so the values repeat only after 251 bytes. A slice taken
    // from a slightly wrong offset therefore differs from the expected one, which a run of equal
    // bytes would hide.
    for (int i = 0; i < 1000; ++i) data.append(char(i * 7 % 251));
    // The handler reads the row through this pointer, captured by reference. It is null until the
    // loop sets it, so no request may go to this path before that.
    const tavro::test::RelayedRangeCase* current = nullptr;
    upstream.onRequest("GET", "/r.mp4", [&](const tavro::test::RecordedRequest&) {
        FakeResponse answer{206, {{"Content-Type", "video/mp4"}}, data.mid(current->first, current->length)};
        // Some rows may carry no Content-Range; then the upstream sends a 206 without one, which
        // the receiver could not place.
        if (current->contentRange) answer.headers.add("Content-Range", *current->contentRange);
        return answer;
    });
    const QString url = proxy.registerMedia(up("/r.mp4"));
    for (const auto& row : tavro::test::kRelayedRangeCases) {
        SCOPED_TRACE(row.name);
        current = &row;
        const ReceivedAnswer a = exchange(QUrl(url), "GET", "Range: " + row.requestRange + "\r\n");
        // The receiver's range reaches the upstream as it was written, also in the rows that are
        // refused: the check is made on the answer, not on the request.
        EXPECT_EQ(upstream.requests("/r.mp4").last().headers.value("Range"), row.requestRange);
        EXPECT_EQ(a.status, row.status);
        if (row.status == 206) {
            EXPECT_EQ(a.field("Content-Range"), *row.contentRange);
            EXPECT_EQ(a.body, data.mid(row.first, row.length));
        } else {
            EXPECT_TRUE(a.body.isEmpty());
        }
    }
}

// A transport stream is read only as fast as what the stripper lets
// through goes out. A body that yields no packet (none from its start, or
// none after it lost its sync) sends nothing, so nothing would hold its
// upstream back: it is cut short after a bounded read instead.
TEST_F(MediaProxyTest, TransportStreamsWithoutPacketsAreCutShort) {
    // Three whole packets, none of them on the SDT's PID, so the stripper lets them all through
    // and the body can be compared with the opening as it stands.
    const QByteArray packets = pat({{1, 0x100}}) + pmt(0x100, 0x101, {{0x1B, 0x101}}) + payload(0x101);
    struct Case {
        const char* path;
        QByteArray opening;  // before the endless zeros
    };
    // The first case never has a packet. The second starts in sync and then loses it, since a zero
    // is not the sync byte 0x47 that opens a packet; the count of bytes without a packet has to
    // work from there as well.
    const Case cases[] = {{"/zero.ts", {}}, {"/lost.ts", packets}};
    auto written = std::make_shared<qint64>(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        *written = 0;
        // The count is shared, because the handler goes on adding to it while the test reads it,
        // and the opening is copied into the handler so that it does not depend on the loop's
        // variable.
        upstream.onRaw("GET", c.path, [written, opening = c.opening](tavro::HttpResponderPtr r) -> QCoro::Task<void> {
            // A small queue makes write wait for the proxy to read. Without it the handler could
            // pile up zeros on its own side, and the count would say nothing about how much the
            // proxy took in.
            r->setQueueLimit(64 * 1024);
            r->writeHead(200, {{"Content-Type", "video/mp2t"}}, std::nullopt);
            if (!opening.isEmpty() && !co_await r->write(opening)) co_return;
            const QByteArray zeros(64 * 1024, '\0');
            while (co_await r->write(zeros)) *written += zeros.size();
        });
        const ReceivedAnswer answer = exchange(QUrl(proxy.registerMedia(up(c.path))));
        // Cut: the connection closes, after the packets there were (and no
        // head at all when there were none).
        EXPECT_TRUE(answer.closed);
        // Status 0 means that no head came. The proxy sends its head only with the first packet
        // that passes, so the stream of zeros alone closes without one, while the other has
        // already been answered 200 when it is cut.
        EXPECT_EQ(answer.status, c.opening.isEmpty() ? 0 : 200);
        EXPECT_EQ(answer.body, c.opening);
        // The bound, the relay's window and what the sockets on the way
        // buffer; without the bound the upstream was read without end.
        EXPECT_LT(*written, TsDvbStripper::kMaxBytesWithoutPacket + 16 * 1024 * 1024);
        // The upstream connection is closed by the event loop, not by the time the receiver's
        // answer has ended, so it is waited for. It also keeps one case from running into the
        // next.
        EXPECT_TRUE(tavro::test::spinUntil([&] { return upstream.server().connectionCount() == 0; }));
    }
    EXPECT_EQ(proxy.server()->streamCount(), 0);
}

TEST_F(MediaProxyTest, StreamRouteConvertsSubtitlesAndRewritesPlaylists) {
    upstream.on("GET", "/subs/a.srt", FakeResponse::text("1\n00:00:01,000 --> 00:00:02,000\nCaf\xc3\xa9\n"));
    const QString sub = proxy.registerMedia(up("/subs/a.srt"), "vtt");
    // The receiver asks for a range but gets the converted text whole. Offsets into the SRT mean
    // nothing in the VTT made from it, so the Range is not sent upstream, and the length is that
    // of the result.
    const ReceivedAnswer vtt = exchange(QUrl(sub), "GET", "Range: bytes=0-\r\n");
    EXPECT_EQ(vtt.field("Content-Type"), "text/vtt");
    EXPECT_EQ(vtt.body, "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nCaf\xc3\xa9\n\n");
    EXPECT_EQ(vtt.field("Content-Length").toInt(), vtt.body.size());
    EXPECT_FALSE(upstream.requests("/subs/a.srt").last().headers.contains("Range"));

    // The map ties cue times to the clock of the transport stream: 900000 ticks at 90 kHz are 10
    // seconds. It matters beside HLS segments and has no meaning for a subtitle loaded by itself,
    // hence the two outcomes below.
    const QByteArray mapped = "WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:900000,LOCAL:00:00:00.000\n\n00:01.000 --> 00:02.000\nx\n";
    upstream.on("GET", "/hls/sub.vtt", FakeResponse::text(mapped));
    // The playlist arrives compressed and must be inflated before its lines can be rewritten. It
    // names a segment on a line of its own and a subtitle inside an attribute; both must come out
    // as proxy URLs.
    upstream.on("GET", "/hls/index.m3u8",
                FakeResponse{200, {{"Content-Type", "application/vnd.apple.mpegurl"}, {"Content-Encoding", "deflate"}},
                             gzip("#EXTM3U\n#EXTINF:4,\nseg1.ts\n#EXT-X-MEDIA:TYPE=SUBTITLES,URI=\"sub.vtt\"\n")});
    upstream.on("GET", "/hls/seg1.ts", FakeResponse{200, {{"Content-Type", "image/jpeg"}}, tsWithSdt()});
    const QString master = proxy.registerMedia(up("/hls/index.m3u8"));
    const ReceivedAnswer playlist = exchange(QUrl(master), "GET", "Range: bytes=0-\r\n");
    EXPECT_EQ(playlist.field("Content-Type"), "application/x-mpegURL");
    EXPECT_EQ(upstream.requests("/hls/index.m3u8").last().headers.value("Range"), std::nullopt);
    const QStringList lines = QString::fromUtf8(playlist.body).split('\n');
    // Rewriting keeps the number and order of the lines, so the segment is still the third and the
    // media tag the fourth.
    const QString segment = lines[2];
    EXPECT_TRUE(segment.startsWith(master + "/seg1.ts?url=")) << segment.toStdString();
    const QString subtitle = QRegularExpression("URI=\"([^\"]+)\"").match(lines[3]).captured(1);

    // An image type on a segment becomes a transport stream (and is stripped).
    const ReceivedAnswer seg = exchange(QUrl(segment));
    EXPECT_EQ(seg.field("Content-Type"), "video/mp2t");
    // Four packets of the five: the new type also makes the segment subject to stripping, so its
    // SDT is gone.
    EXPECT_EQ(seg.body.size(), 4 * 188);
    // The subtitle reached through the playlist keeps its timestamp map; by
    // its registered URL it loses it.
    EXPECT_TRUE(exchange(QUrl(subtitle)).body.contains("X-TIMESTAMP-MAP"));
    EXPECT_FALSE(exchange(QUrl(proxy.registerMedia(up("/hls/sub.vtt")))).body.contains("X-TIMESTAMP-MAP"));
    // An image type without a url parameter stays as it is.
    EXPECT_EQ(exchange(QUrl(proxy.registerMedia(up("/hls/seg1.ts")))).field("Content-Type"), "image/jpeg");

    // Only URLs a rewritten playlist placed are fetched.
    const QString foreign = master + "?url=" + QUrl::toPercentEncoding(up("/hls/secret.ts"));
    EXPECT_EQ(exchange(QUrl(foreign)).status, 404);
    EXPECT_EQ(upstream.count("/hls/secret.ts"), 0);

    // A "playlist" that is not one passes byte for byte.
    upstream.on("GET", "/odd.m3u8", FakeResponse::text("  not a playlist"));
    const ReceivedAnswer odd = exchange(QUrl(proxy.registerMedia(up("/odd.m3u8"))));
    // The two leading spaces matter: the body is looked at to decide what it is, and that look
    // must not trim or change what is sent on.
    EXPECT_EQ(odd.body, "  not a playlist");
    EXPECT_FALSE(odd.has("Content-Length"));
}

// What a playlist may cost is bounded: its bytes, its lines and what its
// rewrite comes to. Past any of them it is refused (502) rather than read,
// rewritten and held; a day of one-second segments is well within them.
TEST_F(MediaProxyTest, PlaylistsPastTheirBoundsAreRefused) {
    QByteArray day = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
    // A day has 86,400 seconds, so there is one segment for each, two lines apiece, numbered from
    // 0 to 86399.
    for (int i = 0; i < 86'400; ++i) day += "#EXTINF:1.0,\ns" + QByteArray::number(i) + ".ts\n";
    day += "#EXT-X-ENDLIST\n";
    upstream.on("GET", "/day.m3u8", FakeResponse::text(day));
    const ReceivedAnswer whole = exchange(QUrl(proxy.registerMedia(up("/day.m3u8"))));
    EXPECT_EQ(whole.status, 200);
    const QList<QByteArray> lines = whole.body.split('\n');
    ASSERT_GT(lines.size(), 86'400 * 2);
    // The text ends in a line break, so splitting leaves an empty piece at the end; before it come
    // the end tag and then the last segment, third from the end.
    const QByteArray last = lines[lines.size() - 3];
    // The proxy numbers segments itself, from 1, so the upstream's s86399.ts appears as
    // seg86400.ts. The upstream's own name is carried in the url parameter, and the fetch below
    // shows that this is what counts.
    EXPECT_TRUE(last.contains("/seg86400.ts?url=")) << last.toStdString();
    upstream.on("GET", "/s86399.ts", FakeResponse{200, {{"Content-Type", "video/mp4"}}, "last"});
    EXPECT_EQ(exchange(QUrl(QString::fromUtf8(last))).body, "last");

    // Long lines, so that the byte bound is passed with few of them; the loop stops at the first
    // line that goes over it.
    QByteArray heavy = "#EXTM3U\n";
    while (heavy.size() <= kMaxPlaylistBytes) heavy += "#EXT-X-PROGRAM-DATE-TIME:" + QByteArray(100, '0') + "\n";
    // The header and then as many lines as the bound allows make exactly one too many. Two bytes
    // each keep the text small for its number of lines.
    QByteArray manyLines = "#EXTM3U\n";
    for (qsizetype i = 0; i < kMaxPlaylistLines; ++i) manyLines += "a\n";
    // Short names under a long path: each grows by the path when resolved.
    QByteArray longNames = "#EXTM3U\n";
    // About 200 KB as it arrives, but each name grows by a path of 4,000 characters when resolved,
    // which comes to some 400 MB. Bounds on the input alone would let it in; the size of the
    // rewrite has to be bounded too.
    for (int i = 0; i < 100'000; ++i) longNames += "a\n";
    const QString deep = "/" + QString(4000, u'd') + "/list.m3u8";
    const std::pair<QString, QByteArray> refused[] = {
        {"/heavy.m3u8", heavy}, {"/lines.m3u8", manyLines}, {deep, longNames}};
    for (const auto& [path, body] : refused) {
        SCOPED_TRACE(path.left(40).toStdString());
        upstream.on("GET", path.toUtf8(), FakeResponse::text(body));
        const ReceivedAnswer answer = exchange(QUrl(proxy.registerMedia(up(path))));
        EXPECT_EQ(answer.status, 502);
        EXPECT_TRUE(answer.body.isEmpty());
        // Served as one transport stream, it is refused alike.
        EXPECT_EQ(exchange(QUrl(proxy.registerHlsAsStream(up(path)))).status, 502);
    }
}

// Receivers that stop reading their rewritten playlists hold them here, up
// to one budget for all; past it a receiver is asked to come again, and
// once they leave it is all given back.
TEST_F(MediaProxyTest, RewrittenPlaylistsWaitingForReceiversShareOneBudget) {
    // 120 KB of names under a path of 200 characters. Each rewritten line carries that path, so
    // one answer is over 12 MB: large enough that a few fill the budget and that it does not
    // vanish into the socket buffers.
    QByteArray names = "#EXTM3U\n";
    for (int i = 0; i < 60'000; ++i) names += "a\n";
    const QString path = "/" + QString(200, u'p') + "/list.m3u8";
    upstream.on("GET", path.toUtf8(), FakeResponse::text(names));
    const QUrl url(proxy.registerMedia(up(path)));
    const ReceivedAnswer one = exchange(url);
    ASSERT_EQ(one.status, 200);
    // The size is measured from a real answer, because it depends on the port and the token. With
    // the same URL each later answer has the same size, which the sums below rely on.
    const qint64 each = one.body.size();
    // The division rounds down: this many answers fit, and one more would go past the budget. With
    // a budget of 50 and answers of 12, for instance, four fit and the fifth is refused.
    const int fit = int(proxy_routes::kMaxHeldPlaylistBytes / each);
    ASSERT_GE(fit, 2);
    {
        tavro::test::HeldConnections held(quint16(url.port()), "127.0.0.2", fit,
                                          "GET " + url.path().toUtf8() + " HTTP/1.0\r\n\r\n", 4096);
        // The sum must be exact. An answer counts in full until its receiver is done, even if part
        // of it already lies in the socket's buffers.
        ASSERT_TRUE(tavro::test::spinUntil([&] { return proxy.heldPlaylistBytes() == fit * each; }));
        EXPECT_EQ(exchange(url).status, 503);
    }
    // The receivers' leaving is noticed by the event loop, so the count falls a little later.
    // Asking again before it has would still meet a full budget.
    EXPECT_TRUE(tavro::test::spinUntil([&] { return proxy.heldPlaylistBytes() == 0; }));
    EXPECT_EQ(exchange(url).body, one.body);
}

// Playlists whose first line is not #EXTM3U are still playlists: known by
// their type or their tags, they are rewritten, so the receiver never sees
// an upstream URL; text that is neither goes on as it came.
TEST_F(MediaProxyTest, EveryPlaylistTheRouteRecognisesIsRewritten) {
    struct Row {
        const char* name;
        QByteArray type;
        QByteArray body;
        bool rewritten;
    };
    const Row rows[] = {
        {"bom.m3u8", "text/plain", "\xEF\xBB\xBF#EXTM3U\n#EXTINF:4,\nseg.ts\n", true},
        {"comment.m3u8", "text/plain", "# made by a packager\n#EXTM3U\n#EXTINF:4,\nseg.ts\n", true},
        {"tags-only.m3u8", "text/plain", "#EXT-X-TARGETDURATION:4\n#EXTINF:4,\nseg.ts\nmore.ts\n", true},
        {"typed", "application/vnd.apple.mpegurl", "seg.ts\n" + up("/hls/other.ts").toUtf8() + "\n", true},
        {"master.m3u8", "text/plain", "\xEF\xBB\xBF#EXT-X-STREAM-INF:BANDWIDTH=1\nlow.m3u8\n", true},
        // Neither the URL nor the type says so: the first bytes do.
        {"master", "application/octet-stream", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nlow.m3u8\n", true},
        {"index?format=hls", "application/octet-stream", "\xEF\xBB\xBF \r\n#EXTM3U\r\n#EXTINF:4,\r\nseg.ts\r\n", true},
        {"error.m3u8", "text/html", "<html>not found</html>", false},
        {"notes", "application/octet-stream", "#EXTM3 is not a playlist\nseg.ts\n", false},
    };
    // The playlists name segments and further playlists that are not scripted one by one; the
    // wildcard answers for them. The path of the row itself, set afterwards, must win over it.
    upstream.on("GET", "/hls/*", FakeResponse{200, {{"Content-Type", "video/mp2t"}}, tsWithSdt()});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray path = "/hls/" + QByteArray(row.name);
        // The fake upstream is scripted by path, so the query is cut off: "index?format=hls" is
        // set up as /hls/index, while the proxy still registers and asks for the full URL.
        upstream.on("GET", path.split('?').first(), FakeResponse{200, {{"Content-Type", row.type}}, row.body});
        const QString url = proxy.registerMedia(up(QString::fromLatin1(path)));
        const ReceivedAnswer answer = exchange(QUrl(url));
        EXPECT_EQ(answer.status, 200);
        if (!row.rewritten) {
            EXPECT_EQ(answer.body, row.body);
            continue;
        }
        EXPECT_EQ(answer.field("Content-Type"), "application/x-mpegURL");
        // The byte order mark has to go: a player that compares the first bytes with #EXTM3U would
        // not take the text for a playlist.
        EXPECT_FALSE(answer.body.startsWith("\xEF\xBB\xBF"));
        int uris = 0;
        for (const QByteArray& untrimmed : answer.body.split('\n')) {
            // One row has CRLF line ends; trimming takes off the carriage return, which would
            // otherwise end up in the URL or make an empty line look like a URI.
            const QByteArray line = untrimmed.trimmed();
            if (line.isEmpty() || line.startsWith('#')) continue;
            ++uris;
            EXPECT_TRUE(line.startsWith(proxy.baseUrl().toUtf8())) << line.constData();
            // Each is served through the proxy.
            EXPECT_EQ(exchange(QUrl(QString::fromUtf8(line))).status, 200) << line.constData();
        }
        // Without this count a rewrite that lost all its URI lines would pass, as the loop would
        // have had nothing to check.
        EXPECT_GT(uris, 0);
    }
}

TEST_F(MediaProxyTest, StreamRouteForwardsCodedAnswersDecodedAndErrorsAsTheyCame) {
    upstream.on("GET", "/data.bin",
                FakeResponse{200, {{"Content-Type", "application/octet-stream"}, {"Content-Encoding", "deflate"}},
                             gzip(QByteArray(5000, 'z'))});
    const ReceivedAnswer decoded = exchange(QUrl(proxy.registerMedia(up("/data.bin"))));
    EXPECT_EQ(decoded.body, QByteArray(5000, 'z'));
    // The upstream's length counts the compressed bytes and its coding no longer applies once the
    // proxy has inflated the body. Passing on either would make the receiver misread 5000 plain
    // bytes.
    EXPECT_FALSE(decoded.has("Content-Length"));
    EXPECT_FALSE(decoded.has("Content-Encoding"));

    upstream.on("GET", "/gone.mp4", FakeResponse::text("nope", 404));
    const ReceivedAnswer gone = exchange(QUrl(proxy.registerMedia(up("/gone.mp4"))));
    // An upstream error is not replaced by one of the proxy's own: status and body go through, so
    // the receiver sees why the source failed.
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(gone.body, "nope");

    upstream.on("GET", "/plain.mp4", FakeResponse{200, {{"Content-Type", "video/mp4"}}, "12345"});
    const ReceivedAnswer plain = exchange(QUrl(proxy.registerMedia(up("/plain.mp4"))));
    EXPECT_EQ(plain.field("Content-Length"), "5");

    upstream.stop();
    // The route was registered as before, but nothing listens upstream now. Failing to connect is
    // 500 here, unlike the 502 for a playlist that was fetched and refused.
    EXPECT_EQ(exchange(QUrl(proxy.registerMedia(up("/plain.mp4")))).status, 500);
}

TEST_F(MediaProxyTest, FileRouteAnswersHttp10WithRangesAndDlnaHeaders) {
    QByteArray bytes;
    for (int i = 0; i < 1000; ++i) bytes.append(char(i % 256));
    const QString mkvPath = writeFile(dir, "film.mkv", bytes);
    const QString mkv = proxy.registerFile(mkvPath);
    const QByteArray validators = validatorLines(mkvPath);
    // An empty contentRange stands for a missing field, and length is checked against both the
    // Content-Length and the bytes received.
    struct Case {
        QByteArray range;
        int status;
        QByteArray contentRange;
        qint64 length;
    };
    // An end past the file is cut to its last byte, so 500-2000 gives 500 bytes, and a suffix
    // longer than the file gives all of it. A start at or past 1000 is 416, even when the number
    // overflows 64 bits. What is malformed, reversed, in another unit or more than one range is
    // ignored, and the whole file goes out as 200.
    const QList<Case> cases = {
        {"bytes=0-", 206, "bytes 0-999/1000", 1000},
        {"bytes=500-2000", 206, "bytes 500-999/1000", 500},
        {"bytes=-100", 206, "bytes 900-999/1000", 100},
        {"bytes=-5000", 206, "bytes 0-999/1000", 1000},
        {"bytes=1000-", 416, "bytes */1000", 0},
        {"bytes=-0", 416, "bytes */1000", 0},
        {"bytes=99999999999999999999-", 416, "bytes */1000", 0},
        {"BYTES=0-1", 206, "bytes 0-1/1000", 2},
        {"bytes=0-18446744073709551615", 206, "bytes 0-999/1000", 1000},
        {"bytes=5-3", 200, "", 1000},
        {"bytes=0-1,5-6", 200, "", 1000},
        {"items=0-5", 200, "", 1000},
        {"bytes=abc", 200, "", 1000},
    };
    for (const Case& c : cases) {
        const ReceivedAnswer a = exchange(QUrl(mkv), "GET", "Range: " + c.range + "\r\n");
        EXPECT_EQ(a.status, c.status) << c.range.constData();
        EXPECT_EQ(a.field("Content-Range"), c.contentRange) << c.range.constData();
        EXPECT_EQ(a.field("Content-Length").toLongLong(), c.length) << c.range.constData();
        EXPECT_EQ(a.body.size(), c.length) << c.range.constData();
    }
    const ReceivedAnswer partial = exchange(QUrl(mkv), "GET", "Range: bytes=500-2000\r\ngetcontentFeatures.dlna.org: 1\r\n"
                                                              "transferMode.dlna.org: streaming\r\n");
    // The DLNA fields appear because the request asked for them. OP=01 announces seeking by bytes
    // and not by time, which agrees with the 406 given to a TimeSeekRange request below.
    EXPECT_EQ(partial.head, "HTTP/1.0 206 Partial Content\r\nDate: *\r\nContent-Type: video/x-matroska\r\n"
                            "Content-Length: 500\r\nAccept-Ranges: bytes\r\nContent-Range: bytes 500-999/1000\r\n" +
                            validators +
                            "contentFeatures.dlna.org: DLNA.ORG_OP=01;DLNA.ORG_CI=0;"
                            "DLNA.ORG_FLAGS=01700000000000000000000000000000\r\ntransferMode.dlna.org: Streaming\r\n\r\n");
    EXPECT_EQ(partial.body, bytes.mid(500));
    EXPECT_EQ(exchange(QUrl(mkv), "GET", "Range: bytes=1000-\r\n").head,
              "HTTP/1.0 416 Range Not Satisfiable\r\nDate: *\r\nContent-Range: bytes */1000\r\nContent-Length: 0\r\n\r\n");
    // Interactive transfer is meant for images and the like, so for a film it is refused, and the
    // refusal has no body.
    EXPECT_EQ(exchange(QUrl(mkv), "GET", "transferMode.dlna.org: Interactive\r\n").head,
              "HTTP/1.0 406 Not Acceptable\r\nDate: *\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(exchange(QUrl(mkv), "GET", "TimeSeekRange.dlna.org: npt=10-\r\n").status, 406);
    const ReceivedAnswer head = exchange(QUrl(mkv), "HEAD");
    // The two heads are compared whole, so a field added to GET must be added to HEAD too.
    EXPECT_EQ(head.head, exchange(QUrl(mkv)).head);
    EXPECT_TRUE(head.body.isEmpty());

    const QString avi = proxy.registerFile(writeFile(dir, "film.avi", bytes));
    const ReceivedAnswer aviAnswer = exchange(QUrl(avi), "GET", "getcontentFeatures.dlna.org: 1\r\n");
    EXPECT_EQ(aviAnswer.field("Content-Type"), "application/octet-stream");
    // The type of this container is not known to the route, so it has no DLNA features to state,
    // even though the request asks for them.
    EXPECT_FALSE(aviAnswer.has("contentFeatures.dlna.org"));

    const QString emptyPath = writeFile(dir, "empty.ts", {});
    const QString empty = proxy.registerFile(emptyPath);
    EXPECT_EQ(exchange(QUrl(empty)).head, "HTTP/1.0 200 OK\r\nDate: *\r\nContent-Type: video/mp2t\r\nContent-Length: 0\r\n"
                                          "Accept-Ranges: bytes\r\n" +
                                              validatorLines(emptyPath) + "\r\n");
    // An empty file has no first byte, so even "bytes=0-" cannot be met; without a Range it is an
    // ordinary 200 of length 0, as checked above.
    EXPECT_EQ(exchange(QUrl(empty), "GET", "Range: bytes=0-\r\n").field("Content-Range"), "bytes */0");
}

// A ranged request whose If-Range names another version of the body gets
// the whole current one, on the stream route (whether the upstream honours
// If-Range or not) and on the file route, and both pass the validators on.
TEST_F(MediaProxyTest, IfRangeIsHonouredAndValidatorsGoOn) {
    QByteArray bytes;
    for (int i = 0; i < 1000; ++i) bytes.append(char(i % 253));
    // An hour back, so that the date is well before the Date of the answer. A Last-Modified too
    // close to it is only a weak validator, and the rows that send the date would then get 200.
    const QByteArray lastModified = tavro::formatHttpDate(QDateTime::currentDateTimeUtc().addSecs(-3600));
    // Builds a handler for either kind of upstream. The inner function copies all it uses, as it
    // runs long after this one has returned.
    const auto ranged = [bytes, lastModified](bool honoursIfRange) {
        return [=](const tavro::test::RecordedRequest& r) {
            FakeResponse answer{200,
                                {{"Content-Type", "video/mp4"}, {"Accept-Ranges", "bytes"}, {"ETag", "\"v2\""},
                                 {"Last-Modified", lastModified},
                                 {"Date", tavro::formatHttpDate(QDateTime::currentDateTimeUtc())}},
                                bytes};
            const auto range = r.headers.value("Range");
            const auto ifRange = r.headers.value("If-Range");
            // The whole body goes out without a Range, or when this upstream minds If-Range and
            // the value is neither its tag nor its date. With false the mismatch is overlooked and
            // 206 is sent, which the proxy then has to catch itself.
            if (!range || (honoursIfRange && ifRange && *ifRange != "\"v2\"" && *ifRange != lastModified))
                return answer;
            answer.status = 206;
            // The slice is fixed, not read from the request, so callers must ask for bytes
            // 100-199.
            answer.body = bytes.mid(100, 100);
            answer.headers.add("Content-Range", "bytes 100-199/1000");
            return answer;
        };
    };
    upstream.onRequest("GET", "/honours.mp4", ranged(true));
    upstream.onRequest("GET", "/ignores.mp4", ranged(false));
    const QString path = writeFile(dir, "film.mp4", bytes);
    // Changed well before the answer: its date is a strong validator too.
    {
        QFile file(path);
        // Opened for reading and writing because WriteOnly would empty the file, and setFileTime
        // needs it open.
        file.open(QIODevice::ReadWrite);
        file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime);
    }
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    // Read after the time was set back; taken earlier, the date would be that of writing, and the
    // rows that send it would no longer match.
    const tavro::FileValidators local = tavro::validatorsOf(file);
    const QString fileUrl = proxy.registerFile(path);
    // The app's own file server as the upstream: its answers carry no Date.
    upstream.onRaw("", "/served.mp4", [path](tavro::HttpResponderPtr r) -> QCoro::Task<void> {
        co_await tavro::serveFile(r, path, "video/mp4");
    });
    const QString served = proxy.registerMedia(up("/served.mp4"));

    struct Row {
        QString url;
        QByteArray ifRange;  // none: no If-Range
        int status;
    };
    const QString honours = proxy.registerMedia(up("/honours.mp4"));
    const QString ignores = proxy.registerMedia(up("/ignores.mp4"));
    const QByteArray localTag = QByteArray::fromStdString(local.etag);
    const QByteArray localDate = QByteArray::fromStdString(local.lastModified);
    // The rows cover no validator, a matching tag, a matching date and a mismatch. A weak tag,
    // marked W/, gives 200 even when the rest is equal, since If-Range needs a strong match: parts
    // of two versions could otherwise be joined.
    const Row rows[] = {
        {honours, {}, 206},
        {honours, "\"v2\"", 206},
        {honours, lastModified, 206},
        {honours, "\"nomatch\"", 200},
        {ignores, "\"v2\"", 206},
        {ignores, lastModified, 206},
        {ignores, "\"nomatch\"", 200},
        {ignores, "W/\"v2\"", 200},
        {fileUrl, {}, 206},
        {fileUrl, localTag, 206},
        {fileUrl, localDate, 206},
        {fileUrl, "\"nomatch\"", 200},
        {fileUrl, "W/" + localTag, 200},
        {served, localTag, 206},
        {served, localDate, 206},
        {served, "Thu, 02 Jan 2020 03:04:05 GMT", 200},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url.toStdString() + " If-Range: " + row.ifRange.toStdString());
        const ReceivedAnswer answer =
            exchange(QUrl(row.url), "GET",
                     "Range: bytes=100-199\r\n" +
                         (row.ifRange.isEmpty() ? QByteArray() : "If-Range: " + row.ifRange + "\r\n"));
        EXPECT_EQ(answer.status, row.status);
        EXPECT_EQ(answer.body, row.status == 206 ? bytes.mid(100, 100) : bytes);
        // Here local is a flag that hides the validators of the same name outside the loop. The
        // file route and the served upstream share one file, so the same tag and date are expected
        // from both.
        const bool local = row.url == fileUrl || row.url == served;
        EXPECT_EQ(answer.field("ETag"), local ? localTag : QByteArray("\"v2\""));
        EXPECT_EQ(answer.field("Last-Modified"), local ? localDate : lastModified);
    }
    // An upstream that ignores If-Range and dates its answer in the second
    // it last changed: the date is weak, the whole body goes.
    const QByteArray now = tavro::formatHttpDate(QDateTime::currentDateTimeUtc());
    // The one value of now serves as Last-Modified and as Date, so the two are equal however long
    // the test takes.
    upstream.onRequest("GET", "/fresh.mp4", [bytes, now](const tavro::test::RecordedRequest& r) {
        FakeResponse answer{200, {{"Content-Type", "video/mp4"}, {"Last-Modified", now}, {"Date", now}}, bytes};
        if (r.headers.contains("Range")) {
            answer.status = 206;
            answer.body = bytes.mid(100, 100);
            answer.headers.add("Content-Range", "bytes 100-199/1000");
        }
        return answer;
    });
    const ReceivedAnswer fresh =
        exchange(QUrl(proxy.registerMedia(up("/fresh.mp4"))), "GET", "Range: bytes=100-199\r\nIf-Range: " + now + "\r\n");
    // The If-Range date matches exactly and still gets 200. The file could have changed again
    // within that second without the date showing it, so a part might belong to another version.
    EXPECT_EQ(fresh.status, 200);
    EXPECT_EQ(fresh.body, bytes);
}

TEST_F(MediaProxyTest, FileRouteSlicesAndSubtitles) {
    QByteArray bytes;
    for (int i = 0; i < 1000; ++i) bytes.append(char(i % 251));
    const QString mp4 = proxy.registerFile(writeFile(dir, "clip.mp4", bytes));
    // Both ends are inclusive: 188 to 375 is 188 bytes, one packet. The slice is an answer in its
    // own right, so it is 200 and not 206, and its type is that of a transport stream whatever the
    // file's extension.
    const ReceivedAnswer slice = exchange(QUrl(mp4 + "?start=188&end=375"));
    EXPECT_EQ(slice.status, 200);
    EXPECT_EQ(slice.field("Content-Type"), "video/mp2t");
    EXPECT_EQ(slice.body, bytes.mid(188, 188));
    // Unlike the end of a Range header, an end past the file is not cut back: 1200 in a file of
    // 1000 bytes is refused with 416.
    EXPECT_EQ(exchange(QUrl(mp4 + "?start=900&end=1200")).status, 416);
    EXPECT_EQ(exchange(QUrl(mp4 + "?start=900&end=1200")).field("Content-Range"), "bytes */1000");
    EXPECT_EQ(exchange(QUrl(mp4 + "?start=-5&end=10")).status, 416);
    EXPECT_EQ(exchange(QUrl(mp4 + "?start=a&end=10")).status, 500);

    // A local SRT is converted as it is served, so the type is that of VTT. Text without cues,
    // such as "just words" below, cannot be converted and keeps its SRT type.
    const ReceivedAnswer srt = exchange(QUrl(proxy.registerFile(writeFile(dir, "s.srt", "1\n00:00:01,000 --> 00:00:02,000\nA\n"))));
    EXPECT_EQ(srt.field("Content-Type"), "text/vtt");
    EXPECT_TRUE(srt.body.startsWith("WEBVTT"));
    const ReceivedAnswer vtt = exchange(QUrl(proxy.registerFile(
        writeFile(dir, "m.vtt", "WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:1,LOCAL:00:00:00.000\n\n00:01.000 --> 00:02.000\nB\n"))));
    EXPECT_FALSE(vtt.body.contains("X-TIMESTAMP-MAP"));
    EXPECT_EQ(exchange(QUrl(proxy.registerFile(writeFile(dir, "x.srt", "just words")))).field("Content-Type"), "text/srt");
    EXPECT_EQ(exchange(QUrl(proxy.registerFile(dir.filePath("missing.mkv")))).status, 404);
}

TEST_F(MediaProxyTest, HlsStreamRouteReadsItsStartFromSeekHeadersThenT) {
    QByteArray playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n";
    for (int i = 0; i < 6; ++i) {
        playlist += "#EXTINF:10.0,\nseg" + QByteArray::number(i) + ".ts\n";
        // Each segment has a PID of its own, 0x100 plus its number, so the joined body shows which
        // segments went out and in what order.
        upstream.on("GET", "/live/seg" + QByteArray::number(i) + ".ts", FakeResponse::text(payload(0x100 + i)));
    }
    upstream.on("GET", "/live/index.m3u8", FakeResponse::text(playlist + "#EXT-X-ENDLIST\n"));
    // Replaces the segment set in the loop: one that fails in the middle is left out, and the
    // stream goes on with the next.
    upstream.on("GET", "/live/seg3.ts", FakeResponse::text("missing", 404));
    const QString url = proxy.registerHlsAsStream(up("/live/index.m3u8"));

    const ReceivedAnswer fromT = exchange(QUrl(url + "?t=25"));
    // 25 seconds falls into the third segment, which runs from 20 to 30. Output can start only at
    // a segment's edge, so the start goes back to 20, and the fields state that time rather than
    // the one asked for.
    EXPECT_EQ(fromT.field("TimeSeekRange.dlna.org"), "npt=20.000-60.000/60.000");
    EXPECT_EQ(fromT.field("X-Seek-Range"), "npt=20.000-60.000");
    // Segments 2, 4 and 5 (3 answers 404 and is skipped).
    EXPECT_EQ(fromT.body, payload(0x102) + payload(0x104) + payload(0x105));

    const ReceivedAnswer fromHeader = exchange(QUrl(url + "?t=42"), "GET", "TimeSeekRange.dlna.org: npt=50.5-\r\n");
    // The header wins over the parameter: 50.5 goes back to 50, where t=42 would have given 40.
    EXPECT_EQ(fromHeader.field("TimeSeekRange.dlna.org"), "npt=50.000-60.000/60.000");
    const ReceivedAnswer past = exchange(QUrl(url + "?t=600"));
    // A start past the 60 seconds there are is no error: the answer is 200 with nothing in it.
    EXPECT_EQ(past.status, 200);
    EXPECT_TRUE(past.body.isEmpty());

    // URI lines without their #EXTINF are segments too, as the rewriter
    // has them.
    upstream.on("GET", "/bare/index.m3u8", FakeResponse::text("#EXTM3U\n#EXTINF:10,\nb0.ts\nb1.ts\n#EXT-X-ENDLIST\n"));
    upstream.on("GET", "/bare/b0.ts", FakeResponse::text(payload(0x200)));
    upstream.on("GET", "/bare/b1.ts", FakeResponse::text(payload(0x201)));
    EXPECT_EQ(exchange(QUrl(proxy.registerHlsAsStream(up("/bare/index.m3u8")))).body, payload(0x200) + payload(0x201));

    upstream.on("GET", "/enc.m3u8", FakeResponse::text("#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\"\n#EXTINF:1,\na.ts\n"));
    // The route joins segments into one plain stream, where there is no place to hand the receiver
    // a key, so an encrypted playlist is refused.
    EXPECT_EQ(exchange(QUrl(proxy.registerHlsAsStream(up("/enc.m3u8")))).status, 502);
    // A token of another kind of route is not an HLS stream.
    QString notHls = proxy.registerMedia(up("/x"));
    // The token is a valid one, only moved to another route. Each route must check the kind of
    // entry as well as its presence.
    notHls.replace("/stream/", "/ts-stream/");
    EXPECT_EQ(exchange(QUrl(notHls)).status, 404);
}

namespace {

// An alternate-audio source on the fake upstream: a master whose variant
// names the audio group "aud", eight 4 s video segments and four 8 s audio
// segments, each a small transport stream.
void scriptAlternateAudio(FakeHttpServer& upstream) {
    upstream.on("GET", "/alt/master.m3u8",
                FakeResponse::text("#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"en\",URI=\"a.m3u8\"\n"
                                   "#EXT-X-STREAM-INF:BANDWIDTH=900,AUDIO=\"aud\",RESOLUTION=160x90\nv.m3u8\n"));
    QByteArray video = "#EXTM3U\n";
    QByteArray audio = "#EXTM3U\n";
    // Times are in ticks of 90 kHz. Video segment i starts at 4i+1 seconds, and audio segment i
    // has one start at 8i+1 and another at 8i+5, so two video segments share an audio segment: v6
    // and v7, at 25 and 29 seconds, both go with a3.
    for (int i = 0; i < 8; ++i) {
        video += "#EXTINF:4.0,\nv" + QByteArray::number(i) + ".ts\n";
        upstream.on("GET", "/alt/v" + QByteArray::number(i) + ".ts",
                    FakeResponse::text(pat({{1, 0x40}}) + pmt(0x40, 0x41, {{0x1B, 0x41}}) + pesStart(0x41, 90000 * (4 * i + 1))));
    }
    for (int i = 0; i < 4; ++i) {
        audio += "#EXTINF:8.0,\na" + QByteArray::number(i) + ".ts\n";
        upstream.on("GET", "/alt/a" + QByteArray::number(i) + ".ts",
                    FakeResponse::text(pat({{1, 0x50}}) + pmt(0x50, 0x51, {{0x0F, 0x51}}) + pesStart(0x51, 90000 * (8 * i + 1)) +
                                       pesStart(0x51, 90000 * (8 * i + 5))));
    }
    upstream.on("GET", "/alt/v.m3u8", FakeResponse::text(video + "#EXT-X-ENDLIST\n"));
    upstream.on("GET", "/alt/a.m3u8", FakeResponse::text(audio + "#EXT-X-ENDLIST\n"));
}

}  // namespace

TEST_F(MediaProxyTest, AlternateAudioRouteServesPlaylistsAndMuxedSegments) {
    scriptAlternateAudio(upstream);
    const std::optional<QString> master = runTask(proxy.registerAltAudioMuxed(up("/alt/master.m3u8")));
    ASSERT_TRUE(master);
    // The playlists and segments lie side by side under one token, so cutting off the master's
    // name gives the start of all their URLs.
    const QString prefix = master->left(master->size() - QStringLiteral("master.m3u8").size());
    // The audio group is gone from the master: the sound is now inside the segments, so the
    // variant lists an audio codec beside the video one and refers to no separate rendition.
    EXPECT_EQ(exchange(QUrl(*master)).body, "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-INDEPENDENT-SEGMENTS\n"
                                            "#EXT-X-STREAM-INF:BANDWIDTH=900,CODECS=\"avc1.4D4028,mp4a.40.2\","
                                            "RESOLUTION=160x90\n" + (prefix + "variant.m3u8\n").toUtf8());
    const QByteArray variant = exchange(QUrl(prefix + "variant.m3u8")).body;
    EXPECT_TRUE(variant.contains("#EXTINF:4.0,\n" + (prefix + "seg7.ts").toUtf8() + "\n#EXT-X-ENDLIST\n"));

    // Cleared so that the counts below belong to this one segment and not to the registration
    // before it.
    upstream.clearRequests();
    // The number is read as a number, so leading zeros do no harm. Segment 7 covers seconds 28 to
    // 32, which lies in the fourth audio segment, 24 to 32, so one video and one audio file are
    // fetched.
    const ReceivedAnswer seg7 = exchange(QUrl(prefix + "seg007.ts"));
    EXPECT_EQ(seg7.status, 200);
    EXPECT_EQ(seg7.field("Content-Type"), "video/mp2t");
    EXPECT_EQ(upstream.count("/alt/v7.ts"), 1);
    EXPECT_EQ(upstream.count("/alt/a3.ts"), 1);
    // The muxer writes tables of its own: the two inputs come with different ones, and a single
    // program has to name both streams.
    EXPECT_EQ(seg7.body.left(188), PsiBuilder::buildPatPacket());

    // There are eight segments, 0 to 7. A number past them is a well-formed request that fails,
    // 502, while a name without a number is not a segment at all, 404.
    EXPECT_EQ(exchange(QUrl(prefix + "seg8.ts")).status, 502);
    EXPECT_EQ(exchange(QUrl(prefix + "seg.ts")).status, 404);
    // An error page is no segment: the download fails and so does the answer.
    upstream.on("GET", "/alt/v2.ts", FakeResponse::text("<html>gone</html>", 404));
    EXPECT_EQ(exchange(QUrl(prefix + "seg2.ts")).status, 502);

    // A source without separate audio gives no plan.
    upstream.on("GET", "/plain.m3u8", FakeResponse::text("#EXTM3U\n#EXTINF:4,\nv0.ts\n"));
    EXPECT_EQ(runTask(proxy.registerAltAudioMuxed(up("/plain.m3u8"))), std::nullopt);
    upstream.on("GET", "/down.m3u8", FakeResponse::hanging());
    upstream.stop();
    // An upstream that cannot be reached gives the same empty result as a source without separate
    // audio, so a caller cannot tell the two apart by it.
    EXPECT_EQ(runTask(proxy.registerAltAudioMuxed(up("/down.m3u8"))), std::nullopt);
}

TEST_F(MediaProxyTest, ProbesTheDurationOfCompleteSources) {
    upstream.on("GET", "/p/master.m3u8",
                FakeResponse::text("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nlow.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=9\nhigh.m3u8\n"));
    upstream.on("GET", "/p/high.m3u8", FakeResponse::text("#EXTINF:1.25,\na\n#EXTINF:0.0625,\nb\n#EXT-X-ENDLIST\n"));
    upstream.on("GET", "/p/live.m3u8", FakeResponse::text("#EXTINF:4,\na\n"));
    upstream.on("GET", "/p/bad.m3u8", FakeResponse::text("#EXTINF:4,\n\xff\xfe\n#EXT-X-ENDLIST\n"));
    // The variant with the highest bandwidth is measured; low.m3u8 is not even scripted. 1.25 and
    // 0.0625 seconds make 1312.5 ms, which is rounded up to 1313.
    EXPECT_EQ(runTask(proxy.probeHlsDuration(up("/p/master.m3u8"))), std::chrono::milliseconds(1313));
    // Without an end tag the playlist may still grow, so the sum of its segments is not a
    // duration.
    EXPECT_EQ(runTask(proxy.probeHlsDuration(up("/p/live.m3u8"))), std::nullopt);
    // This one has its end tag, but the bytes FF FE are not valid UTF-8, so the text is rejected
    // instead of summed.
    EXPECT_EQ(runTask(proxy.probeHlsDuration(up("/p/bad.m3u8"))), std::nullopt);
    proxy.stop();
    // The upstream still serves this playlist, so the empty result comes from the proxy being
    // stopped.
    EXPECT_EQ(runTask(proxy.probeHlsDuration(up("/p/master.m3u8"))), std::nullopt);
}
