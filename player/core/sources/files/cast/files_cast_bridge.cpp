/*
 * Serves one media item and its subtitles over HTTP to a receiver on the local network, from disk
 * or relayed from an HTTP origin. openSession starts a listener if there is none, installs the
 * session and returns what its URLs are built from. _handleRequest checks the token in the path
 * and passes the request to the local, proxy or subtitle branch. The session and the listener are
 * shared state: closeSession and dispose drop both, while healListener can replace the listener
 * and keep the session and its token.
 */
#include "player/core/sources/files/cast/files_cast_bridge.h"

#include "player/core/p2p/lan_address.h"
#include "player/core/sources/files/backend/s3_errors.h"
#include "player/core/sources/files/cast/subtitle_vtt.h"
#include "player/domain/source_exception.h"
#include "player/foundation/async/signal_awaiter.h"
#include "player/foundation/http/byte_range.h"
#include "player/foundation/http/http_client.h"
#include "player/foundation/http/http_file_response.h"
#include "player/foundation/http/http_socket_stream.h"
#include "player/foundation/http/served_file.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrlQuery>

#include <cxxabi.h>

#include <cstdlib>
#include <limits>
#include <typeinfo>

namespace tavro {

namespace {

// Sent with errors too: a browser-based receiver withholds from its script any answer without
// these, and any header not exposed, such as Content-Range.
const HttpHeaders kCorsHeaders{
    {"Access-Control-Allow-Origin", "*"},
    {"Access-Control-Allow-Methods", "GET, HEAD, OPTIONS"},
    {"Access-Control-Allow-Headers", "Range, Content-Type"},
    {"Access-Control-Expose-Headers", "Content-Length, Content-Range, Accept-Ranges, ETag, Last-Modified"},
};

// Gives the last part of the exception's class name for the log, so std::runtime_error becomes
// runtime_error. The message of the exception is not included.
QString typeNameOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        int status = 0;
        // The demangled name is allocated with malloc, so it is released with free, which accepts
        // the null of a failed call. The raw name stands in then.
        char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
        QString name = QString::fromLatin1(status == 0 && demangled ? demangled : typeid(e).name());
        std::free(demangled);
        return name.section(QStringLiteral("::"), -1);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString redactedUrl(const QString& url) {
    return QUrl(url).isValid() ? redactS3Url(url) : QStringLiteral("an unparseable URL");
}

// Chooses between disk and network: nullopt means the URL is to be fetched over HTTP. Anything
// that is neither http, https nor file comes back unchanged, so a plain path such as /media/a.mkv,
// which has no scheme, counts as local.
std::optional<QString> localPathOf(const QString& url) {
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    if (scheme == u"http" || scheme == u"https") return std::nullopt;
    if (scheme == u"file") return parsed.toLocalFile();
    return url;
}

// A presigned URL's signature covers the HTTP method, so one signed for GET is refused for HEAD.
// proxyHttpMedia uses this to decide when a HEAD has to be sent as a GET.
bool isPresigned(const QString& url) {
    const QUrlQuery query{QUrl(url)};
    for (const auto& [key, value] : query.queryItems())
        if (key.compare(QStringLiteral("x-amz-signature"), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Whether the path's segments ("f", token, ...) name the session of `token`.
bool namesSession(const QList<QByteArray>& segments, const QString& token) {
    // Callers strip the leading slash first, so /f/<token>/media.mp4 arrives as three segments.
    // The size is tested before the indexing, and a path that ends at the token names nothing to
    // serve.
    return segments.size() >= 3 && segments[0] == "f" && segments[1] == token.toLatin1();
}

// `listedSize` fills in the total an origin leaves out of its ranges
// ("bytes 0-99/*", as webdav-server answers): a receiver that reads an
// unknown total as 0 takes the file for empty.
void copyMediaHeaders(HttpHeaders& out, const HttpHeaders& upstream, const QString& contentType, bool contentRange,
                      std::optional<qint64> listedSize = std::nullopt) {
    out.set("accept-ranges", upstream.valueOr("accept-ranges", "bytes"));
    // The origin's own type wins; the session's only fills the gap.
    out.set("content-type", upstream.valueOr("content-type", contentType.toUtf8()));
    // The origin's validators, so that a receiver's If-Range can be answered
    // by the origin it is forwarded to.
    for (const char* name : {"etag", "last-modified"})
        if (auto value = upstream.value(name)) out.set(name, *value);
    if (contentRange) {
        if (auto range = upstream.value("content-range")) {
            const auto parsed = ContentRange::parse(*range);
            if (listedSize && parsed && !parsed->total && qint64(parsed->range.last) < *listedSize)
                range = ByteRange::contentRange(parsed->range, quint64(*listedSize));
            out.set("content-range", *range);
        }
    }
}

// Answers 200 with the whole file, 206 with one range, or 416. A HEAD takes the same path and
// skips only the body, so its headers match those of the GET.
QCoro::Task<void> serveLocalFile(HttpResponderPtr responder, QString path, QString contentType) {
    // Kept open between the receiver's requests (it asks for small ranges).
    const std::shared_ptr<const ServedFile> file = responder->openFile(path);
    if (!file || !file->isRegular()) {
        responder->respond(404, kCorsHeaders);
        co_return;
    }
    const qint64 length = file->size();
    HttpHeaders headers = kCorsHeaders;
    headers.set("accept-ranges", "bytes");
    headers.set("content-type", contentType.toUtf8());
    addValidatorHeaders(headers, *file);
    std::optional<QByteArray> rangeHeader = responder->request().headers.value("range");
    // A receiver that holds another version of the file gets all of it, and
    // so does one that counts in a unit other than bytes.
    if (rangeHeader && !ifRangeAllows(responder->request().headers, *file)) rangeHeader.reset();
    if (rangeHeader && ByteRange::namesOtherUnit(*rangeHeader)) rangeHeader.reset();
    if (!rangeHeader) {
        responder->writeHead(200, headers, length);
        if (!responder->request().isHead()) co_await responder->writeFile(file, 0, length);
        responder->end();
        co_return;
    }
    const auto range = FilesCastBridge::_parseRange(*rangeHeader, length);
    if (!range) {
        headers.set("content-range", "bytes */" + QByteArray::number(length));
        responder->respond(416, headers);
        co_return;
    }
    const auto [start, end] = *range;
    headers.set("content-range", "bytes " + QByteArray::number(start) + '-' + QByteArray::number(end) + '/' +
                                     QByteArray::number(length));
    // Both ends are inclusive, hence the + 1: 500-999 is 500 bytes.
    responder->writeHead(206, headers, end - start + 1);
    if (!responder->request().isHead()) co_await responder->writeFile(file, start, end - start + 1);
    responder->end();
}

// Repeats the receiver's GET or HEAD at the origin and relays the answer piece by piece. A HEAD
// for a presigned URL becomes a GET, for a single byte unless the receiver named a range, and the
// file's size is then worked out from the headers of that answer.
QCoro::Task<void> proxyHttpMedia(HttpResponderPtr responder, PlayableFile playable, QString contentType,
                                 std::optional<qint64> listedSize) {
    const HttpRequest& incoming = responder->request();
    const auto range = incoming.headers.value("range");
    const bool presignedHead = incoming.isHead() && isPresigned(playable.url);

    HttpClientRequest request;
    request.method = presignedHead ? QByteArray("GET") : incoming.method;
    // The tolerant default would repair a malformed URL and so request something other than what
    // was given.
    request.url = QUrl(playable.url, QUrl::StrictMode);
    // A 404 or 416 from the origin has to reach the code below, which reads it or passes it on as
    // the receiver's status.
    request.acceptAnyStatus = true;
    // The upstream request ends with the receiver's.
    auto cancellation = std::make_shared<HttpCancellation>();
    // The callback holds the cancellation weakly, so it does not keep it alive once the relay is
    // over; a disconnect after that finds nothing to cancel.
    responder->onClientGone([weak = std::weak_ptr<HttpCancellation>(cancellation)] {
        if (auto c = weak.lock()) c->cancel();
    });
    request.cancellation = cancellation;
    for (auto it = playable.headers.cbegin(); it != playable.headers.cend(); ++it)
        request.headers.add(it.key().toUtf8(), it.value().toUtf8());
    if (range) {
        request.headers.set("range", *range);
        // The origin decides whether the receiver's version is still current.
        if (auto ifRange = incoming.headers.value("if-range")) request.headers.set("if-range", *ifRange);
    } else if (presignedHead) {
        // One byte is the least that can be asked for, and it is enough to make the origin state
        // the total in Content-Range.
        request.headers.set("range", "bytes=0-0");
    }

    // Read only as the receiver takes it: a receiver that stops holds the
    // upstream back through TCP instead of letting the file pile up here.
    std::unique_ptr<HttpSocketStream> upstream =
        co_await HttpSocketStream::open(std::move(request), kRelayPiece, kRelayTlsWindow);
    const int status = upstream->status();
    std::optional<qint64> probed;
    if (presignedHead) {
        // Only the head was wanted: stop the body at once.
        upstream->cancel();
        // A HEAD with a range of its own wants the headers for that range, so nothing is probed
        // and the origin's status and headers go through further down.
        if (!range) {
            static const QRegularExpression total(QStringLiteral(R"(/(\d+)$)"));
            if (status == 200) {
                if (upstream->contentLength() && *upstream->contentLength() >= 0) probed = upstream->contentLength();
            } else if (status == 206 || status == 416) {
                const auto m = total.match(QString::fromLatin1(upstream->headers().valueOr("content-range")));
                bool ok = false;
                const qint64 value = m.hasMatch() ? m.captured(1).toLongLong(&ok) : 0;
                if (ok) probed = value;
            }
        }
    }
    HttpHeaders headers = kCorsHeaders;
    // The receiver named no range, so the answer to the one-byte request is turned into a 200 with
    // the full size, and its Content-Range, which describes only that byte, is left out.
    if (probed) {
        copyMediaHeaders(headers, upstream->headers(), contentType, false);
        responder->writeHead(200, headers, *probed);
        responder->end();
        co_return;
    }
    std::optional<qint64> length = upstream->contentLength();
    if (status == 206 && !partialAnswerFits(range, upstream->headers().value("content-range"), length)) {
        // Passed on, the receiver would place these bytes where they do not
        // belong.
        upstream->cancel();
        qWarning().noquote() << QStringLiteral("[FilesCastBridge] The origin's range does not fit the request (") +
                                    QString::fromLatin1(range.value_or("none").left(64)) + QStringLiteral(" answered ") +
                                    QString::fromLatin1(upstream->headers().valueOr("content-range", "none").left(64)) +
                                    QStringLiteral("); answered 502");
        responder->respond(502, headers);
        co_return;
    }
    copyMediaHeaders(headers, upstream->headers(), contentType, true, listedSize);
    // A negative length stands for an unknown one and must not be announced to the receiver.
    if (length && *length < 0) length.reset();
    responder->writeHead(status, headers, length);
    if (incoming.isHead() || presignedHead) {
        responder->end();
        co_return;
    }
    // Back-pressure both ways: the next piece is read only once the receiver
    // has taken all but a little of the last one.
    responder->setQueueLimit(kRelayQueue);
    for (;;) {
        QByteArray piece = co_await upstream->read(kRelayPiece);
        if (piece.isEmpty()) break;
        // A false result ends the relay early: the origin's transfer is cancelled, since nobody is
        // left to take the rest.
        if (!co_await responder->write(std::move(piece))) {
            upstream->cancel();
            co_return;
        }
    }
    responder->end();
}

}  // namespace

// The path must keep the shape that _handleRequest splits: three segments, the last beginning with
// "media.". The extension is there for the receiver and is not compared when the request comes in.
QString FilesCastSession::mediaUrl() const {
    return baseUrl.toString(QUrl::FullyEncoded) + QStringLiteral("/f/") + token + QStringLiteral("/media.") + extension;
}

// Encoding keeps an id with a slash in one segment: "a/b" becomes /sub/a%2Fb.vtt, and
// _handleRequest decodes it only after splitting the path.
QString FilesCastSession::subtitleUrl(const QString& trackId) const {
    return baseUrl.toString(QUrl::FullyEncoded) + QStringLiteral("/f/") + token + QStringLiteral("/sub/") +
           QString::fromLatin1(QUrl::toPercentEncoding(trackId, "!~*'()")) + QStringLiteral(".vtt");
}

// Either argument may be empty: the address lookup falls back to resolveLanAddress and the client
// to a new one. No port is opened before openSession.
FilesCastBridge::FilesCastBridge(LanAddress lanAddress, std::shared_ptr<HttpClient> client)
    : lanAddress_(lanAddress ? std::move(lanAddress) : LanAddress(&resolveLanAddress)),
      client_(client ? std::move(client) : std::make_shared<HttpClient>()),
      heal_([this] { return _heal(); }) {}

FilesCastBridge::~FilesCastBridge() {
    dispose();
}

// The token is what admits a request, so it comes from the system's secure generator: four 32-bit
// words are 128 bits, written as 32 hex digits.
QString FilesCastBridge::_generateToken() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QByteArray bytes(reinterpret_cast<const char*>(words), sizeof words);
    return QString::fromLatin1(bytes.toHex());
}

// The URL's path is tried before the content type, so /a/Film.MKV?x=1 gives mkv whatever the type
// says. The dot is part of the comparison, which keeps .m2ts from matching ts. When neither is
// recognised the answer is mp4.
QString FilesCastBridge::_extensionForMime(const QString& contentType, const QString& url) {
    const QUrl parsed(url);
    QString path = parsed.isValid() ? parsed.path().toLower() : QString();
    if (path.isEmpty()) path = url.toLower();
    for (const char* ext : {"mp4", "m4v", "mkv", "webm", "mov", "avi", "ts", "mpg", "mpeg"})
        if (path.endsWith(u'.' + QLatin1String(ext))) return QString::fromLatin1(ext);
    const QString type = contentType.toLower();
    if (type == u"video/x-matroska") return QStringLiteral("mkv");
    if (type == u"video/webm") return QStringLiteral("webm");
    if (type == u"video/quicktime") return QStringLiteral("mov");
    if (type == u"video/mpeg") return QStringLiteral("mpg");
    if (type == u"video/mp2t") return QStringLiteral("ts");
    if (type == u"video/x-msvideo") return QStringLiteral("avi");
    return QStringLiteral("mp4");
}

// Resolves the header to inclusive ends within the file: "bytes=-100" of 1000 bytes gives 900 and
// 999. An unusable header and a range outside the file both give nullopt, which serveLocalFile
// answers with 416. An empty file has no byte to name, and the first test also keeps a negative
// length from wrapping in the cast to quint64.
std::optional<std::pair<qint64, qint64>> FilesCastBridge::_parseRange(const QByteArray& header, qint64 length) {
    if (length <= 0) return std::nullopt;
    const auto range = ByteRange::parseLenient(header);
    const auto span = range ? range->resolve(quint64(length)) : std::nullopt;
    if (!span) return std::nullopt;
    return std::pair(qint64(span->first), qint64(span->last));
}

// There is one session at a time: a new one takes over a running listener and its port, and the
// previous token stops being accepted at once. Both throws come before session_ is assigned, so a
// failed call leaves the earlier session as it was.
QCoro::Task<FilesCastSession> FilesCastBridge::openSession(PlayableFile playable, QString contentType,
                                                           std::map<QString, FilesCastSubtitle> subtitles,
                                                           std::optional<qint64> listedSize) {
    const std::optional<QString> address = lanAddress_();
    if (!address)
        throw SourceException(SourceErrorKind::unreachable,
                              QStringLiteral("No LAN network interface available for casting"));
    if (!server_) {
        auto server = std::make_unique<HttpServer>();
        server->setLimits(HttpServerLimits::lan());
        // Port 0 lets the system pick a free port. The server is adopted only once it listens, so
        // a failure leaves server_ and port_ unset.
        if (!server->listen(QHostAddress::AnyIPv4, 0))
            throw SourceException(SourceErrorKind::unreachable,
                                  QStringLiteral("Could not start the cast server: ") + server->errorString());
        _adopt(std::move(server));
    }
    ++counter_;
    auto session = std::make_shared<Session>();
    session->id = QStringLiteral("files-cast-") + QString::number(counter_);
    session->token = _generateToken();
    session->playable = std::move(playable);
    session->contentType = std::move(contentType);
    session->subtitles = std::move(subtitles);
    if (listedSize && *listedSize > 0) session->listedSize = listedSize;
    session_ = session;

    QUrl base;
    base.setScheme(QStringLiteral("http"));
    base.setHost(*address);
    base.setPort(*port_);
    co_return FilesCastSession{session->id, base, session->token,
                               _extensionForMime(session->contentType, session->playable.url)};
}

// server_ and port_ are set together here and cleared together in _closeServer; openSession relies
// on this when it reads port_ after testing only server_. The callbacks capture the bridge itself,
// which is why its destructor shuts the server down through dispose.
void FilesCastBridge::_adopt(std::unique_ptr<HttpServer> server) {
    server_ = std::move(server);
    port_ = server_->serverPort();
    // Only a request with the session's token lets a connection hold a slot:
    // hosts without it, however many, cannot crowd the receiver out.
    server_->setAdmission([this](const HttpRequest& request) {
        // session_ is looked up at each request, not when the server is adopted, so a listener
        // that outlives a session admits only the token of the current one.
        return session_ && namesSession(request.path.mid(1).split('/'), session_->token);
    });
    server_->route("/", [this](HttpResponderPtr responder) { return _handleRequest(std::move(responder)); });
}

void FilesCastBridge::_closeServer() {
    // The members are emptied before shutdown runs, so whatever it sets off already finds the
    // bridge without a listener.
    std::unique_ptr<HttpServer> server = std::move(server_);
    port_.reset();
    if (server) server->shutdown();
}

void FilesCastBridge::closeSession(const QString& sessionId) {
    // A late close must not take down a successor: while files-cast-2 is open, closing
    // files-cast-1 does nothing.
    if (!session_ || session_->id != sessionId) return;
    session_.reset();
    _closeServer();
}

// May be called more than once; a repeated call finds no session and no server.
void FilesCastBridge::dispose() {
    session_.reset();
    _closeServer();
}

QCoro::Task<void> FilesCastBridge::_handleRequest(HttpResponderPtr responder) {
    const HttpRequest& request = responder->request();
    // A browser's preflight is answered before the token is looked at, since the answer is the
    // same for any path and tells nothing about the session.
    if (request.method == "OPTIONS") {
        responder->respond(204, kCorsHeaders);
        co_return;
    }
    if (request.method != "GET" && request.method != "HEAD") {
        responder->respond(405, kCorsHeaders);
        co_return;
    }
    // This copy keeps the session alive to the end of the request, as closeSession or another
    // openSession may reset session_ while the answer is suspended.
    const std::shared_ptr<const Session> session = session_;
    const QList<QByteArray> segments = request.path.mid(1).split('/');
    if (!session || !namesSession(segments, session->token)) {
        // Without the token nothing is served on this connection: it is not
        // kept open to hold one of the listener's slots.
        responder->closeAfterAnswer();
        responder->respond(403, kCorsHeaders);
        co_return;
    }
    const bool media = segments.size() == 3 && segments[2].startsWith("media.");
    const bool subtitle = segments.size() == 4 && segments[2] == "sub" && segments[3].endsWith(".vtt");
    if (!media && !subtitle) {
        responder->respond(404, kCorsHeaders);
        co_return;
    }
    // The media is read for as long as the receiver takes: so many answers
    // at once, shared fairly among the addresses that ask.
    if (media && !responder->takeStreamPlace()) {
        responder->respond(503, kCorsHeaders);
        co_return;
    }
    std::exception_ptr error;
    try {
        if (media) {
            if (const auto path = localPathOf(session->playable.url))
                co_await serveLocalFile(responder, *path, session->contentType);
            else
                co_await proxyHttpMedia(responder, session->playable, session->contentType, session->listedSize);
        } else {
            // Drops the ".vtt" that the test for `subtitle` found at the end.
            const QByteArray raw = segments[3].chopped(4);
            const QString trackId = QUrl::fromPercentEncoding(raw);
            co_await _serveSubtitle(responder, session, trackId);
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) co_return;
    qWarning().noquote() << QStringLiteral("[FilesCastBridge] Request error: ") + typeNameOf(error) +
                                QStringLiteral(" serving ") +
                                (media ? redactedUrl(session->playable.url) : QStringLiteral("a subtitle"));
    // Once the head is out its status can no longer change. Aborting shows the receiver that the
    // answer was cut short, where an orderly end could pass for a complete one.
    if (!responder->headSent()) responder->respond(502, kCorsHeaders);
    else responder->abort();
}

QCoro::Task<void> FilesCastBridge::_serveSubtitle(HttpResponderPtr responder, std::shared_ptr<const Session> session,
                                                  QString trackId) {
    // The iterator is used again after the await below. It stays valid because this coroutine
    // holds the session, whose map is const here.
    const auto it = session->subtitles.find(trackId);
    std::optional<QString> text;
    if (it != session->subtitles.end()) text = co_await _readSubtitleText(it->second);
    // An unknown track and one whose text could not be read get the same 404.
    if (!text) {
        responder->respond(404, kCorsHeaders);
        co_return;
    }
    const QByteArray body = toWebVtt(*text, it->second.format).toUtf8();
    HttpHeaders headers = kCorsHeaders;
    headers.set("content-type", "text/vtt; charset=utf-8");
    responder->respond(200, headers, body);
}

QCoro::Task<std::optional<QString>> FilesCastBridge::_readSubtitleText(FilesCastSubtitle subtitle) {
    // A reference of its own keeps the client alive during the request even if the bridge is
    // destroyed meanwhile.
    const std::shared_ptr<HttpClient> client = client_;
    if (const auto path = localPathOf(subtitle.file.url)) {
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly)) co_return std::nullopt;
        co_return QString::fromUtf8(file.readAll());
    }
    HttpClientRequest request;
    request.url = QUrl(subtitle.file.url, QUrl::StrictMode);
    request.acceptAnyStatus = true;
    // Unlike the media, a subtitle is held in memory whole before it is converted, so its size is
    // bounded, here at 16 MiB.
    request.maxBodyBytes = 16 * 1024 * 1024;
    for (auto it = subtitle.file.headers.cbegin(); it != subtitle.file.headers.cend(); ++it)
        request.headers.add(it.key().toUtf8(), it.value().toUtf8());
    const HttpClientResponse response = co_await client->send(std::move(request));
    // Any other status counts as no subtitle and ends in a 404. An exception from the request goes
    // up to _handleRequest instead and ends in a 502.
    if (response.status != 200) co_return std::nullopt;
    co_return QString::fromUtf8(response.body);
}

QCoro::Task<ProxyHeal> FilesCastBridge::healListener() {
    return heal_.run();
}

// Tests the listener by connecting to its port over loopback, which it also covers as it is bound
// to all IPv4 addresses, and replaces it if nothing accepts. The result is also `healthy` when
// there is nothing to heal: no listener, no session, or either one gone or replaced during the
// probe.
QCoro::Task<ProxyHeal> FilesCastBridge::_heal() {
    if (!server_ || !port_ || !session_) co_return ProxyHeal::healthy;
    // Kept only to be compared after the wait: a different pointer in server_ means the listener
    // was closed or replaced meanwhile, and the probe says nothing about the new one.
    HttpServer* server = server_.get();
    const quint16 port = *port_;
    QTcpSocket probe;
    // The whole attempt gets two seconds; each state change is looked at
    // until the socket is connected or has given up.
    SignalAwaiter stateChanged(&probe, &QAbstractSocket::stateChanged, std::chrono::seconds(2));
    probe.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    while (probe.state() != QAbstractSocket::ConnectedState && probe.state() != QAbstractSocket::UnconnectedState) {
        if (co_await stateChanged != SignalWait::emitted) break;
    }
    const bool accepting = probe.state() == QAbstractSocket::ConnectedState;
    probe.abort();
    if (accepting || server_.get() != server || !session_) co_return ProxyHeal::healthy;

    // The old listener has to give up the port before the new one can bind to it.
    _closeServer();
    auto fresh = std::make_unique<HttpServer>();
    fresh->setLimits(HttpServerLimits::lan());
    ProxyHeal outcome = ProxyHeal::reboundSamePort;
    // On the same port the URLs the receiver already holds work again, since the token has not
    // changed. On another port they lead nowhere, which the outcome tells the caller.
    if (!fresh->listen(QHostAddress::AnyIPv4, port)) {
        outcome = ProxyHeal::reboundNewPort;
        if (!fresh->listen(QHostAddress::AnyIPv4, 0))
            throw SourceException(SourceErrorKind::unreachable,
                                  QStringLiteral("Could not start the cast server: ") + fresh->errorString());
    }
    // The new server is not yet a member here, so _closeServer would not reach it and it is shut
    // down directly.
    if (!session_) {
        fresh->shutdown();
        co_return ProxyHeal::healthy;
    }
    _adopt(std::move(fresh));
    co_return outcome;
}

// The value created here is a null pointer, not a bridge.
const Provider<std::shared_ptr<FilesCastBridge>> filesCastBridgeProvider{
    "filesCastBridgeProvider", [](Ref) { return std::shared_ptr<FilesCastBridge>(); }};

}  // namespace tavro
