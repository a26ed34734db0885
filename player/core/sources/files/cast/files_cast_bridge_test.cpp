// The files cast bridge as a receiver sees it: ranges of a local file and of
// an S3 object through the relay, tokens, methods, subtitles as WebVTT, a
// presigned HEAD, healing, and a clip that ffprobe reads through it.
#include "player/core/sources/files/cast/files_cast_bridge.h"
#include "player/core/sources/files/cast/subtitle_vtt.h"

#include "player/core/sources/files/backend/s3_backend.h"
#include "player/core/sources/files/backend/webdav_backend.h"
#include "player/domain/source_exception.h"
#include "player/foundation/http/http_client.h"
#include "player/foundation/http/http_date.h"
#include "player/foundation/http/http_file_response.h"
#include "player/foundation/http/http_socket_stream.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/child_server.h"
#include "tests/support/dav_servers.h"
#include "tests/support/log_capture.h"
#include "tests/support/missing_tool.h"
#include "tests/support/qt_printers.h"
#include "tests/support/raw_http_client.h"
#include "tests/support/relayed_range_cases.h"
#include "tests/support/run_task.h"
#include "tests/support/tcp_buffers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::runTask;
using test::tcpBufferMaximum;

// Holds what curl left behind after one run. `status` stays 0 when no response arrived, for
// example when the connection was refused, so a test can tell "no answer" from an HTTP error.
struct CurlAnswer {
    int status = 0;
    QByteArray headers;
    QByteArray body;
    // Searches the raw header block line by line, ignoring case, and returns the first match
    // without its trailing CR. `name` goes into the pattern unescaped, so it must hold no regex
    // metacharacters. A header that is absent gives an empty value, the same as one sent empty;
    // the tests rely on this to check that Content-Range is missing.
    QByteArray header(const char* name) const {
        const QRegularExpression re(QStringLiteral("(?im)^%1:\\s*(.*?)\\r?$").arg(QString::fromLatin1(name)));
        return re.match(QString::fromLatin1(headers)).captured(1).toLatin1();
    }
};

// curl, run beside the event loop the bridge answers on.
CurlAnswer curl(const QString& url, QStringList extra = {}) {
    QTemporaryDir dir;
    QProcess process;
    // Headers and body go to separate files, so a binary body comes back byte for byte and never
    // mixes with the header text. The URL is placed last, after the extra options of the caller.
    process.start(QStringLiteral("curl"), QStringList{QStringLiteral("-sS"), QStringLiteral("-D"), dir.filePath(QStringLiteral("h")),
                                                      QStringLiteral("-o"), dir.filePath(QStringLiteral("b"))} +
                                              extra + QStringList{url});
    // `waitForFinished` would block the thread whose event loop has to accept and answer curl's
    // request, and the two would wait for each other. Spinning the loop lets the bridge work while
    // curl runs. After 60 seconds the wait ends and whatever was written by then is read.
    test::spinUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(60));
    CurlAnswer answer;
    QFile h(dir.filePath(QStringLiteral("h")));
    if (h.open(QIODevice::ReadOnly)) answer.headers = h.readAll();
    QFile b(dir.filePath(QStringLiteral("b")));
    if (b.open(QIODevice::ReadOnly)) answer.body = b.readAll();
    // Without the multiline option, `^` matches just the start of the dump, so the first status
    // line counts: "HTTP/1.1 206 Partial Content" gives 206. With no match the captured text is
    // empty and `toInt` yields 0.
    const auto m = QRegularExpression(QStringLiteral("^HTTP/\\S+ (\\d{3})")).match(QString::fromLatin1(answer.headers));
    answer.status = m.captured(1).toInt();
    return answer;
}

// A pattern that shows misplaced ranges. 251 is prime, so the values repeat only after 251 bytes:
// byte 10 is 70, byte 35 is 245 and byte 36 is 252 % 251 = 1. A body that is shifted by fewer than
// 251 bytes therefore differs from the expected slice, where constant filler would hide the shift.
QByteArray bytes(int n) {
    QByteArray data;
    for (int i = 0; i < n; ++i) data.append(char(i * 7 % 251));
    return data;
}

// Gives each test its own bridge, so session ids start again from 1, and a 1000-byte media file in
// a temporary directory. No server listens until a test calls `openSession`. Members are destroyed
// in reverse order, so the directory goes before the bridge does.
class CastBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty()) TAVRO_SKIP_MISSING_TOOL() << "curl is not installed";
        ASSERT_TRUE(dir.isValid());
        // The extension is in upper case on purpose for the tests: the session must report it as
        // "mkv", and its URL must end in "/media.mkv".
        path = dir.filePath(QStringLiteral("Film.MKV"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes(1000));
    }
    // A fixed loopback address replaces the search for a LAN address, so the session URLs can be
    // reached by curl on the same machine, whatever network it has.
    FilesCastBridge bridge{[] { return std::optional<QString>(QStringLiteral("127.0.0.1")); }};
    QTemporaryDir dir;
    QString path;
};

TEST_F(CastBridgeTest, RangesOfALocalFile) {
    const FilesCastSession session = runTask(bridge.openSession({path, {}}, QStringLiteral("video/x-matroska"), {}));
    EXPECT_EQ(session.extension, QStringLiteral("mkv"));
    EXPECT_TRUE(session.mediaUrl().endsWith(QStringLiteral("/f/") + session.token + QStringLiteral("/media.mkv")));
    // 32 lower-case hex digits carry 128 bits, and they need no percent-encoding in the URL path.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(session.token).hasMatch());
    const QByteArray data = bytes(1000);

    struct Row {
        const char* range;
        int status;
        QByteArray contentRange;
        QByteArray body;
    };
    // Valid positions in the 1000-byte file are 0 to 999. A suffix counts from the end, so "-200"
    // starts at 1000 - 200 = 800, and "-2000" is cut to the whole file. An end past 999 is cut to
    // 999, even when the number fits no 64-bit integer. A start at 1000 or beyond, a reversed pair
    // and a list of ranges get 416, whose Content-Range names just the length. A null range sends
    // no Range header and expects a plain 200.
    const Row rows[] = {
        {nullptr, 200, {}, data},
        {"bytes=0-", 206, "bytes 0-999/1000", data},
        {"bytes=-200", 206, "bytes 800-999/1000", data.mid(800)},
        {"bytes=-2000", 206, "bytes 0-999/1000", data},
        {"bytes=500-99999", 206, "bytes 500-999/1000", data.mid(500)},
        {"bytes=10-19", 206, "bytes 10-19/1000", data.mid(10, 10)},
        {"bytes=1000-", 416, "bytes */1000", {}},
        {"bytes=5-2", 416, "bytes */1000", {}},
        {"bytes=0-1,5-6", 416, "bytes */1000", {}},
        {"bytes=99999999999999999999-", 416, "bytes */1000", {}},
        // The unit in any case; another unit is not ours: the whole file.
        {"BYTES=0-1", 206, "bytes 0-1/1000", data.left(2)},
        {"items=0-1", 200, {}, data},
        // An end past every file is the file's end.
        {"bytes=0-18446744073709551615", 206, "bytes 0-999/1000", data},
        {"bytes=0-99999999999999999999", 206, "bytes 0-999/1000", data},
    };
    // Content-Range is compared on the 200 rows too, where the empty value means that the header
    // must be absent. The CORS and content type headers are expected on the 416 answers as well.
    for (const Row& row : rows) {
        QStringList extra;
        if (row.range) extra << QStringLiteral("-H") << QStringLiteral("Range: ") + QString::fromLatin1(row.range);
        const CurlAnswer answer = curl(session.mediaUrl(), extra);
        EXPECT_EQ(answer.status, row.status) << (row.range ? row.range : "none");
        EXPECT_EQ(answer.header("content-range"), row.contentRange) << (row.range ? row.range : "none");
        EXPECT_EQ(answer.body, row.body) << (row.range ? row.range : "none");
        EXPECT_EQ(answer.header("access-control-allow-origin"), "*");
        EXPECT_EQ(answer.header("content-type"), "video/x-matroska");
    }
    const CurlAnswer head = curl(session.mediaUrl(), {QStringLiteral("-I")});
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-length"), "1000");
    EXPECT_EQ(head.header("accept-ranges"), "bytes");

    QFile empty(dir.filePath(QStringLiteral("empty.mp4")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    const auto zero = runTask(bridge.openSession({QUrl::fromLocalFile(empty.fileName()).toString(), {}},
                                                 QStringLiteral("video/mp4"), {}));
    EXPECT_EQ(curl(zero.mediaUrl(), {QStringLiteral("-H"), QStringLiteral("Range: bytes=0-")}).status, 416);
}

// A download that holds `held` and resumes with "curl -C -": the file as it
// stands once curl is done.
QByteArray curlResume(const QString& url, const QByteArray& held) {
    // With "-C -" curl takes the offset from the size of the output file: 300 bytes held make it
    // ask for "bytes=300-" and append the answer. The partial file must be closed before curl
    // starts, or the held bytes might still sit in the buffer of `QFile` and curl would see a
    // shorter file.
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out"));
    QFile partial(out);
    if (!partial.open(QIODevice::WriteOnly)) return {};
    partial.write(held);
    partial.close();
    QProcess process;
    process.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("-C"), QStringLiteral("-"),
                                           QStringLiteral("-o"), out, url});
    test::spinUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(60));
    QFile done(out);
    return done.open(QIODevice::ReadOnly) ? done.readAll() : QByteArray();
}

// If-Range against a local file and, forwarded, against an HTTP origin: the
// range for the version the receiver holds, the whole file for any other.
TEST_F(CastBridgeTest, ValidatorsAndIfRange) {
    test::FakeHttpServer upstream;
    ASSERT_TRUE(upstream.start());
    const QByteArray data = bytes(1000);
    {
        // A file changed in the very second of an answer has no strong date.
        QFile file(path);
        // ReadWrite keeps the 1000 bytes, which WriteOnly would truncate, and `setFileTime` needs
        // an open file. HTTP dates count whole seconds, so moving the time back by 60 seconds lets
        // Last-Modified serve as a strong validator; the row below that sends the date in If-Range
        // and expects 206 depends on it.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60), QFileDevice::FileModificationTime));
    }
    upstream.onRaw("", "/media.mkv", [this](HttpResponderPtr r) -> QCoro::Task<void> {
        co_await serveFile(r, path, "video/x-matroska");
    });
    const FilesCastSession relayed =
        runTask(bridge.openSession({upstream.origin() + QStringLiteral("/media.mkv"), {}}, QStringLiteral("video/x-matroska"), {}));
    // Fetches the whole file first to learn its current validators, then plays them back through
    // If-Range. An `ASSERT` in here leaves just the lambda; the test itself goes on.
    auto check = [&](const QString& url, const char* which) {
        SCOPED_TRACE(which);
        const CurlAnswer whole = curl(url);
        const QByteArray etag = whole.header("etag");
        const QByteArray date = whole.header("last-modified");
        ASSERT_TRUE(etag.startsWith('"') && etag.endsWith('"')) << etag.constData();
        ASSERT_TRUE(parseHttpDate(QString::fromLatin1(date))) << date.constData();
        // If-Range needs a strong match. The exact ETag and the exact date give the ten bytes 10
        // to 19; an unknown tag, or the right tag marked weak with "W/", gives all 1000 bytes with
        // status 200. A 206 there could make a receiver join pieces of two versions.
        const std::pair<QByteArray, int> rows[] = {{etag, 206}, {date, 206}, {"\"stale\"", 200}, {"W/" + etag, 200}};
        for (const auto& [ifRange, status] : rows) {
            const CurlAnswer answer = curl(url, {QStringLiteral("-H"), QStringLiteral("Range: bytes=10-19"), QStringLiteral("-H"),
                                                 QStringLiteral("If-Range: ") + QString::fromLatin1(ifRange)});
            EXPECT_EQ(answer.status, status) << ifRange.constData();
            EXPECT_EQ(answer.body, status == 206 ? data.mid(10, 10) : data) << ifRange.constData();
        }
        // The result equals `data` only if the server answers with the remaining 700 bytes from
        // position 300. An answer that ignored the range would not complete the file.
        EXPECT_EQ(curlResume(url, data.left(300)), data);
    };
    // This has to run before the local session is opened, because that session replaces this one
    // and its URL then answers 403.
    check(relayed.mediaUrl(), "relayed");
    // The origin saw each receiver's If-Range with its Range.
    QList<QByteArray> forwarded;
    for (const auto& request : upstream.requests())
        if (auto value = request.headers.value("if-range")) forwarded << *value;
    // `check` has run once by now and sent If-Range in its four table rows. The plain first fetch
    // and the resuming curl send none, so another number means that a header was lost, added or
    // sent twice.
    EXPECT_EQ(forwarded.size(), 4);
    EXPECT_TRUE(forwarded.contains("\"stale\""));
    const FilesCastSession again = runTask(bridge.openSession({path, {}}, QStringLiteral("video/x-matroska"), {}));
    check(again.mediaUrl(), "local");
}

TEST_F(CastBridgeTest, TokensPathsAndMethods) {
    const FilesCastSession first = runTask(bridge.openSession({path, {}}, QStringLiteral("video/mp4"), {}));
    EXPECT_EQ(curl(first.mediaUrl()).status, 200);
    const FilesCastSession second = runTask(bridge.openSession({path, {}}, QStringLiteral("video/mp4"), {}));
    // The same file opened twice still gets a new token, and that is what cuts off whoever holds
    // the first URL. The ids below count up with the sessions of this bridge.
    EXPECT_NE(first.token, second.token);
    EXPECT_EQ(first.id, QStringLiteral("files-cast-1"));
    EXPECT_EQ(second.id, QStringLiteral("files-cast-2"));
    const CurlAnswer stale = curl(first.mediaUrl());
    EXPECT_EQ(stale.status, 403);
    EXPECT_EQ(stale.header("connection"), "close");  // no slot held without the token
    EXPECT_EQ(curl(second.mediaUrl()).status, 200);
    const QString base = second.baseUrl.toString();
    // The prefix and token are judged before the rest of the path. With both right, an unknown
    // name is a 404; with the wrong prefix the answer is 403 even though the token is valid, so a
    // caller without access learns nothing about which paths exist.
    EXPECT_EQ(curl(base + QStringLiteral("/f/") + second.token + QStringLiteral("/other")).status, 404);
    EXPECT_EQ(curl(base + QStringLiteral("/x/") + second.token + QStringLiteral("/media.mp4")).status, 403);
    // Reading is all that is offered, so POST gets 405. OPTIONS gets an empty 204, as a
    // browser-based receiver may send a CORS preflight before a request with a Range header.
    EXPECT_EQ(curl(second.mediaUrl(), {QStringLiteral("-X"), QStringLiteral("POST")}).status, 405);
    EXPECT_EQ(curl(second.mediaUrl(), {QStringLiteral("-X"), QStringLiteral("OPTIONS")}).status, 204);

    bridge.closeSession(QStringLiteral("files-cast-1"));  // not the active one
    EXPECT_EQ(curl(second.mediaUrl()).status, 200);
    bridge.closeSession(second.id);
    // Closing the active session stops the server, so `port` is empty and the next curl finds no
    // listener: its status is 0, not an HTTP error.
    EXPECT_FALSE(bridge.port());
    EXPECT_NE(curl(second.mediaUrl()).status, 200);

    // `openSession` succeeds for a file that no longer exists, and it starts the server again
    // after the close above. The missing file shows up as a 404 when the receiver asks for it.
    QFile::remove(path);
    const FilesCastSession gone = runTask(bridge.openSession({path, {}}, QStringLiteral("video/mp4"), {}));
    EXPECT_EQ(curl(gone.mediaUrl()).status, 404);
}

// Forty hosts holding idle connections (the old 32-per-host cap let 32 of
// them take every slot), and more asking without the token, cannot keep the
// receiver from its media: only the token lets a connection hold a slot.
TEST_F(CastBridgeTest, HostsWithoutTheTokenCannotCrowdOutTheReceiver) {
    const FilesCastSession session = runTask(bridge.openSession({path, {}}, QStringLiteral("video/x-matroska"), {}));
    const quint16 port = *bridge.port();
    std::vector<std::string> hosts;
    for (int i = 2; i < 42; ++i) hosts.push_back("127.0.0." + std::to_string(i));
    test::ForkedConnections flood({port}, 40, hosts);
    ASSERT_TRUE(test::spinUntil([&] { return flood.allMade(); }, std::chrono::seconds(60)));
    // These send a complete request with a wrong token, while the flood above stays silent. The
    // server must end every one of them by itself, which is why the number ended is compared with
    // the number made.
    test::HeldConnections guessers(port, "127.0.0.50", 20, "GET /f/00000000/media.mkv HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_TRUE(test::spinUntil([&] { return guessers.endedByServer() == guessers.made(); }, std::chrono::seconds(10)));
    // No request with the right token has been made yet, so whatever is still connected counts as
    // pending and must fit in that smaller limit.
    EXPECT_LE(bridge._server()->connectionCount(), HttpServerLimits::lan().maxPendingConnections);

    // `flood` lives until the end of the test, so both fetches below compete with its connections.
    const CurlAnswer answer = curl(session.mediaUrl(), {QStringLiteral("-r"), QStringLiteral("0-99")});
    EXPECT_EQ(answer.status, 206);
    EXPECT_EQ(answer.body, bytes(1000).left(100));
    EXPECT_EQ(curl(session.mediaUrl()).body, bytes(1000));
}

// Forty hosts that hold the session's URL and keep their connections after
// fetching it take every slot the listener has: a newcomer from an address
// below its share takes the place of one of theirs, so the receiver is
// served each of eight times.
TEST_F(CastBridgeTest, HostsWithTheTokenShareTheSlotsWithTheReceiver) {
    const FilesCastSession session = runTask(bridge.openSession({path, {}}, QStringLiteral("video/x-matroska"), {}));
    const quint16 port = *bridge.port();
    const int cap = connectionBudget();
    // Enough connections per address for forty addresses to pass the cap, although the division
    // rounds down: a cap of 250 gives 250 / 40 + 2 = 8, and 40 × 8 = 320. The per-address limit
    // may lower the number; the wait for a full server below then fails instead of letting the
    // test pass with free slots.
    const int perAddress = std::min(cap / 40 + 2, HttpServerLimits::lan().maxConnectionsPerAddress);
    std::vector<std::string> hosts;
    for (int i = 2; i < 42; ++i) hosts.push_back("127.0.0." + std::to_string(i));
    const QUrl media(session.mediaUrl());
    test::ForkedConnections holders({port}, perAddress, hosts,
                                    "GET " + media.path().toUtf8() + " HTTP/1.1\r\nHost: a\r\n\r\n");
    ASSERT_TRUE(test::spinUntil([&] { return holders.allMade(); }, std::chrono::seconds(60)));
    // The listener has to be full before curl starts. With a free slot left, the newcomer would
    // get in without displacing anyone and the test would prove nothing.
    ASSERT_TRUE(test::spinUntil([&] { return bridge._server()->connectionCount() >= cap; }, std::chrono::seconds(30)))
        << bridge._server()->connectionCount() << " of " << cap;
    for (int i = 0; i < 8; ++i) {
        const CurlAnswer answer = curl(session.mediaUrl(), {QStringLiteral("-r"), QStringLiteral("0-99")});
        EXPECT_EQ(answer.status, 206) << i;
        EXPECT_EQ(answer.body, bytes(1000).left(100)) << i;
    }
}

// Receivers that stop reading a relayed file hold their upstream back: the
// bridge reads it only as they take it. Once nothing more is written
// upstream, what was written for each receiver fits in the two connections
// between them (each at most its sender's and its receiver's largest
// kernel buffer), the relay's queue and its pieces, and the upstream's own
// queue. A relay that reads ahead never settles, and passes that bound.
TEST_F(CastBridgeTest, RelayedMediaIsReadOnlyAsReceiversTakeIt) {
    const qint64 sendMaximum = tcpBufferMaximum("tcp_wmem");
    const qint64 receiveMaximum = tcpBufferMaximum("tcp_rmem");
    // A maximum of 0 would drop the kernel buffers out of the bound below and make a correct relay
    // look as if it read ahead.
    ASSERT_GT(sendMaximum, 0);
    ASSERT_GT(receiveMaximum, 0);
    test::FakeHttpServer upstream;
    ASSERT_TRUE(upstream.start());
    constexpr qint64 upstreamQueue = 64 * 1024;
    // Shared with the handler's coroutines, which add to it while the test reads it from the same
    // event loop.
    auto written = std::make_shared<qint64>(0);
    upstream.onRaw("GET", "/live.ts", [written](HttpResponderPtr r) -> QCoro::Task<void> {
        r->setQueueLimit(upstreamQueue);
        // No length is given because the body has no end: the loop below writes until `write`
        // reports that the connection is gone. A finite file could be read to its end and look
        // settled even in a relay that reads ahead.
        r->writeHead(200, {{"Content-Type", "video/mp2t"}}, std::nullopt);
        const QByteArray piece(upstreamQueue, 'l');
        while (co_await r->write(piece)) *written += piece.size();
    });
    const FilesCastSession session =
        runTask(bridge.openSession({upstream.origin() + QStringLiteral("/live.ts"), {}}, QStringLiteral("video/mp2t"), {}));
    const QUrl media(session.mediaUrl());
    // Each receiver adds its share to the bound below. With kernel maxima of 4 MiB for sending and
    // 6 MiB for receiving, its two connections can hold 2 × (4 + 6) = 20 MiB, or 800 MiB for all
    // forty. The upstream's queue and the piece on top add 2 × 64 KiB each, and the relay adds its
    // own queue and two pieces.
    const int receivers = 40;
    // The relay holds its queue with one piece just added and one more in
    // its socket's read buffer; the upstream its queue and the piece on top.
    const qint64 bound =
        receivers * (2 * (sendMaximum + receiveMaximum) + kRelayQueue + 2 * kRelayPiece + 2 * upstreamQueue);
    {
        // Lives in a block of its own, so that leaving the block disconnects the receivers while
        // the bridge and the upstream are still there to be checked.
        std::vector<std::unique_ptr<test::HeldConnections>> stalled;
        for (int host = 2; host < 6; ++host)
            stalled.push_back(std::make_unique<test::HeldConnections>(
                *bridge.port(), ("127.0.0." + std::to_string(host)).c_str(), receivers / 4,
                "GET " + media.path().toUtf8() + " HTTP/1.1\r\nHost: a\r\n\r\n"));
        // All forty relays must have reached the upstream before the measuring starts. Otherwise a
        // count that is still 0 would stay unchanged for half a second and pass for settled.
        ASSERT_TRUE(test::spinUntil([&] { return upstream.count("/live.ts") == receivers; }, std::chrono::seconds(20)));
        // Settled: nothing more written upstream for half a second (given
        // up at once past the bound, so a relay that reads ahead is not let
        // pile up gigabytes first).
        qint64 seen = -1;
        QElapsedTimer unchanged;
        // `seen` starts at -1, a value `*written` never has, so the first pass always starts the
        // timer; `elapsed` must not be read on a timer that was never started. Each later change
        // starts the half second again.
        const bool settled = test::spinUntil([&] {
            if (*written > bound) return true;
            if (*written != seen) {
                seen = *written;
                unchanged.start();
            }
            return unchanged.elapsed() >= 500;
        }, std::chrono::seconds(10));
        // `settled` is also true when the wait gave up past the bound, so this line catches slow,
        // endless writing, and the comparison after it catches a relay that read too much. Both
        // are needed.
        EXPECT_TRUE(settled) << *written << " bytes written upstream and still writing";
        EXPECT_LE(*written, bound) << receivers << " receivers, kernel buffers up to " << sendMaximum << " sending and "
                                   << receiveMaximum << " receiving";
        // The bridge's own part of the bound: for each receiver a full queue and the one piece
        // that was added last.
        EXPECT_LE(bridge._server()->queuedBytes(), receivers * (kRelayQueue + kRelayPiece));
        EXPECT_EQ(bridge._server()->streamCount(), receivers);
    }
    // Their upstream requests end with them.
    EXPECT_TRUE(test::spinUntil([&] { return upstream.server().connectionCount() == 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(bridge._server()->streamCount(), 0);
}

TEST_F(CastBridgeTest, SubtitlesAsWebVtt) {
    const QString srt = dir.filePath(QStringLiteral("a.en.srt"));
    QFile file(srt);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The literal is split after the byte order mark because a hex escape takes every hex digit
    // that follows, so "\xBF1" would be read as one escape. The text also has CRLF line ends, a
    // decimal comma and a cue setting, which the conversion must drop, replace and keep in that
    // order.
    file.write("\xEF\xBB\xBF" "1\r\n00:00:01,500 --> 00:00:02,000 align:start\r\nHello\r\n");
    file.close();
    test::FakeHttpServer remote;
    ASSERT_TRUE(remote.start());
    remote.on("GET", "/sub.vtt", test::FakeResponse::text("00:01.000 --> 00:02.000\nHi"));
    remote.on("GET", "/missing.vtt", test::FakeResponse::text("no", 404));
    // The keys are the track ids in the URLs. "en 1" has a space, so it must be percent-encoded
    // when the URL is built and decoded again when the track is looked up.
    std::map<QString, FilesCastSubtitle> subtitles{
        {QStringLiteral("en 1"), {{srt, {}}, QStringLiteral("srt")}},
        {QStringLiteral("remote"), {{remote.origin() + QStringLiteral("/sub.vtt"), {{QStringLiteral("Authorization"), QStringLiteral("Basic x")}}},
                                    QStringLiteral("vtt")}},
        {QStringLiteral("gone"), {{remote.origin() + QStringLiteral("/missing.vtt"), {}}, QStringLiteral("vtt")}},
    };
    const FilesCastSession session = runTask(bridge.openSession({path, {}}, QStringLiteral("video/mp4"), subtitles));
    EXPECT_TRUE(session.subtitleUrl(QStringLiteral("en 1")).endsWith(QStringLiteral("/sub/en%201.vtt")));
    const CurlAnswer en = curl(session.subtitleUrl(QStringLiteral("en 1")));
    EXPECT_EQ(en.status, 200);
    EXPECT_EQ(en.header("content-type"), "text/vtt; charset=utf-8");
    EXPECT_EQ(en.body, "WEBVTT\n\n1\n00:00:01.500 --> 00:00:02.000 align:start\nHello\n");
    const CurlAnswer remoteAnswer = curl(session.subtitleUrl(QStringLiteral("remote")));
    EXPECT_EQ(remoteAnswer.body, "WEBVTT\n\n00:01.000 --> 00:02.000\nHi\n");
    // The headers stored with the subtitle go to its origin, as the receiver has no credentials of
    // its own to send.
    EXPECT_EQ(remote.requests("/sub.vtt").first().headers.valueOr("Authorization"), "Basic x");
    // Two ways to a 404: here the track is known but its origin does not deliver it, and on the
    // next line the id is not in the session's map.
    EXPECT_EQ(curl(session.subtitleUrl(QStringLiteral("gone"))).status, 404);
    EXPECT_EQ(curl(session.subtitleUrl(QStringLiteral("none"))).status, 404);
}

TEST_F(CastBridgeTest, RelaysHttpMediaWithItsHeadersAndNeverLeaksTheQuery) {
    test::FakeHttpServer upstream;
    ASSERT_TRUE(upstream.start());
    const QByteArray data = bytes(5000);
    const QString file = dir.filePath(QStringLiteral("up.bin"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(data);
    out.close();
    upstream.onRaw("", "/media.mp4", [file](HttpResponderPtr r) -> QCoro::Task<void> { co_await serveFile(r, file, "video/mp4"); });
    upstream.on("GET", "/broken.mp4", test::FakeResponse{500, {}, "x"});

    // A signed query like that of a presigned URL. The signature must reach the origin, or the
    // request would fail there, but it must not appear in the log.
    const QString secretQuery = QStringLiteral("?X-Amz-Signature=abc123&X-Amz-Credential=AK");
    const auto session = runTask(bridge.openSession(
        {upstream.origin() + QStringLiteral("/media.mp4") + secretQuery, {{QStringLiteral("Authorization"), QStringLiteral("Basic s3cret")}}},
        QStringLiteral("video/mp4"), {}));
    const CurlAnswer range = curl(session.mediaUrl(), {QStringLiteral("-H"), QStringLiteral("Range: bytes=100-199")});
    EXPECT_EQ(range.status, 206);
    EXPECT_EQ(range.header("content-range"), "bytes 100-199/5000");
    EXPECT_EQ(range.body, data.mid(100, 100));
    EXPECT_EQ(upstream.requests().last().headers.valueOr("Authorization"), "Basic s3cret");
    EXPECT_EQ(curl(session.mediaUrl()).body, data);

    // A presigned URL cannot be asked with HEAD: a one-byte GET tells the length.
    const CurlAnswer head = curl(session.mediaUrl(), {QStringLiteral("-I")});
    EXPECT_EQ(head.status, 200);
    // The origin's answer to "bytes=0-0" carries one byte and the range "bytes 0-0/5000". The
    // length sent on is the total after the slash, not the 1 byte received, and the receiver sees
    // a plain 200 without a Content-Range.
    EXPECT_EQ(head.header("content-length"), "5000");
    EXPECT_EQ(head.header("content-range"), QByteArray());
    EXPECT_EQ(upstream.requests().last().method, "GET");
    EXPECT_EQ(upstream.requests().last().headers.valueOr("range"), "bytes=0-0");

    // Capturing starts before the two failing sessions, so the last check covers what both of them
    // write to the log.
    test::LogCapture log;
    const auto broken = runTask(bridge.openSession({upstream.origin() + QStringLiteral("/broken.mp4") + secretQuery, {}},
                                                   QStringLiteral("video/mp4"), {}));
    EXPECT_EQ(curl(broken.mediaUrl()).status, 500);  // the upstream's status, relayed
    // Nothing is expected to listen on port 1, so the connection fails before there is any
    // upstream status to pass on. The bridge answers 502 itself, while the origin above that did
    // answer had its own 500 relayed.
    const auto closed = runTask(bridge.openSession({QStringLiteral("http://127.0.0.1:1/x.mp4") + secretQuery, {}},
                                                   QStringLiteral("video/mp4"), {}));
    EXPECT_EQ(curl(closed.mediaUrl()).status, 502);
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[FilesCastBridge] Request error: HttpFailure serving http://127.0.0.1:1/x.mp4")))
        << log.joined().toStdString();
    EXPECT_FALSE(log.joined().contains(QStringLiteral("abc123")));
}

// A partial answer of the origin goes on only when its range is the one the
// receiver asked for.
TEST_F(CastBridgeTest, RelayRefusesPartialAnswersThatDoNotFitTheRequest) {
    test::FakeHttpServer upstream;
    ASSERT_TRUE(upstream.start());
    const QByteArray data = bytes(1000);
    // The handler reads this pointer when a request arrives, so it has to point at a row before
    // curl runs; it is null until the loop starts.
    const test::RelayedRangeCase* current = nullptr;
    upstream.onRequest("GET", "/r.mp4", [&](const test::RecordedRequest&) {
        // The answer is always a 206 with the slice the row names, whatever range was asked for.
        // That is how the origin comes to contradict the request.
        test::FakeResponse answer{206, {{"Content-Type", "video/mp4"}}, data.mid(current->first, current->length)};
        if (current->contentRange) answer.headers.add("Content-Range", *current->contentRange);
        return answer;
    });
    const auto session = runTask(bridge.openSession({upstream.origin() + QStringLiteral("/r.mp4"), {}}, QStringLiteral("video/mp4"), {}));
    test::LogCapture log;
    for (const auto& row : test::kRelayedRangeCases) {
        SCOPED_TRACE(row.name);
        current = &row;
        const CurlAnswer answer =
            curl(session.mediaUrl(), {QStringLiteral("-H"), QStringLiteral("Range: ") + QString::fromLatin1(row.requestRange)});
        // The receiver's Range goes out unchanged even on the rows that are refused; what is
        // judged is the answer.
        EXPECT_EQ(upstream.requests().last().headers.value("range"), row.requestRange);
        EXPECT_EQ(answer.status, row.status);
        if (row.status == 206) {
            EXPECT_EQ(answer.header("content-range"), *row.contentRange);
            EXPECT_EQ(answer.body, data.mid(row.first, row.length));
        } else {
            // A refusal must carry none of the origin's bytes, since the receiver would place them
            // at the wrong position in the file.
            EXPECT_TRUE(answer.body.isEmpty());
        }
    }
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[FilesCastBridge] The origin's range does not fit the request (bytes=0-99 answered bytes 0-99/-5)")))
        << log.joined().toStdString();
}

// An origin that leaves the total out of its range ("BYTES 0-99/*", in any
// case) gets the size the listing gave; a listed size the range runs past
// is not believed.
TEST_F(CastBridgeTest, TheListedSizeFillsInAMissingTotalInAnyCase) {
    test::FakeHttpServer upstream;
    ASSERT_TRUE(upstream.start());
    const QByteArray data = bytes(1000);
    upstream.onRequest("GET", "/r.mp4", [&](const test::RecordedRequest&) {
        return test::FakeResponse{206, {{"Content-Range", "BYTES 100-199/*"}}, data.mid(100, 100)};
    });
    const PlayableFile playable{upstream.origin() + QStringLiteral("/r.mp4"), {}};
    const QStringList range{QStringLiteral("-H"), QStringLiteral("Range: bytes=100-199")};
    // The range ends at byte 199, which fits in a listed size of 1000, so the header is written
    // anew with that total and a lower-case unit.
    const auto listed = runTask(bridge.openSession(playable, QStringLiteral("video/mp4"), {}, 1000));
    EXPECT_EQ(curl(listed.mediaUrl(), range).header("content-range"), "bytes 100-199/1000");
    // A file of 150 bytes ends at byte 149 and cannot contain byte 199, so the listed size is
    // ignored and the origin's header passes as it came, capitals included.
    const auto tooSmall = runTask(bridge.openSession(playable, QStringLiteral("video/mp4"), {}, 150));
    EXPECT_EQ(curl(tooSmall.mediaUrl(), range).header("content-range"), "BYTES 100-199/*");
}

TEST_F(CastBridgeTest, HealsAListenerThatStoppedAccepting) {
    // With no session yet there is no server, and that counts as healthy: healing must not start a
    // listener nobody asked for.
    EXPECT_EQ(runTask(bridge.healListener()), ProxyHeal::healthy);  // nothing to heal
    const auto session = runTask(bridge.openSession({path, {}}, QStringLiteral("video/mp4"), {}));
    EXPECT_EQ(runTask(bridge.healListener()), ProxyHeal::healthy);
    const quint16 port = *bridge.port();
    // Closes the listener behind the bridge's back, unlike `closeSession`: the bridge keeps its
    // session and port, which is what healing needs to restore it.
    bridge._server()->close();
    EXPECT_EQ(runTask(bridge.healListener()), ProxyHeal::reboundSamePort);
    // The receiver already holds a URL with this port and token. Rebinding to the same port keeps
    // that URL working, as the fetch below shows, without a new session.
    EXPECT_EQ(*bridge.port(), port);
    EXPECT_EQ(curl(session.mediaUrl()).status, 200);
}

TEST(CastBridgeSetup, NoLanAddressAndExtensions) {
    FilesCastBridge bridge([] { return std::optional<QString>(); });
    try {
        runTask(bridge.openSession({QStringLiteral("/x.mp4"), {}}, QStringLiteral("video/mp4"), {}));
        // Reached only if no exception was thrown; without this line the test would pass when the
        // session opens.
        ADD_FAILURE() << "opened";
    } catch (const SourceException& error) {
        EXPECT_EQ(error.kind(), SourceErrorKind::unreachable);
        EXPECT_EQ(error.message(), QStringLiteral("No LAN network interface available for casting"));
    }
    // The failed call must leave no listener behind.
    EXPECT_FALSE(bridge.port());
    struct Row {
        const char* type;
        const char* url;
        const char* ext;
    };
    // A known extension in the URL path wins over the content type and is lower-cased: "video/mp4"
    // with "/a/b.MKV" gives "mkv". The query is not part of the path, so "f.webm?sig=1" gives
    // "webm" and "/o?X=1" has no extension and falls back to its type. An unknown type ends as
    // "mp4". The URL's own spelling stays, so ".mpeg" gives "mpeg" while the type "video/mpeg"
    // gives "mpg".
    const Row rows[] = {{"video/mp4", "/a/b.MKV", "mkv"},           {"video/x-matroska", "https://h/o?X=1", "mkv"},
                        {"video/webm", "/a/b", "webm"},             {"video/quicktime", "/a", "mov"},
                        {"video/mpeg", "/a", "mpg"},                {"video/mp2t", "/a", "ts"},
                        {"video/x-msvideo", "/a", "avi"},           {"application/x", "/a", "mp4"},
                        {"video/mp4", "https://h/f.webm?sig=1", "webm"}, {"video/mp4", "/a.mpeg", "mpeg"}};
    for (const Row& row : rows)
        EXPECT_EQ(FilesCastBridge::_extensionForMime(QString::fromLatin1(row.type), QString::fromLatin1(row.url)),
                  QString::fromLatin1(row.ext))
            << row.url;
}

TEST(SubtitleVtt, Conversions) {
    // Input without any cue, here empty and on the next line just a byte order mark and white
    // space, still becomes a valid file with the header alone.
    EXPECT_EQ(toWebVtt(QString(), QStringLiteral("srt")), QStringLiteral("WEBVTT\n"));
    EXPECT_EQ(toWebVtt(QStringLiteral("\uFEFF \r\n"), QStringLiteral("vtt")), QStringLiteral("WEBVTT\n"));
    // A header that is already there is not written twice. CRLF and a lone CR both become LF, a
    // final newline is added, and the format name is matched without regard to case or surrounding
    // spaces.
    EXPECT_EQ(toWebVtt(QStringLiteral("WEBVTT\r\n\r\n00:01.000 --> 00:02.000\rA"), QStringLiteral(" VTT ")),
              QStringLiteral("WEBVTT\n\n00:01.000 --> 00:02.000\nA\n"));
    EXPECT_EQ(toWebVtt(QStringLiteral("00:01.000 --> 00:02.000\nA"), QStringLiteral("vtt")),
              QStringLiteral("WEBVTT\n\n00:01.000 --> 00:02.000\nA\n"));
    // The comma becomes a dot in the timing line only: "03,004" turns into "03.004", while "1,000"
    // in the cue text stays. The second time already has a dot, and the missing spaces around the
    // arrow and the one-digit hour are left alone.
    EXPECT_EQ(toWebVtt(QStringLiteral("2\n1:02:03,004-->1:02:04.005\nB, 1,000"), QStringLiteral("srt")),
              QStringLiteral("WEBVTT\n\n2\n1:02:03.004-->1:02:04.005\nB, 1,000\n"));
}

// A clip made by ffmpeg, read through the bridge by ffprobe as a receiver would.
TEST_F(CastBridgeTest, FfprobeReadsTheMediaUrl) {
    const QString clip = dir.filePath(QStringLiteral("clip.mp4"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                                            QStringLiteral("-i"), QStringLiteral("testsrc=duration=2:size=320x240:rate=25"),
                                            QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                                            QStringLiteral("yuv420p"), clip});
    if (!ffmpeg.waitForStarted()) TAVRO_SKIP_MISSING_TOOL() << "ffmpeg is not installed";
    // Blocking is fine here, unlike with curl: ffmpeg writes a local file and needs nothing from
    // the bridge, which has no session yet.
    ASSERT_TRUE(ffmpeg.waitForFinished(60'000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    const auto session = runTask(bridge.openSession({clip, {}}, QStringLiteral("video/mp4"), {}));
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                              QStringLiteral("format=duration:stream=codec_name,width"), QStringLiteral("-of"),
                                              QStringLiteral("default=nw=1"), session.mediaUrl()});
    // ffprobe reads from the bridge, so the event loop has to keep running. ffmpeg puts the index
    // of an MP4 at its end by default, so reading this clip also exercises ranges far into the
    // file.
    test::spinUntil([&] { return ffprobe.state() == QProcess::NotRunning; }, std::chrono::seconds(60));
    const QString out = QString::fromUtf8(ffprobe.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("codec_name=h264"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("width=320")));
    // The clip was made with a duration of 2 seconds; the check stops after the first decimal, so
    // further zeros do not matter.
    EXPECT_TRUE(out.contains(QStringLiteral("duration=2.0")));
}

// An S3 object through the bridge: the presigned URL is relayed, ranges and
// all, and a HEAD tells its whole length.
TEST(CastBridgeS3, RangesOfAnS3Object) {
    test::S3rver s3rver({QStringLiteral("media")});
    if (!s3rver.running()) TAVRO_SKIP_MISSING_TOOL() << s3rver.error().toStdString();
    const QByteArray data = bytes(70000);
    // The space in the key has to survive signing and relaying: a URL encoded differently on the
    // way would no longer match its signature.
    s3rver.putObject(QStringLiteral("media"), QStringLiteral("films/a b.mp4"), data);
    S3Backend backend(QString::fromLatin1(test::S3rver::accessKey), nullptr,
                      S3Location{QUrl(s3rver.endpoint()), QStringLiteral("media"), {}, QStringLiteral("us-east-1"), S3Style::path},
                      QString::fromLatin1(test::S3rver::secretKey));
    FilesCastBridge bridge([] { return std::optional<QString>(QStringLiteral("127.0.0.1")); });
    // The inner task runs first and yields the presigned URL; the bridge receives it as an
    // ordinary HTTP file.
    const auto session =
        runTask(bridge.openSession(runTask(backend.playable(QStringLiteral("/films/a b.mp4"))), QStringLiteral("video/mp4"), {}));
    struct Row {
        const char* range;
        int status;
        QByteArray body;
    };
    // (s3rver reads "bytes=-n" as "bytes=0-n": suffix ranges are left to the
    // local table above.)
    const Row rows[] = {{"bytes=0-", 206, data},
                        {"bytes=500-99999", 206, data.mid(500)},
                        {"bytes=1000-1099", 206, data.mid(1000, 100)}};
    for (const Row& row : rows) {
        const CurlAnswer answer = curl(session.mediaUrl(), {QStringLiteral("-H"), QStringLiteral("Range: ") + QString::fromLatin1(row.range)});
        EXPECT_EQ(answer.status, row.status) << row.range;
        EXPECT_EQ(answer.body, row.body) << row.range;
    }
    EXPECT_EQ(curl(session.mediaUrl()).body, data);
    // The signature of a presigned URL covers the method, so one made for GET is not valid for
    // HEAD. The 70000 has to come from the total in a ranged GET.
    const CurlAnswer head = curl(session.mediaUrl(), {QStringLiteral("-I")});
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-length"), "70000");
}

// webdav-server leaves the total out of its ranges ("bytes 0-99/*"); a
// receiver reading that as an empty file gets the size the listing gave.
TEST(CastBridgeWebDav, ARangeWithoutItsTotalGetsTheListedSize) {
    test::NodeWebDav webdav(QStringLiteral("u"), QStringLiteral("p"));
    if (!webdav.running()) TAVRO_SKIP_MISSING_TOOL() << webdav.error().toStdString();
    const QByteArray data = bytes(70000);
    QFile file(webdav.root() + QStringLiteral("/a b.mkv"));
    // The write is checked in full, because a short file would make the listed size below wrong
    // and blame the bridge for it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(data) == data.size());
    file.close();
    WebDavBackend backend(QUrl(webdav.url() + QStringLiteral("/")), nullptr, QStringLiteral("p"), QStringLiteral("u"));
    const PlayableFile playable = runTask(backend.playable(QStringLiteral("/a b.mkv")));
    FilesCastBridge bridge([] { return std::optional<QString>(QStringLiteral("127.0.0.1")); });
    // The listed size is the real size, 70000. The range ends at byte 199, well inside it, so it
    // may replace the "*" in the origin's answer.
    const auto listed = runTask(bridge.openSession(playable, QStringLiteral("video/x-matroska"), {}, data.size()));
    const CurlAnswer answer = curl(listed.mediaUrl(), {QStringLiteral("-r"), QStringLiteral("100-199")});
    EXPECT_EQ(answer.status, 206);
    EXPECT_EQ(answer.body, data.mid(100, 100));
    EXPECT_EQ(answer.header("content-range"), "bytes 100-199/70000");
    // Without a listed size the origin's answer passes as it came.
    const auto unlisted = runTask(bridge.openSession(playable, QStringLiteral("video/x-matroska"), {}));
    EXPECT_EQ(curl(unlisted.mediaUrl(), {QStringLiteral("-r"), QStringLiteral("0-9")}).header("content-range"), "bytes 0-9/*");
}

}  // namespace
}  // namespace tavro
