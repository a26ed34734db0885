/*
 * Serves an HLS playlist to the engine through a local HTTP server, so that credential headers go
 * only to the origin of the playlist. relay() registers the top playlist and returns its local
 * URL; handle() finds the target by its index, fetches it and either rewrites it as a playlist or
 * streams it through. Rewriting registers further targets, whose URLs lead back to handle().
 * Handlers are coroutines that may resume after the relay is gone, so they share a flag with it
 * and test that before touching members.
 */
#include "player/core/player/engine/hls_credential_relay.h"

#include "player/core/player/engine/video_player.h"
#include "player/foundation/http/http_exchange_rules.h"
#include "player/foundation/http/http_socket_stream.h"

#include <QDebug>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace tavro {

namespace {

// A playlist larger than this is not one worth rewriting.
constexpr qint64 kMaxPlaylistBytes = 8 * 1024 * 1024;
constexpr std::chrono::seconds kUpstreamTimeout{20};
constexpr QByteArrayView kPrefix{"/hls/"};

QByteArray newToken() {
    QByteArray bytes(16, Qt::Uninitialized);
    // The generator fills 32-bit words, so 16 bytes are 4 words; as hex the token has 32
    // characters.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return bytes.toHex();
}

bool isHttps(const QUrl& url) { return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0; }

// Tags whose URI names a playlist of its own.
bool tagNamesPlaylist(QByteArrayView line) {
    return line.startsWith("#EXT-X-MEDIA:") || line.startsWith("#EXT-X-I-FRAME-STREAM-INF") ||
           line.startsWith("#EXT-X-RENDITION-REPORT");
}

}  // namespace

HlsCredentialRelay::HlsCredentialRelay() = default;

// The flag is cleared and not just released: a suspended handler holds its own reference, so the
// pointer alone would still look valid to it.
HlsCredentialRelay::~HlsCredentialRelay() { *alive_ = false; }

// A telling content type decides by itself. The generic text/plain and application/octet-stream,
// or no type at all, leave the decision to the path's ending; "video/mp2t" is no playlist even at
// a path ending in ".m3u8".
bool HlsCredentialRelay::isPlaylist(const QUrl& url, const std::optional<QByteArray>& contentType) {
    if (contentType) {
        const QByteArray type = contentType->toLower();
        if (type.contains("mpegurl")) return true;
        if (!type.startsWith("text/plain") && !type.startsWith("application/octet-stream")) return false;
    }
    const QString path = url.path().toLower();
    return path.endsWith(QLatin1String(".m3u8")) || path.endsWith(QLatin1String(".m3u"));
}

QString HlsCredentialRelay::relay(const QUrl& playlist, const QMap<QString, QString>& headers) {
    if (!server_) {
        auto server = std::make_unique<HttpServer>();
        std::weak_ptr<bool> alive = alive_;
        server->route(QByteArray(kPrefix.data(), kPrefix.size()), [this, alive](HttpResponderPtr r) -> QCoro::Task<void> {
            // Tested before handle() is called, because the captured this may already be gone.
            if (alive.expired() || !*alive.lock()) co_return;
            co_await handle(std::move(r));
        });
        // Port 0 lets the system pick a free port. The server is stored only once it listens, so
        // after a failure the next call starts with a new one.
        if (!server->listen(QHostAddress::LocalHost, 0))
            throw EngineError(QStringLiteral("the playlist relay could not listen: ") + server->errorString());
        server_ = std::move(server);
    }
    // Indexes start again at 0 for each media. The new token makes URLs of the previous one answer
    // 404 instead of reaching a new target with the same index.
    token_ = newToken();
    origin_ = playlist;
    headers_ = headers;
    targets_.clear();
    indexOf_.clear();
    qInfo().noquote() << QStringLiteral("[VideoEngine] %1 is relayed: its credential goes to its origin alone")
                             .arg(redactedUrl(playlist));
    return relayed(playlist, true);
}

QString HlsCredentialRelay::relayed(const QUrl& target, bool playlist) {
    const QString key = target.toString(QUrl::FullyEncoded);
    // A URL seen before keeps its index, so a live playlist that is fetched again and again gives
    // the same local URLs and adds only its new entries.
    qsizetype index = indexOf_.value(key, -1);
    if (index < 0) {
        index = qsizetype(targets_.size());
        targets_.push_back({target, playlist});
        indexOf_.insert(key, index);
    } else if (playlist) {
        // The mark is only ever raised: a target once named as a playlist stays one.
        targets_[std::size_t(index)].playlist = true;
    }
    // The name is decoration, since handle() reads only the token and the index. A file "seg 1.ts"
    // at index 3 ends up as "/3/seg_1.ts".
    QString name = target.fileName();
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    name.replace(unsafe, QStringLiteral("_"));
    if (name.isEmpty()) name = QStringLiteral("x");
    return QStringLiteral("http://127.0.0.1:%1%2%3/%4/%5")
        .arg(server_->serverPort())
        .arg(QString::fromLatin1(kPrefix), QString::fromLatin1(token_))
        .arg(index)
        .arg(name);
}

QString HlsCredentialRelay::mapped(const QUrl& target, bool playlist) {
    // Playlists are relayed even from the origin itself, because the URIs inside them must be
    // rewritten too. Other targets at the origin keep their direct URL; those elsewhere pass
    // through handle(), which holds the credentials back.
    if (!playlist && sameOrigin(target, origin_)) return target.toString(QUrl::FullyEncoded);
    return relayed(target, playlist);
}

QByteArray HlsCredentialRelay::rewrite(const QByteArray& text, const QUrl& base) {
    static const QRegularExpression uriAttribute(QStringLiteral(R"re(URI="([^"]*)")re"));
    // In a master playlist the bare lines name further playlists, in a media playlist they name
    // segments.
    const bool master = text.contains("#EXT-X-STREAM-INF") || text.contains("#EXT-X-MEDIA:");
    QByteArray out;
    out.reserve(text.size() + text.size() / 2);
    bool nextIsPlaylist = false;
    QList<QByteArray> lines = text.split('\n');
    // The last line's end is not a line of its own.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (const QByteArray& raw : lines) {
        QByteArrayView line = raw;
        // Lines ending in CRLF are written back with a plain newline.
        if (line.endsWith('\r')) line.chop(1);
        const QByteArrayView trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            out += '\n';
            continue;
        }
        if (trimmed.startsWith('#')) {
            if (trimmed.startsWith("#EXT-X-STREAM-INF")) nextIsPlaylist = true;
            QString tag = QString::fromUtf8(line);
            const bool playlist = tagNamesPlaylist(trimmed);
            QString rewritten;
            qsizetype at = 0;
            for (auto it = uriAttribute.globalMatch(tag); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                // Relative URIs must become absolute, as the engine gets the playlist from the
                // local server: "key.bin" in "/live/a/index.m3u8" resolves to "/live/a/key.bin".
                const QUrl target = base.resolved(QUrl(m.captured(1)));
                // Only the text between the quotes is replaced. The position marks the end of the
                // last URI copied, so everything between matches, quotes included, passes
                // unchanged.
                rewritten += QStringView(tag).mid(at, m.capturedStart(1) - at);
                // URIs of other schemes, such as "data:", cannot be fetched over HTTP and stay as
                // written.
                rewritten += target.scheme().startsWith(QLatin1String("http")) ? mapped(target, playlist) : m.captured(1);
                at = m.capturedEnd(1);
            }
            rewritten += QStringView(tag).mid(at);
            out += rewritten.toUtf8() + '\n';
            continue;
        }
        const QUrl target = base.resolved(QUrl(QString::fromUtf8(trimmed)));
        out += mapped(target, master || nextIsPlaylist).toUtf8() + '\n';
        nextIsPlaylist = false;
    }
    return out;
}

QCoro::Task<void> HlsCredentialRelay::handle(HttpResponderPtr r) {
    // This copy keeps the flag readable after the relay is destroyed; it is tested after each wait
    // on the upstream.
    const std::shared_ptr<bool> alive = alive_;
    // "/hls/<token>/<index>/<name>"
    const QList<QByteArray> parts = r->request().path.mid(kPrefix.size()).split('/');
    bool ok = false;
    // For "/hls/<token>/3/seg.ts" the parts are the token, "3" and "seg.ts", which gives index 3.
    const qsizetype index = parts.size() >= 2 ? parts.at(1).toLongLong(&ok) : -1;
    if (parts.size() < 2 || parts.at(0) != token_ || !ok || index < 0 || index >= qsizetype(targets_.size())) {
        r->respond(404);
        co_return;
    }
    // Copied, not referenced: while this handler waits, another one or a new relay() call can
    // change the list.
    const QUrl target = targets_.at(std::size_t(index)).url;
    const bool playlistFetch = targets_.at(std::size_t(index)).playlist;
    // The rule follows the top playlist: if that was itself fetched over http, http targets are
    // allowed.
    if (isHttps(origin_) && !isHttps(target)) {
        qWarning().noquote() << QStringLiteral("[VideoEngine] A playlist over https names %1: refused a fetch down to plain http")
                                    .arg(redactedUrl(target));
        if (failed)
            failed(HttpFailure(HttpFailureKind::unreachable,
                               describeExchange("GET", target, QStringLiteral("refused a fetch from https down to plain http"))));
        r->respond(502);
        co_return;
    }
    HttpClientRequest request;
    request.method = r->request().isHead() ? "HEAD" : "GET";
    request.url = target;
    request.acceptAnyStatus = true;
    request.timeout = kUpstreamTimeout;
    const bool home = sameOrigin(target, origin_);
    for (auto it = headers_.cbegin(); it != headers_.cend(); ++it) {
        // Away from the origin only the credential headers are dropped; the others are sent to
        // every target.
        if (!home && HttpClient::isCredentialHeader(it.key().toUtf8())) continue;
        request.headers.set(it.key().toUtf8(), it.value().toUtf8());
    }
    // A playlist is read whole and answered rewritten; anything else is
    // handed over as asked.
    if (const auto range = r->request().headers.value("Range"); range && !playlistFetch)
        request.headers.set("Range", *range);
    std::unique_ptr<HttpStream> upstream;
    try {
        upstream = co_await client_.stream(request);
    } catch (const HttpFailure& f) {
        // The callback is a member, so the flag is tested before it is called.
        if (!*alive) co_return;
        qWarning().noquote() << QStringLiteral("[VideoEngine] The playlist relay could not fetch: ") + f.message();
        if (failed) failed(f);
        r->respond(502);
        co_return;
    }
    if (!*alive) co_return;
    const int status = upstream->status();
    const std::optional<QByteArray> type = upstream->headers().value("Content-Type");
    // A target registered as a plain file is still rewritten when the answer proves to be a
    // playlist. Error statuses skip this branch and reach the engine with their own body.
    if (status >= 200 && status < 300 && (playlistFetch || isPlaylist(upstream->url(), type))) {
        QByteArray body;
        try {
            for (QByteArray piece; !(piece = co_await upstream->read()).isEmpty();) {
                if (!*alive) co_return;
                body += piece;
                // Checked after each piece, so the body exceeds the limit by at most one piece
                // before it is given up.
                if (body.size() > kMaxPlaylistBytes) {
                    qWarning().noquote() << QStringLiteral("[VideoEngine] A playlist past %1 bytes is not relayed: %2")
                                                .arg(kMaxPlaylistBytes)
                                                .arg(redactedUrl(target));
                    r->respond(502);
                    co_return;
                }
            }
        } catch (const HttpFailure&) {
            if (*alive) r->respond(502);
            co_return;
        }
        if (!*alive) co_return;
        HttpHeaders headers;
        headers.set("Content-Type", "application/vnd.apple.mpegurl");
        // The base is the URL that answered and not the one asked for, since after a redirect
        // relative URIs belong to the new place. The status is a plain 200, as the rewritten text
        // is sent whole.
        r->respond(200, headers, rewrite(body, upstream->url()));
        co_return;
    }
    HttpHeaders headers;
    for (const char* name : {"Content-Type", "Content-Range", "Accept-Ranges", "Last-Modified", "ETag"})
        if (const auto value = upstream->headers().value(name)) headers.set(name, *value);
    // The length of an encoded body counts its encoded bytes, and the encoding header is not among
    // those passed on, so no length is announced then.
    const bool coded = upstream->headers().contains("Content-Encoding");
    r->setQueueLimit(kRelayQueue);
    if (!r->writeHead(status, headers, coded ? std::nullopt : upstream->contentLength())) co_return;
    try {
        for (;;) {
            const QByteArray piece = co_await upstream->read(kRelayPiece);
            if (!*alive || piece.isEmpty()) break;
            // The next piece is read only after this write completes, so the upstream is read no
            // faster than the pieces are taken.
            if (!co_await r->write(piece)) co_return;
        }
    } catch (const HttpFailure&) {
        // The status has already gone out, so a 502 is no longer possible; aborting keeps a body
        // cut short from looking complete.
        r->abort();
        co_return;
    }
    r->end();
}

}  // namespace tavro
