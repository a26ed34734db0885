// The local streaming proxy, asked by curl on loopback, over a peer service
// that serves one file and one playlist.
#include "player/core/p2p/local_proxy_service.h"
#include "tests/support/curl_fetch.h"
#include "tests/support/log_capture.h"
#include "tests/support/raw_http_client.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::runTask;
using test::spinUntil;

// The values repeat every 253 bytes, which is no divisor of the 16384-byte chunks: byte 16384
// holds 192, not 0. A chunk dropped, repeated or misplaced therefore changes the content and not
// just the length.
QByteArray fileBytes() {
    QByteArray data(300'000, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i) data[i] = char(i % 253);
    return data;
}

// Serves a body cut out beforehand. The two counters are shared with the PeerFiles that made the
// stream, so a test can still read them after the proxy has let the stream go.
class Stream : public P2pRangeStream {
public:
    Stream(BridgeHlsResponseHeader header, QByteArray body, std::shared_ptr<int> cancels, std::shared_ptr<qint64> pulled)
        : header_(std::move(header)), body_(std::move(body)), cancels_(std::move(cancels)), pulled_(std::move(pulled)) {}
    const BridgeHlsResponseHeader& header() const override { return header_; }
    // Chunks hold 16384 bytes except the last: the 300000-byte file goes out as 18 full chunks and
    // one of 5088. The end of the body and a cancel look the same to the reader, and an empty body
    // ends at once. A chunk counts as pulled when it is handed over, whether or not a client ever
    // receives it.
    QCoro::Task<std::optional<QByteArray>> nextChunk() override {
        if (cancelled_ || sent_ >= body_.size()) co_return std::nullopt;
        const QByteArray chunk = body_.mid(sent_, 16384);
        sent_ += chunk.size();
        *pulled_ += chunk.size();
        co_return chunk;
    }
    // Repeated calls count once, so the shared counter tells how many streams were cancelled and
    // not how many calls were made. A cancel after the last chunk still counts.
    void cancel() override {
        if (!cancelled_) ++*cancels_;
        cancelled_ = true;
    }

private:
    BridgeHlsResponseHeader header_;
    QByteArray body_;
    // Offset in the body of the next byte to hand out.
    qsizetype sent_ = 0;
    std::shared_ptr<int> cancels_;
    std::shared_ptr<qint64> pulled_;
    bool cancelled_ = false;
};

// A peer that serves "direct:f1" with ranges and any HLS path as a small text.
class PeerFiles : public P2pService {
public:
    // Tests replace this before they ask for a URL. A stream takes its slice when it is opened, so
    // a later change would reach new streams only.
    QByteArray file = fileBytes();
    // Records range and HLS requests alike, in order of arrival, including those that then fail to
    // open. An empty list thus proves that the proxy refused a request without asking the peer.
    QList<P2pRangeRequest> requests;
    std::shared_ptr<int> cancels = std::make_shared<int>(0);
    // Bytes the proxy has taken from the peer, over all streams.
    std::shared_ptr<qint64> pulled = std::make_shared<qint64>(0);
    // Streams really opened; a request for an unknown session is recorded above but not counted
    // here.
    int opened = 0;

    QCoro::Task<Json> sendGraphQLRequest(QString, QString, Json, std::optional<QString>, std::optional<QString>) override {
        co_return Json::object();
    }
    // An unknown session throws inside the coroutine, so the exception surfaces where the proxy
    // awaits it. Its text comes back to the client in the 502 answer.
    QCoro::Task<std::shared_ptr<P2pRangeStream>> openRangeStream(P2pRangeRequest request) override {
        requests << request;
        if (request.sessionId != QLatin1String("direct:f1")) throw std::runtime_error("no such file");
        ++opened;
        const quint64 start = request.rangeStart.value_or(0);
        // The end is inclusive, as in HTTP, and is cut to the last byte: without a range this
        // gives 0 to 299999, hence the + 1 in the length below. For 100-199 that makes 100 bytes.
        const quint64 end = std::min<quint64>(request.rangeEnd.value_or(file.size() - 1), file.size() - 1);
        const QByteArray body = file.mid(qsizetype(start), qsizetype(end - start + 1));
        // The status follows from the presence of a start alone: a request with an explicit start
        // of 0 is answered 206 even when it covers the whole file.
        BridgeHlsResponseHeader header{quint16(request.rangeStart ? 206 : 200), QStringLiteral("video/mp4"),
                                       quint64(body.size())};
        // The total after the slash is the file's size and not the slice's, so one request for the
        // first byte is enough to learn how large the file is.
        if (request.rangeStart) header.contentRange = QStringLiteral("bytes %1-%2/%3").arg(start).arg(end).arg(file.size());
        co_return std::make_shared<Stream>(header, body, cancels, pulled);
    }
    // Answers whatever session and path it is given, so a playlist test can fail only in the
    // proxy's own handling.
    QCoro::Task<BridgeHlsResponse> sendHlsRequest(P2pRangeRequest request) override {
        requests << request;
        // The header claims another length than the body has.
        co_return BridgeHlsResponse{BridgeHlsResponseHeader{200, QStringLiteral("application/vnd.apple.mpegurl"), 9999},
                                    QByteArray("#EXTM3U\n")};
    }
};

using Curl = test::CurlAnswer;

Curl curl(const QString& url, QStringList extra = {}) { return test::curlFetch(url, extra); }

// One proxy over one fake peer, with its spool in a temporary directory. The proxy's callbacks
// hold a pointer to this object, so it must stay where it was built.
struct World {
    std::shared_ptr<PeerFiles> peer = std::make_shared<PeerFiles>();
    QTemporaryDir temp;
    // The address the proxy is told to use for LAN access. It is read anew at each call of the
    // callback, so a test can take the interface away by resetting it. Loopback here lets curl
    // reach the LAN listener on the same machine.
    std::optional<QString> lan = QStringLiteral("127.0.0.1");
    std::unique_ptr<LocalProxyService> proxy;
    // Tests pass the addresses of these as owners; the values play no part.
    int owner1 = 0, owner2 = 0;

    // The caller's window and budget settings are kept, while the directory and the disk figures
    // are replaced. Whether a request is spooled then depends on the settings under test and not
    // on the disk of the machine.
    explicit World(RangeSpoolSettings spool = {}) {
        spool.tempDir = [this] { return temp.path(); };
        spool.diskSpace = [](QString) -> QCoro::Task<std::optional<DiskSpace>> {
            // The casts come before the shifts because 500 << 30 does not fit a 32-bit int.
            co_return DiskSpace{qint64(500) << 30, qint64(1000) << 30};
        };
        proxy = std::make_unique<LocalProxyService>(peer, spool, [this] { return lan; });
    }
    // The folder name carries the user id and must match the one the proxy makes, or the counts
    // below would stay at zero.
    QString spoolFolder() const { return temp.path() + QStringLiteral("/tavro-proxy-spool-") + QString::number(::getuid()); }
    // The spool's files and the bytes they hold on disk.
    std::pair<int, qint64> spooled() const {
        // A folder that does not exist yet lists nothing and gives {0, 0}.
        int files = 0;
        qint64 bytes = 0;
        for (const QFileInfo& info : QDir(spoolFolder()).entryInfoList(QDir::Files)) {
            ++files;
            bytes += info.size();
        }
        return {files, bytes};
    }
    // Runs before the members are destroyed, so the proxy closes its listener and sources while
    // the peer and the temporary directory still exist.
    ~World() { runTask(proxy->shutdown()); }
    QString base() const { return proxy->targetBaseUrl(QStringLiteral("acct")); }
};

TEST(LocalProxy, TheRangeHeader) {
    using R = std::pair<std::optional<quint64>, std::optional<quint64>>;
    EXPECT_EQ(LocalProxyService::requestedRange("bytes=100-"), (R{100, std::nullopt}));
    // A suffix range has no start, and its number is a length and not an end, so both parts are
    // absent rather than 500 being taken for the last byte.
    EXPECT_EQ(LocalProxyService::requestedRange("bytes=-500"), (R{std::nullopt, std::nullopt}));
    // Further ranges after the comma are ignored.
    EXPECT_EQ(LocalProxyService::requestedRange("bytes=0-1,5-6"), (R{0, 1}));
    EXPECT_EQ(LocalProxyService::requestedRange("items=0-1"), (R{std::nullopt, std::nullopt}));
    // The start is about 1e20, above the 64-bit limit of about 1.8e19. It alone is dropped; the
    // end is still parsed.
    EXPECT_EQ(LocalProxyService::requestedRange("bytes=99999999999999999999-5"), (R{std::nullopt, 5}));
}

TEST(LocalProxy, ServesRangesWholeFilesAndPlaylists) {
    World w;
    runTask(w.proxy->start(&w.owner1, QStringLiteral("acct"), QStringLiteral("node-x"), QStringLiteral("secret")));
    const QString url = w.proxy->buildDirectStreamUrl(QStringLiteral("f1"), QStringLiteral("acct"));
    EXPECT_TRUE(url.startsWith(QStringLiteral("http://127.0.0.1:")));

    // Both ends are inclusive, so curl asks for 100 bytes, starting at offset 100.
    const Curl part = curl(url, {QStringLiteral("-r"), QStringLiteral("100-199")});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, w.peer->file.mid(100, 100));
    EXPECT_TRUE(part.headers.contains("content-range: bytes 100-199/300000"));
    EXPECT_TRUE(part.headers.contains("accept-ranges: bytes"));
    // Loopback answers give web pages of other origins no leave to read them; the LAN test expects
    // the opposite.
    EXPECT_FALSE(part.headers.contains("access-control-allow-origin"));
    EXPECT_EQ(w.peer->requests.last().authToken, QStringLiteral("secret"));
    EXPECT_EQ(w.peer->requests.last().peer, QStringLiteral("node-x"));
    EXPECT_EQ(w.peer->requests.last().path, QStringLiteral("stream"));

    const Curl whole = curl(url);  // spooled: a direct-play session
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, w.peer->file);
    // Nothing stays on disk once the answer is complete. A folder that was never made counts as
    // empty too.
    EXPECT_TRUE(QDir(w.temp.path() + QStringLiteral("/tavro-proxy-spool-") + QString::number(::getuid())).isEmpty());

    const Curl playlist = curl(w.proxy->buildHlsUrl(QStringLiteral("s1"), QStringLiteral("acct")));
    EXPECT_EQ(playlist.status, 200);
    EXPECT_EQ(playlist.body, QByteArray("#EXTM3U\n"));
    // The text "#EXTM3U" and its newline make 8 bytes. The length sent must come from the body,
    // since a client told 9999 would wait for bytes that never arrive.
    EXPECT_TRUE(playlist.headers.contains("content-length: 8"));

    // The peer's failure to open.
    const Curl missing = curl(w.proxy->buildDirectStreamUrl(QStringLiteral("nope"), QStringLiteral("acct")));
    EXPECT_EQ(missing.status, 502);
    EXPECT_EQ(missing.body, QByteArray("P2P error: no such file"));
}

TEST(LocalProxy, RefusesWhatIsNotARoute) {
    World w;
    runTask(w.proxy->start(&w.owner1, QStringLiteral("acct"), QStringLiteral("node-x"), std::nullopt));
    // "http://127.0.0.1:<port>/g/<token>"
    const QString base = w.proxy->targetBaseUrl(QStringLiteral("acct"));
    // Cuts off the target but keeps the access segment, so that the rows below get past the
    // segment check and are judged by target, route and Host header.
    const QString gated = base.left(base.size() - QStringLiteral("/t/acct").size());
    struct Row {
        QString path;
        QStringList extra;
        int status;
        QByteArray body;
    };
    // In order: a target with no route, an empty target name, a target nobody started, an HLS
    // route without a path after the session, a foreign Host, and an accepted Host other than the
    // literal address.
    const std::vector<Row> rows = {
        {QStringLiteral("/t/acct"), {}, 404, "Not Found"},
        {QStringLiteral("/t//direct/f1/stream"), {}, 404, "Not Found"},
        {QStringLiteral("/t/other/direct/f1/stream"), {}, 503, "No target peer configured"},
        {QStringLiteral("/t/acct/hls/s1"), {}, 400, "Invalid HLS path format. Expected: /hls/{session_id}/{path}"},
        // A name rebound to this machine by a web page.
        {QStringLiteral("/t/acct/direct/f1/stream"), {QStringLiteral("-H"), QStringLiteral("Host: evil.example:80")}, 403, "Forbidden"},
        {QStringLiteral("/t/acct/direct/f1/stream"), {QStringLiteral("-H"), QStringLiteral("Host: localhost")}, 200, {}},
    };
    for (const Row& row : rows) {
        const Curl answer = curl(gated + row.path, row.extra);
        EXPECT_EQ(answer.status, row.status) << row.path.toStdString();
        // The row that expects 200 leaves its body empty, which here means unchecked rather than
        // expected to be empty.
        if (!row.body.isEmpty()) EXPECT_EQ(answer.body, row.body) << row.path.toStdString();
    }
}

TEST(LocalProxy, LoopbackPathsNeedTheProxysOwnSegment) {
    // Another account of this machine reaches 127.0.0.1 too: a target's name
    // and the port are not enough to stream through the user's token.
    World w;
    runTask(w.proxy->start(&w.owner1, QStringLiteral("acct"), QStringLiteral("node-x"), QStringLiteral("secret")));
    const QString base = w.proxy->targetBaseUrl(QStringLiteral("acct"));
    // Captures the port and the 32 hex digits of the segment, from which the near misses below are
    // built.
    const QRegularExpressionMatch shape =
        QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:(\\d+)/g/([0-9a-f]{32})/t/acct$")).match(base);
    ASSERT_TRUE(shape.hasMatch()) << base.toStdString();
    const QString token = shape.captured(2);
    const QString origin = QStringLiteral("http://127.0.0.1:") + shape.captured(1);
    // Differs from the real token in its first digit alone and remains 32 hex digits, so a refusal
    // must come from comparing the value and not from its form.
    QString otherToken = token;
    otherToken[0] = token[0] == u'0' ? u'1' : u'0';
    // No segment, one too short, one of the right form but wrong, the right one with a character
    // appended, and the right one with nothing behind it. The fourth would pass if the token were
    // compared as a mere prefix.
    for (const QString& path : {QStringLiteral("/t/acct/direct/f1/stream"), QStringLiteral("/g/abc/t/acct/direct/f1/stream"),
                                QStringLiteral("/g/") + otherToken + QStringLiteral("/t/acct/direct/f1/stream"),
                                QStringLiteral("/g/") + token + QStringLiteral("x/t/acct/direct/f1/stream"),
                                QStringLiteral("/g/") + token}) {
        const Curl answer = curl(origin + path);
        EXPECT_EQ(answer.status, 403) << path.toStdString();
        EXPECT_EQ(answer.body, QByteArray("Forbidden")) << path.toStdString();
    }
    // All five were turned away before the peer, and with it the user's auth token, came into
    // play.
    EXPECT_TRUE(w.peer->requests.isEmpty());
    EXPECT_EQ(curl(base + QStringLiteral("/direct/f1/stream"), {QStringLiteral("-r"), QStringLiteral("0-3")}).body,
              w.peer->file.left(4));

    // The segment is the proxy's own, and lasts while it lives.
    World other;
    runTask(other.proxy->start(&other.owner1, QStringLiteral("acct"), QStringLiteral("node-x"), std::nullopt));
    EXPECT_FALSE(other.proxy->targetBaseUrl(QStringLiteral("acct")).contains(token));
    w.proxy->stop(&w.owner1, QStringLiteral("acct"));
    // stop() returns no task to await, so the listener's end is waited for by running the event
    // loop.
    EXPECT_TRUE(spinUntil([&] { return !w.proxy->isListening(); }));
    runTask(w.proxy->start(&w.owner1, QStringLiteral("acct"), QStringLiteral("node-x"), std::nullopt));
    // Only the segment is compared, as the port may differ after the listener was closed and bound
    // again.
    EXPECT_TRUE(w.proxy->targetBaseUrl(QStringLiteral("acct")).contains(QStringLiteral("/g/") + token + u'/'));
}

TEST(LocalProxy, LeasesKeepTheListener) {
    World w;
    // A target name has to fit in one path segment, so a slash is refused, and this happens before
    // a listener is bound.
    EXPECT_THROW(runTask(w.proxy->start(&w.owner1, QStringLiteral("bad/id"), QStringLiteral("n"), std::nullopt)),
                 std::invalid_argument);
    EXPECT_FALSE(w.proxy->isListening());
    // Without a listener there is no port to put in a URL, so the call throws instead of returning
    // an unusable address.
    EXPECT_THROW(w.proxy->targetBaseUrl(QStringLiteral("acct")), std::logic_error);

    runTask(w.proxy->start(&w.owner1, QStringLiteral("acct"), QStringLiteral("old-node"), std::nullopt));
    // A second start of the same target adds an owner and replaces the peer and token for both, as
    // the next request shows.
    runTask(w.proxy->start(&w.owner2, QStringLiteral("acct"), QStringLiteral("new-node"), QStringLiteral("t2")));
    curl(w.proxy->buildDirectStreamUrl(QStringLiteral("f1"), QStringLiteral("acct")), {QStringLiteral("-r"), QStringLiteral("0-0")});
    EXPECT_EQ(w.peer->requests.last().peer, QStringLiteral("new-node"));

    // An owner that holds nothing can release without disturbing the leases of others.
    int stranger = 0;
    runTask(w.proxy->release(&stranger));
    EXPECT_TRUE(w.proxy->isListening());
    w.proxy->stop(&w.owner1, QStringLiteral("acct"));
    EXPECT_TRUE(spinUntil([&] { return w.proxy->isListening(); }));
    // The last owner of the last target leaves, and that closes the listener.
    w.proxy->stop(&w.owner2, QStringLiteral("acct"));
    EXPECT_TRUE(spinUntil([&] { return !w.proxy->isListening(); }));
}

TEST(LocalProxy, LanAccessMovesThePortAndNeedsTheToken) {
    World w;
    test::LogCapture log;
    runTask(w.proxy->setLanAccess(true));
    EXPECT_TRUE(log.joined().contains(QStringLiteral("setLanAccess(true) with no proxy running")));
    EXPECT_EQ(w.proxy->lanBaseUrl(), std::nullopt);

    runTask(w.proxy->start(&w.owner1, QStringLiteral("acct"), QStringLiteral("n"), std::nullopt));
    const quint16 loopbackPort = *w.proxy->port();
    const QString loopbackBase = w.proxy->targetBaseUrl(QStringLiteral("acct"));
    // Takes "/g/<token>" out of the loopback URL, to be tried on the LAN listener after the
    // switch.
    const QString loopbackGate = loopbackBase.mid(loopbackBase.indexOf(QStringLiteral("/g/")),
                                                  loopbackBase.indexOf(QStringLiteral("/t/")) - loopbackBase.indexOf(QStringLiteral("/g/")));
    runTask(w.proxy->setLanAccess(true));
    const std::optional<QString> lan = w.proxy->lanBaseUrl();
    ASSERT_TRUE(lan);
    EXPECT_NE(*w.proxy->port(), loopbackPort);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:\\d+/g/[0-9a-f]{32}$")).match(*lan).hasMatch());
    // Once LAN access is on, the ordinary target URLs move to the LAN address and segment as well;
    // URLs handed out before no longer fit the listener.
    EXPECT_TRUE(w.proxy->targetBaseUrl(QStringLiteral("acct")).startsWith(*lan));

    const Curl through = curl(*lan + QStringLiteral("/t/acct/direct/f1/stream"), {QStringLiteral("-r"), QStringLiteral("5-9")});
    EXPECT_EQ(through.body, w.peer->file.mid(5, 5));
    EXPECT_TRUE(through.headers.contains("access-control-allow-origin: *"));
    // The loopback segment is no key to the LAN listener.
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(*w.proxy->port());
    EXPECT_EQ(curl(origin + QStringLiteral("/t/acct/direct/f1/stream")).status, 403);
    EXPECT_EQ(curl(origin + loopbackGate + QStringLiteral("/t/acct/direct/f1/stream")).status, 403);

    const quint16 lanPort = *w.proxy->port();
    runTask(w.proxy->setLanAccess(true));  // already on: no rebind
    EXPECT_EQ(*w.proxy->port(), lanPort);
    runTask(w.proxy->setLanAccess(false));
    EXPECT_EQ(w.proxy->lanBaseUrl(), std::nullopt);
    // The URL is built after the switch, since the port and the segment have both changed.
    EXPECT_EQ(curl(w.proxy->buildDirectStreamUrl(QStringLiteral("f1"), QStringLiteral("acct")), {QStringLiteral("-r"), QStringLiteral("0-0")}).status, 206);

    // No LAN interface: stays on loopback.
    w.lan.reset();
    // The callback now yields no address. The request for LAN access is then not met, and
    // lanBaseUrl() stays empty instead of naming an unreachable host.
    runTask(w.proxy->setLanAccess(true));
    EXPECT_EQ(w.proxy->lanBaseUrl(), std::nullopt);
}

// With LAN access on, other hosts reach the listener: forty of them holding
// idle connections cannot keep the holder of the LAN token out, and no
// request body is taken in.
TEST(LocalProxy, TheLanListenerAdmitsTheTokenAndTakesNoBody) {
    World w;
    runTask(w.proxy->start(&w.owner1, QStringLiteral("acct"), QStringLiteral("n"), std::nullopt));
    runTask(w.proxy->setLanAccess(true));
    const std::optional<QString> lan = w.proxy->lanBaseUrl();
    ASSERT_TRUE(lan);
    const quint16 port = *w.proxy->port();
    std::vector<std::string> hosts;
    for (int i = 2; i < 42; ++i) hosts.push_back("127.0.0." + std::to_string(i));
    test::ForkedConnections flood({port}, 40, hosts);
    ASSERT_TRUE(spinUntil([&] { return flood.allMade(); }, std::chrono::seconds(60)));

    // An address outside the flood's range, so this client has no idle connections held in its
    // name.
    test::RawClient poster(port, QHostAddress(QStringLiteral("127.0.0.50")));
    // Announces a million bytes and sends none, so the 413 must be decided from the headers alone;
    // a server waiting for the body would not answer.
    poster.send("POST " + QUrl(*lan).path().toUtf8() +
                "/t/acct/direct/f1/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000\r\n\r\n");
    EXPECT_TRUE(poster.untilClosed().startsWith("HTTP/1.1 413 "));

    // The forty idle connections are still held here, as flood lives to the end of the test.
    const Curl through = curl(*lan + QStringLiteral("/t/acct/direct/f1/stream"), {QStringLiteral("-r"), QStringLiteral("5-9")});
    EXPECT_EQ(through.status, 206);
    EXPECT_EQ(through.body, w.peer->file.mid(5, 5));
}

TEST(LocalProxy, AHealthyListenerIsLeftAlone) {
    World w;
    // With nothing started there is no listener to repair, which counts as healthy.
    EXPECT_EQ(runTask(w.proxy->healListener()), ProxyHeal::healthy);
    runTask(w.proxy->start(&w.owner1, QStringLiteral("acct"), QStringLiteral("n"), std::nullopt));
    const quint16 port = *w.proxy->port();
    QSignalSpy heals(w.proxy.get(), &MediaProxy::heals);
    EXPECT_EQ(runTask(w.proxy->healListener()), ProxyHeal::healthy);
    EXPECT_EQ(*w.proxy->port(), port);
    // The signal tells of a rebind, so a probe that changes nothing must stay silent.
    EXPECT_EQ(heals.count(), 0);
}

// Ends this process's listening socket on `port` the way the system does
// when it takes a listener away: the socket stays open but accepts no more.
bool endListenerUnderneath(quint16 port) {
    // The entries are links to targets such as "socket:[123]", which do not exist as paths;
    // without QDir::System Qt would leave such links out.
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString& name : fds) {
        const int fd = name.toInt();
        int listening = 0;
        socklen_t length = sizeof listening;
        // Passes over descriptors that are no sockets, where the call fails, and sockets that do
        // not listen, such as accepted connections.
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening) continue;
        sockaddr_storage address{};
        // The length is both input and output, and the call above has set it to the size of an
        // int; it must be restored to leave room for the address.
        length = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.ss_family != AF_INET) continue;
        if (ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port) != port) continue;
        // Shutting down rather than closing leaves the descriptor valid for its owner, which then
        // learns of the end through its own socket events.
        return ::shutdown(fd, SHUT_RDWR) == 0;
    }
    return false;
}

TEST(LocalProxy, AListenerEndedUnderneathIsBoundAgainByItself) {
    struct Row {
        bool portTakenMeanwhile;
        ProxyHeal outcome;
    };
    for (const Row& row : {Row{false, ProxyHeal::reboundSamePort}, Row{true, ProxyHeal::reboundNewPort}}) {
        SCOPED_TRACE(row.portTakenMeanwhile ? "port taken" : "port free");
        World w;
        test::LogCapture log;
        runTask(w.proxy->start(&w.owner1, QStringLiteral("acct"), QStringLiteral("n"), std::nullopt));
        const quint16 port = *w.proxy->port();
        QList<ProxyHeal> heals;
        QObject::connect(w.proxy.get(), &MediaProxy::heals, [&](ProxyHeal heal) { heals << heal; });

        ASSERT_TRUE(endListenerUnderneath(port));
        QTcpServer squatter;
        // The squatter must take the port before the event loop runs again, because the proxy
        // starts to heal as soon as it sees its listener end.
        if (row.portTakenMeanwhile) ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, port));
        ASSERT_TRUE(spinUntil([&] { return !heals.isEmpty(); }));
        // Comparing whole lists also checks that the heal was announced once and not repeated.
        EXPECT_EQ(heals, QList<ProxyHeal>{row.outcome});
        EXPECT_EQ(*w.proxy->port() == port, !row.portTakenMeanwhile);
        EXPECT_TRUE(log.joined().contains(QStringLiteral("[LocalProxy] Listener closed underneath the proxy")));

        const Curl after = curl(w.proxy->buildDirectStreamUrl(QStringLiteral("f1"), QStringLiteral("acct")),
                                {QStringLiteral("-r"), QStringLiteral("10-19")});
        EXPECT_EQ(after.status, 206);
        EXPECT_EQ(after.body, w.peer->file.mid(10, 10));
        // The heal is over: a probe of the new listener finds it accepting.
        EXPECT_EQ(runTask(w.proxy->healListener()), ProxyHeal::healthy);
    }
}

TEST(LocalProxy, AClientThatLeavesCancelsTheSource) {
    World w;
    // 50 MiB is far more than the queues and sockets on the way take in, so the source is still
    // unfinished when curl leaves and has to be cancelled.
    w.peer->file = QByteArray(50 * 1024 * 1024, 'x');
    runTask(w.proxy->start(&w.owner1, QStringLiteral("acct"), QStringLiteral("n"), std::nullopt));
    test::LogCapture log;
    // curl stops after the first kilobytes.
    const Curl cut = curl(w.proxy->buildDirectStreamUrl(QStringLiteral("f1"), QStringLiteral("acct")),
                          {QStringLiteral("--max-filesize"), QStringLiteral("1000"), QStringLiteral("--limit-rate"), QStringLiteral("100K")});
    EXPECT_TRUE(spinUntil([&] { return *w.peer->cancels == 1 && w.proxy->activeSourceCount() == 0; }));
    // The stream's metrics line must appear exactly once, although the source ends by a cancel and
    // not by reaching its end.
    EXPECT_TRUE(spinUntil([&] { return log.joined().count(QStringLiteral("[p2p_metrics_app] range_stream")) == 1; }));
}


// What the peer cannot be asked as it stands: the last bytes of a file (found
// from the size the peer gives for its first byte), and a range under an
// If-Range, which no validator of the proxy can hold (the peer's answers
// carry none): the whole file then, never a range of another version.
TEST(LocalProxy, SuffixRangesAndIfRange) {
    World w;
    runTask(w.proxy->start(&w.owner1, QStringLiteral("acct"), QStringLiteral("n"), std::nullopt));
    const QString url = w.proxy->buildDirectStreamUrl(QStringLiteral("f1"), QStringLiteral("acct"));
    const QByteArray file = w.peer->file;
    struct Row {
        QStringList headers;
        int status;
        QByteArray body;
        QByteArray contentRange;
    };
    // The suffix of 500 starts at 300000 - 500 = 299500. One longer than the file is cut to start
    // at 0 but is still a 206. A suffix of 0 selects no byte, so it gets 416 with just the size.
    // With If-Range the range is dropped and the whole file comes as 200.
    const std::vector<Row> rows = {
        {{QStringLiteral("Range: bytes=-500")}, 206, file.right(500), "content-range: bytes 299500-299999/300000"},
        {{QStringLiteral("Range: bytes=-400000")}, 206, file, "content-range: bytes 0-299999/300000"},
        {{QStringLiteral("Range: bytes=-0")}, 416, {}, "content-range: bytes */300000"},
        {{QStringLiteral("Range: bytes=100-199"), QStringLiteral("If-Range: \"5-abc\"")}, 200, file, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.headers.join(u' ').toStdString());
        QStringList args;
        for (const QString& header : row.headers) args << QStringLiteral("-H") << header;
        const Curl answer = curl(url, args);
        EXPECT_EQ(answer.status, row.status);
        // Compared as a bool so that a failure prints the size and not 300000 bytes.
        EXPECT_TRUE(answer.body == row.body) << answer.body.size();
        if (!row.contentRange.isEmpty()) EXPECT_TRUE(answer.headers.contains(row.contentRange)) << answer.headers.toStdString();
    }
}

// Readers that ask for a film and stop reading: each spool reads one window
// ahead and waits, the spools together hold no more than the budget (the
// readers beyond it are passed through, reading nothing ahead), and once the
// readers go, every stream, file and source is let go.
TEST(LocalProxy, StalledReadersHoldAWindowEachWithinTheBudget) {
    // Windows of 1 MiB and a budget of 2 MiB leave room for two spools; of the four readers below,
    // two are spooled and two passed through.
    RangeSpoolSettings spool;
    spool.policy.windowBytes = 1 << 20;
    spool.budgetBytes = 2 << 20;
    World w(spool);
    const qint64 film = 24 << 20;
    w.peer->file = QByteArray(film, 'x');
    runTask(w.proxy->start(&w.owner1, QStringLiteral("acct"), QStringLiteral("n"), std::nullopt));
    const QString url = w.proxy->buildDirectStreamUrl(QStringLiteral("f1"), QStringLiteral("acct"));
    const QByteArray request = "GET " + QUrl(url).path().toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    test::LogCapture log;
    {
        // The readers live in this inner scope, and leaving it closes their connections, which the
        // checks after the block rely on.
        test::HeldConnections readers(*w.proxy->port(), "127.0.0.2", 4, request, 4096);
        ASSERT_EQ(readers.made(), 4);
        ASSERT_TRUE(spinUntil([&] { return w.peer->opened == 4 && w.spooled() == std::pair<int, qint64>{2, 2 << 20}; }));
        // Everything stops once the windows, the answers' queues and the
        // sockets are full: far short of the film.
        qint64 pulled = -1;
        // Each pass puts the current count in pulled and the reading of the pass before in before.
        // With readings P0, P1 and P2 taken 300 ms apart, the second pass compares P2 with P0, so
        // success means that nothing was pulled over two pauses.
        EXPECT_TRUE(spinUntil([&] {
            const qint64 before = std::exchange(pulled, *w.peer->pulled);
            // The condition never holds; the call serves to run the event loop for 300 ms, during
            // which the proxy could go on pulling.
            spinUntil([] { return false; }, std::chrono::milliseconds(300));
            return *w.peer->pulled == before;
        }, std::chrono::seconds(10)));
        // Four complete films would be 96 MiB; the limit here is a third of that, 32 MiB, for all
        // streams together.
        EXPECT_LT(pulled, 4 * film / 3);
        EXPECT_EQ(w.spooled(), (std::pair<int, qint64>{2, 2 << 20}));
        EXPECT_EQ(log.joined().count(QStringLiteral("No room to spool direct:f1, streaming without read-ahead")), 2);
    }
    // Each of the four streams was stopped midway and must be cancelled once, whether it was
    // spooled or passed through.
    EXPECT_TRUE(spinUntil([&] { return w.proxy->activeSourceCount() == 0 && w.spooled().first == 0 && *w.peer->cancels == 4; },
                          std::chrono::seconds(5)));
}

}  // namespace
}  // namespace tavro
