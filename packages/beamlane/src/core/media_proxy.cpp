/*
 * Runs a small HTTP server on the local network and hands out URLs on it for remote media, local
 * files, HLS sources and generated texts. Registering stores a route or a text under a random key
 * and returns a URL built from the base address, which is known only after start. A request is
 * matched by its path prefix, its key is looked up, and copies of what was found go to the
 * handlers in proxy_routes. Stopping clears both tables, so earlier URLs no longer resolve. The
 * static helpers parse seek times, name URLs and guess content types.
 */
#include "packages/beamlane/src/core/media_proxy.h"

#include "packages/beamlane/src/core/beamlane_log.h"
#include "packages/beamlane/src/core/hls_stream_handler.h"
#include "packages/beamlane/src/core/media_proxy_routes.h"
#include "packages/beamlane/src/core/subtitle_converter.h"
#include "packages/beamlane/src/core/upstream_client.h"
#include "packages/beamlane/src/utils/network_utils.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace beamlane {

namespace {

// Returns a pointer into the table, or null for an unknown key. It holds only until the table next
// changes, so callers copy what they need before a suspension or an append.
template <typename V>
const V* findIn(const QList<std::pair<QString, V>>& table, const QString& key) {
    for (const auto& [k, v] : table)
        if (k == key) return &v;
    return nullptr;
}

// The dot is part of the result: "abc.srt" gives ".srt". A name whose only dot comes first, such
// as ".ts", counts as having no extension.
QString extensionOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.mid(dot) : QString();
}

// Built once, on first use, and keyed by code point. One letter may become two, as 0xDF becomes
// "ss", so a text can grow when it passes through.
const QHash<char32_t, QString>& transliterations() {
    static const QHash<char32_t, QString> table = [] {
        QHash<char32_t, QString> t;
        const auto add = [&t](const char* replacement, std::initializer_list<char32_t> codes) {
            for (const char32_t c : codes) t.insert(c, QString::fromLatin1(replacement));
        };
        add("a", {0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0x101});
        add("A", {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0x100});
        add("c", {0xE7, 0x107, 0x10D});
        add("C", {0xC7, 0x106, 0x10C});
        add("e", {0xE8, 0xE9, 0xEA, 0xEB, 0x113, 0x117});
        add("E", {0xC8, 0xC9, 0xCA, 0xCB, 0x112, 0x116});
        add("i", {0xEC, 0xED, 0xEE, 0xEF, 0x12B});
        add("I", {0xCC, 0xCD, 0xCE, 0xCF, 0x12A});
        add("n", {0xF1, 0x144});
        add("N", {0xD1, 0x143});
        add("o", {0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF8, 0x14D});
        add("O", {0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD8, 0x14C});
        add("u", {0xF9, 0xFA, 0xFB, 0xFC, 0x16B});
        add("U", {0xD9, 0xDA, 0xDB, 0xDC, 0x16A});
        add("y", {0xFD, 0xFF});
        add("Y", {0xDD});
        add("s", {0x15B, 0x161});
        add("S", {0x15A, 0x160});
        add("z", {0x17A, 0x17C, 0x17E});
        add("Z", {0x179, 0x17B, 0x17D});
        add("l", {0x142});
        add("L", {0x141});
        add("g", {0x11F});
        add("G", {0x11E});
        add("ss", {0xDF});
        add("ae", {0xE6});
        add("AE", {0xC6});
        add("oe", {0x153});
        add("OE", {0x152});
        add("'", {0x2019});
        return t;
    }();
    return table;
}

// Without brackets the colons of an IPv6 address would run into the one before the port: "::1" has
// to become "[::1]".
QString bracketed(const QString& address) { return address.contains(u':') ? u'[' + address + u']' : address; }

}  // namespace

MediaProxy::MediaProxy(AddressFinder findAddress) : findAddress_(std::move(findAddress)) {
    if (!findAddress_) findAddress_ = [](const std::optional<QString>& target) {
        return NetworkUtils::getLocalIpAddress(target);
    };
}

// The server's callbacks hold a plain pointer to this object, so the server has to be shut down
// before the members go.
MediaProxy::~MediaProxy() { stop(); }

bool MediaProxy::isStarted() const { return server_ != nullptr; }

// A second call while running does nothing, even for another target device. Members are set only
// once listening has worked, so a start that throws leaves the proxy stopped.
void MediaProxy::start(const std::optional<QString>& targetDeviceIp) {
    if (server_) return;
    auto upstream = std::make_shared<UpstreamClient>();
    const QString address = findAddress_(targetDeviceIp).value_or(QStringLiteral("0.0.0.0"));
    auto server = std::make_unique<tavro::HttpServer>();
    // Other devices reach this listener: a connection holds a slot only once
    // it asks for something registered, and no request carries a body.
    server->setLimits(tavro::HttpServerLimits::lan());
    server->setAdmission([this](const tavro::HttpRequest& request) { return namesRegistration(request.path); });
    // Port 0 lets the system pick a free port, which is why the base URL can be put together only
    // after this call.
    if (!server->listen(QHostAddress(address), 0))
        throw std::runtime_error("MediaProxy: cannot listen on " + address.toStdString() + ": " +
                                 server->errorString().toStdString());
    server->route("/", [this](tavro::HttpResponderPtr responder) { return handleRequest(std::move(responder)); });
    upstream_ = upstream;
    hlsHandler_ = std::make_shared<HlsStreamHandler>(upstream);
    baseUrl_ = QStringLiteral("http://") + bracketed(address) + u':' + QString::number(server->serverPort());
    server_ = std::move(server);
    BEAMLANE_DEBUG() << "MediaProxy: started on" << baseUrl_;
}

// May be called twice or without a start. The server goes first, so that no new request finds the
// members half cleared; a running request holds its own references to the client, the handler and
// the muxer.
void MediaProxy::stop() {
    if (server_) {
        server_->shutdown();
        server_.reset();
    }
    if (upstream_) upstream_->close();
    upstream_.reset();
    hlsHandler_.reset();
    if (planner_) planner_->close();
    planner_.reset();
    muxer_.reset();
    baseUrl_.clear();
    routes_.clear();
    synthetic_.clear();
}

// Inserting a known URL changes nothing, not even its place in the queue, so eviction follows
// first insertion and not last use.
void AllowedUpstreamUrls::insert(const QString& url) {
    if (urls_.contains(url)) return;
    urls_.insert(url);
    order_.push_back(url);
    chars_ += url.size();
    // Drops the oldest until both limits hold. A single URL longer than kMaxChars therefore pushes
    // out everything, itself included. The length and the set entry must be dealt with before
    // pop_front, which destroys the string they are read from.
    while (!order_.empty() && (qsizetype(order_.size()) > kMaxUrls || chars_ > kMaxChars)) {
        chars_ -= order_.front().size();
        urls_.remove(order_.front());
        order_.pop_front();
    }
}

// 16 characters out of 36 give about 82 bits from the system's random source; there is no check
// for a repeat. The bound of 36 leaves out the terminating zero of the array.
QString MediaProxy::generateToken() {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString token;
    token.reserve(16);
    for (int i = 0; i < 16; ++i) token += QChar(alphabet[QRandomGenerator::system()->bounded(36)]);
    return token;
}

const ProxyRoute* MediaProxy::route(const QString& key) const { return findIn(routes_, key); }

// The admission test that start installs. It must read keys just as handleRequest does, or valid
// URLs would be turned away before they are dispatched.
bool MediaProxy::namesRegistration(const QByteArray& path) const {
    // The key as the dispatcher reads it: the segment after the prefix (the
    // whole rest for synthetic content).
    for (const char* prefix : {"/ts-stream/", "/alt-audio/", "/stream/", "/file/", "/synthetic/"}) {
        if (!path.startsWith(prefix)) continue;
        QByteArray key = path.mid(qsizetype(qstrlen(prefix)));
        if (qstrcmp(prefix, "/synthetic/") == 0) return synthetic(QString::fromUtf8(key)) != nullptr;
        // Whatever follows the key is decoration: "/stream/abc/resource.vtt" looks up "abc".
        if (const qsizetype slash = key.indexOf('/'); slash >= 0) key.truncate(slash);
        return route(QString::fromUtf8(key)) != nullptr;
    }
    return false;
}

const SyntheticContent* MediaProxy::synthetic(const QString& key) const { return findIn(synthetic_, key); }

// The optional "/resource.vtt" style ending only shows the receiver an extension; the lookup stops
// at the slash before it.
QString MediaProxy::registerMedia(const QString& url, const QString& pathExtension, bool stripDvbTables) {
    const QString token = generateToken();
    ProxyRoute r;
    r.type = ProxyRouteType::remote;
    r.target = url;
    r.stripDvbTables = stripDvbTables;
    routes_.append({token, r});
    QString result = baseUrl_ + QStringLiteral("/stream/") + token;
    if (!pathExtension.isEmpty()) result += QStringLiteral("/resource.") + pathExtension;
    return result;
}

// Here the extension is part of the key itself, so "/file/" URLs resolve only with it. A file with
// an ending outside the list gets a bare token. Whether the file exists is not checked here.
QString MediaProxy::registerFile(const QString& path) {
    const QString lower = path.toLower();
    QString ext;
    for (const char* candidate : {".ts", ".mp4", ".mkv", ".vtt", ".srt"}) {
        if (lower.endsWith(QLatin1String(candidate))) {
            ext = QString::fromLatin1(candidate);
            break;
        }
    }
    const QString key = generateToken() + ext;
    ProxyRoute r;
    r.type = ProxyRouteType::localFile;
    r.target = path;
    routes_.append({key, r});
    return baseUrl_ + QStringLiteral("/file/") + key;
}

QString MediaProxy::registerSubtitle(const QString& url) {
    if (url.startsWith(QStringLiteral("file://"))) return registerFile(url.mid(7));
    return registerMedia(url, QStringLiteral("vtt"));
}

// Offers a subtitle in SRT and WebVTT where its text can be read here, the file's own format
// first. What the text looks like decides, not the file name.
QList<SubtitleVariant> MediaProxy::registerSubtitleVariants(const QString& url) {
    const QString primary = registerSubtitle(url);
    std::optional<QString> text;
    QString path = url;
    if (path.startsWith(QStringLiteral("file://"))) path = path.mid(7);
    if (QFileInfo(path).isFile()) {
        QFile file(path);
        // A file over the limit is left unread and goes on like a remote one, with a single
        // variant.
        if (file.size() <= kMaxWholeBodyBytes && file.open(QIODevice::ReadOnly))
            text = SubtitleConverter::decodeText(file.readAll());
    }
    if (!text) {
        const bool srt = url.startsWith(QStringLiteral("file://")) && !url.toLower().endsWith(QStringLiteral(".vtt"));
        return {{srt ? QStringLiteral("srt") : QStringLiteral("vtt"), primary}};
    }
    // Only for the signature test; the converters get the untrimmed text.
    QString trimmed = *text;
    while (!trimmed.isEmpty() && trimmed.front().isSpace()) trimmed.remove(0, 1);
    if (trimmed.startsWith(QStringLiteral("WEBVTT"))) {
        const QString key = generateToken() + QStringLiteral(".srt");
        // The original stays on its own route, and only the converted copy is held in memory,
        // until stop or the next cleanup.
        synthetic_.append({key, {SubtitleConverter::vttToSrt(*text), "text/srt"}});
        return {{QStringLiteral("vtt"), primary}, {QStringLiteral("srt"), baseUrl_ + QStringLiteral("/synthetic/") + key}};
    }
    if (SubtitleConverter::isSrt(*text)) {
        const QString srtKey = generateToken() + QStringLiteral(".srt");
        const QString vttKey = generateToken() + QStringLiteral(".vtt");
        // The SRT variant is served from the decoded text as well, so the receiver does not get
        // the file's original encoding.
        synthetic_.append({srtKey, {*text, "text/srt"}});
        synthetic_.append({vttKey, {SubtitleConverter::srtToVtt(*text), "text/vtt"}});
        return {{QStringLiteral("srt"), baseUrl_ + QStringLiteral("/synthetic/") + srtKey},
                {QStringLiteral("vtt"), baseUrl_ + QStringLiteral("/synthetic/") + vttKey}};
    }
    // Text in neither format is passed on unconverted and labelled SRT.
    return {{QStringLiteral("srt"), primary}};
}

QString MediaProxy::registerHlsAsStream(const QString& url) {
    const QString token = generateToken();
    ProxyRoute r;
    r.type = ProxyRouteType::hlsStream;
    r.target = url;
    routes_.append({token, r});
    return baseUrl_ + QStringLiteral("/ts-stream/") + token;
}

// Gives the master playlist URL, or none when planning fails or finds nothing to mux, in which
// case the caller has to take another route. The URL is taken by value because the coroutine
// outlives the caller's argument.
QCoro::Task<std::optional<QString>> MediaProxy::registerAltAudioMuxed(QString url) {
    if (!planner_) {
        // Before start the planner gets a client of its own.
        planner_ = std::make_shared<HlsAltAudioPlanner>(upstream_ ? upstream_ : std::make_shared<UpstreamClient>());
    }
    // Shares the planner's client, so both fetch through the same one.
    if (!muxer_) muxer_ = std::make_shared<HlsAltAudioSegmentMuxer>(planner_->client());
    // This copy keeps the planner alive while it is awaited, even if stop drops the member.
    auto planner = planner_;
    // The proxy may be destroyed during the wait. This weak pointer is the only way to tell
    // afterwards, so it must be taken before the wait and checked before any member is touched.
    std::weak_ptr<int> alive = alive_;
    std::optional<HlsAltAudioPlan> plan;
    try {
        plan = co_await planner->plan(url);
    } catch (const std::exception& e) {
        BEAMLANE_DEBUG() << "MediaProxy.registerAltAudioMuxed: planning failed, falling back to standard route. "
                            "Reason:"
                         << e.what();
        co_return std::nullopt;
    }
    if (!plan || alive.expired()) co_return std::nullopt;
    const QString token = generateToken();
    ProxyRoute r;
    r.type = ProxyRouteType::altAudioMuxed;
    r.target = url;
    // Shared and constant, so the copy of the route made for each request does not copy the plan.
    r.plan = std::make_shared<const HlsAltAudioPlan>(*plan);
    routes_.append({token, r});
    const QString master = baseUrl_ + QStringLiteral("/alt-audio/") + token + QStringLiteral("/master.m3u8");
    BEAMLANE_DEBUG() << "MediaProxy: registered alt-audio muxed route token=" + token +
                            ", segments=" + QString::number(plan->pairs.size());
    co_return master;
}

// Makes a playlist with the URL as its single segment. The end marker and the VOD type present it
// as complete, and the target duration must be no less than the segment's, hence 99999 in both.
// The URL stands in the text, which is how cleanupPreviousMedia finds the route behind it.
QString MediaProxy::wrapInHlsPlaylist(const QString& url) {
    const QString token = generateToken();
    const QString text = QStringLiteral("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-PLAYLIST-TYPE:VOD\n"
                                        "#EXT-X-TARGETDURATION:99999\n#EXT-X-MEDIA-SEQUENCE:0\n"
                                        "#EXTINF:99999.000,\n") +
                         url + QStringLiteral("\n#EXT-X-ENDLIST\n");
    synthetic_.append({token, {text, "application/x-mpegURL"}});
    return baseUrl_ + QStringLiteral("/synthetic/") + token;
}

QCoro::Task<std::optional<std::chrono::milliseconds>> MediaProxy::probeHlsDuration(QString url) {
    // A copy, so that stop during the probe does not take the handler away. Before start there is
    // none, and the answer is none.
    auto handler = hlsHandler_;
    if (!handler) co_return std::nullopt;
    co_return co_await handler->probeDuration(url);
}

// Drops everything but the entry for this key and the routes its text refers to. If a playlist
// kept under the key contains "/stream/abc", route "abc" stays too. An unknown key empties both
// tables. Requests already running go on with their own copies.
void MediaProxy::cleanupPreviousMedia(const QString& key) {
    const ProxyRoute* kept = route(key);
    const SyntheticContent* content = synthetic(key);
    QList<std::pair<QString, ProxyRoute>> routes;
    if (kept) routes.append({key, *kept});
    if (content) {
        for (const auto& [k, r] : routes_) {
            if (k == key) continue;
            QString path;
            // Only remote and local-file routes can be kept through a text; for the other types
            // the path stays empty and they are dropped.
            if (r.type == ProxyRouteType::remote) path = QStringLiteral("/stream/") + k;
            if (r.type == ProxyRouteType::localFile) path = QStringLiteral("/file/") + k;
            if (!path.isEmpty() && content->text.contains(path)) routes.append({k, r});
        }
    }
    QList<std::pair<QString, SyntheticContent>> synthetic;
    if (content) synthetic.append({key, *content});
    // The two pointers above point into the old tables, so all copying has to be done before these
    // moves.
    routes_ = std::move(routes);
    synthetic_ = std::move(synthetic);
}

// Turns a title into a short ASCII path segment: "Café: Part 2.mkv" loses its extension, becomes
// "Cafe: Part 2", then "Cafe Part 2", then "Cafe_Part_2". None when nothing is left, as for a
// title wholly in letters the table does not know.
std::optional<QString> MediaProxy::displaySlug(const QString& name) {
    QString text = name.trimmed();
    static const QRegularExpression videoExtension(QStringLiteral(R"re(\.(mp4|m4v|mkv|ts|m2ts|mov|webm|avi|m3u8)$)re"),
                                                   QRegularExpression::CaseInsensitiveOption);
    text.remove(videoExtension);
    QString transliterated;
    // Walks code points, not UTF-16 units, so a character outside the basic plane is not split
    // into two halves.
    for (const char32_t c : text.toUcs4()) {
        const auto it = transliterations().constFind(c);
        transliterated += it != transliterations().constEnd() ? *it : QString::fromUcs4(&c, 1);
    }
    static const QRegularExpression unsafe(QStringLiteral(R"re([^A-Za-z0-9\-_.()' ]+)re"));
    transliterated.replace(unsafe, QStringLiteral(" "));
    text = transliterated.simplified();
    // Cut after transliteration, which can lengthen the text; trimmed again because the cut may
    // fall just after a space.
    if (text.size() > 80) text = text.left(80).trimmed();
    while (text.startsWith(u'.')) text.remove(0, 1);
    text.replace(u' ', u'_');
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// Puts a readable last segment on a proxy URL, with the extension it had:
// "/stream/abc/resource.vtt" named "My Film" becomes "/stream/abc/My_Film.vtt", and
// "/file/abc.mp4" becomes "/file/abc.mp4/My_Film.mp4". Both still resolve, since the key ends at
// the next slash.
QString MediaProxy::withDisplayName(const QString& url, const QString& displayName) {
    const auto slug = displaySlug(displayName);
    if (!slug) return url;
    QUrl parsed(url);
    QStringList segments = parsed.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
    if (segments.size() < 2) return url;
    QString ext;
    if (segments[0] == QLatin1String("file") && segments.size() == 2) {
        ext = extensionOf(segments[1]);
    } else if (segments[0] == QLatin1String("ts-stream") && segments.size() == 2) {
        ext = QStringLiteral(".ts");
    } else if (segments[0] == QLatin1String("stream") && (segments.size() == 2 || segments.size() == 3)) {
        if (segments.size() == 3) ext = extensionOf(segments[2]);
    } else {
        // Synthetic URLs must stay as they are, because their key is the whole rest of the path
        // and an added segment would break the lookup.
        return url;
    }
    const QString path = u'/' + QString::fromUtf8(QUrl::toPercentEncoding(segments[0])) + u'/' +
                         QString::fromUtf8(QUrl::toPercentEncoding(segments[1])) + u'/' +
                         QString::fromUtf8(QUrl::toPercentEncoding(*slug + ext, "()'"));
    // The segments are already percent-encoded; strict mode takes them as such and does not encode
    // the percent signs again.
    parsed.setPath(path, QUrl::StrictMode);
    return parsed.toString(QUrl::FullyEncoded);
}

// Reads the start of an npt range and ignores its end. "npt=90.5-" and "npt=0:01:30.5-" both give
// 90500 ms; a missing, malformed or negative value gives 0, so playback starts at the beginning.
std::chrono::milliseconds MediaProxy::parseTimeSeekRange(const std::optional<QString>& value) {
    using std::chrono::milliseconds;
    if (!value || value->isEmpty()) return milliseconds(0);
    static const QRegularExpression npt(QStringLiteral(R"re(npt\s*=\s*([^-\s]+))re"),
                                        QRegularExpression::CaseInsensitiveOption);
    const auto match = npt.match(*value);
    if (!match.hasMatch()) return milliseconds(0);
    const QString captured = match.captured(1);
    bool ok = false;
    double seconds = captured.toDouble(&ok);
    if (!ok) {
        // Clock form, minutes and seconds with optional hours. Each step multiplies by 60: 0, 1,
        // 30.5 runs 0, 1, 90.5.
        const QStringList parts = captured.split(u':');
        if (parts.size() < 2 || parts.size() > 3) return milliseconds(0);
        seconds = 0;
        for (const QString& part : parts) {
            const double v = part.toDouble(&ok);
            if (!ok) return milliseconds(0);
            seconds = seconds * 60 + v;
        }
    }
    if (!std::isfinite(seconds) || !(seconds > 0)) return milliseconds(0);
    return secondsToMilliseconds(seconds);
}

std::chrono::milliseconds MediaProxy::secondsToMilliseconds(double seconds) {
    // Far beyond any media, and far from overflowing: a start this late is
    // simply past the end.
    constexpr double kLatest = 1e12;
    // Clamping comes before rounding because llround has no defined result for a value outside its
    // range. NaN would pass through the clamp, so callers have to rule it out.
    return std::chrono::milliseconds(std::llround(std::clamp(seconds * 1000.0, 0.0, kLatest)));
}

// Looks at the very end of the text, ignoring case, so it expects a path without a query.
QByteArray MediaProxy::contentTypeForPath(const QString& path) {
    const QString lower = path.toLower();
    const QList<std::pair<QStringList, const char*>> table = {
        {{".m3u8", ".m3u"}, "application/x-mpegURL"},
        {{".mp4", ".m4v", ".m4s"}, "video/mp4"},
        {{".ts"}, "video/mp2t"},
        {{".mkv"}, "video/x-matroska"},
        {{".vtt"}, "text/vtt"},
        {{".srt"}, "application/x-subrip"},
        {{".aac"}, "audio/aac"},
    };
    for (const auto& [endings, type] : table)
        for (const QString& ending : endings)
            if (lower.endsWith(ending)) return type;
    return "application/octet-stream";
}

// Shortens a URL for the log: no user info, no query, percent signs decoded, at most 160
// characters and an ellipsis.
QString MediaProxy::summarizeUrl(const QString& url) {
    // User info never reaches a log line.
    const QUrl parsed(url);
    const QString plain = parsed.userInfo().isEmpty() ? url : parsed.adjusted(QUrl::RemoveUserInfo).toString(QUrl::FullyEncoded);
    QString text = QUrl::fromPercentEncoding(plain.toUtf8());
    // A replacement character means the decoded bytes were not valid UTF-8; the encoded form is
    // then the more readable one.
    if (text.contains(QChar::ReplacementCharacter)) text = plain;
    const qsizetype question = text.indexOf(u'?');
    if (question > 0) text.truncate(question);
    if (text.size() > 160) text = text.left(160) + QChar(0x2026);
    return text;
}

namespace {

// "Text/VTT; charset=utf-8" gives "text/vtt"; no header gives an empty string.
QString mimeOf(const std::optional<QByteArray>& contentType) {
    if (!contentType) return {};
    return QString::fromLatin1(contentType->split(';').first().trimmed().toLower());
}

}  // namespace

// The URL alone is enough, whatever type the server reports. The extension may stand anywhere in
// it, so a query after it does no harm.
bool MediaProxy::isHlsResponse(const QString& url, const std::optional<QByteArray>& contentType) {
    if (url.contains(QStringLiteral(".m3u8")) || url.contains(QStringLiteral(".m3u"))) return true;
    return contentType && mimeOf(contentType).contains(QStringLiteral("mpegurl"));
}

bool MediaProxy::isSubtitleResponse(const QString& url, const std::optional<QByteArray>& contentType) {
    const QString lower = url.toLower();
    if (lower.contains(QStringLiteral(".srt")) || lower.contains(QStringLiteral(".vtt"))) return true;
    if (!contentType) return false;
    const QString mime = mimeOf(contentType);
    // "subrip" is matched as a part so that "application/x-subrip" counts; WebVTT has to match in
    // full.
    return mime.contains(QStringLiteral("subrip")) || mime == QLatin1String("text/vtt");
}

// Picks the handler by path prefix and turns whatever exception it throws into an answer.
QCoro::Task<void> MediaProxy::handleRequest(tavro::HttpResponderPtr responder) {
    const tavro::HttpRequest& request = responder->request();
    BEAMLANE_DEBUG() << "MediaProxy:" << request.method << summarizeUrl(QString::fromUtf8(request.path))
                     << (request.headers.contains("Range") ? " Range: " + request.headers.valueOr("Range")
                                                           : QByteArray());
    // A CORS preflight is answered before any lookup, so it gets 204 whatever the path is.
    if (request.method == "OPTIONS") {
        tavro::HttpHeaders headers;
        proxy_routes::addCorsHeaders(headers, request);
        responder->respond(204, headers);
        co_return;
    }
    // Everything the handler needs is copied now; it never comes back here.
    proxy_routes::RequestContext context;
    context.baseUrl = baseUrl_;
    context.upstream = upstream_;
    context.hlsHandler = hlsHandler_;
    context.muxer = muxer_;
    context.rewrites = rewrites_;
    context.heldPlaylistBytes = heldPlaylistBytes_;
    const QString path = QString::fromUtf8(request.path);
    // The number passed in is the length of the prefix and has to change with it: 8 for "/stream/"
    // makes "/stream/abc/x.ts" give "abc".
    const auto restUpToSlash = [&path](qsizetype prefixLength) {
        const QString rest = path.mid(prefixLength);
        const qsizetype slash = rest.indexOf(u'/');
        return slash < 0 ? rest : rest.left(slash);
    };
    // An unknown key leaves the route unset; the handler is still called and has to answer for
    // that itself.
    const auto withRoute = [this, &context](const QString& key) {
        context.key = key;
        if (const ProxyRoute* r = route(key)) context.route = *r;
    };
    bool matched = true;
    try {
        if (path.startsWith(QStringLiteral("/ts-stream/"))) {
            withRoute(restUpToSlash(11));
            co_await proxy_routes::handleHlsStream(std::move(context), responder);
        } else if (path.startsWith(QStringLiteral("/alt-audio/"))) {
            const QStringList segments = request.decodedPath().split(u'/', Qt::SkipEmptyParts);
            if (segments.size() >= 2) withRoute(segments[1]);
            for (const auto& [k, r] : routes_) context.routeKeys.append(k);
            co_await proxy_routes::handleAltAudio(std::move(context), responder);
        } else if (path.startsWith(QStringLiteral("/stream/"))) {
            withRoute(restUpToSlash(8));
            co_await proxy_routes::handleStream(std::move(context), responder);
        } else if (path.startsWith(QStringLiteral("/synthetic/"))) {
            // No cut at a slash here, in step with namesRegistration.
            context.key = path.mid(11);
            if (const SyntheticContent* content = synthetic(context.key)) context.synthetic = *content;
            co_await proxy_routes::handleSynthetic(std::move(context), responder);
        } else if (path.startsWith(QStringLiteral("/file/"))) {
            withRoute(restUpToSlash(6));
            co_await proxy_routes::handleFile(std::move(context), responder);
        } else {
            matched = false;
        }
    } catch (const std::exception& e) {
        BEAMLANE_DEBUG() << "MediaProxy: request handler error:" << e.what();
        // Once the head is out the status can no longer change. Aborting lets the receiver see a
        // broken transfer, where a normal end could pass for a complete one.
        if (!responder->headSent()) responder->respond(500);
        else responder->abort();
        co_return;
    }
    // Past the awaited handler only the responder and locals are used, since the proxy may be gone
    // by now.
    if (!matched) responder->respond(404);
    // Closes the answer for a handler that returned without ending it.
    if (!responder->finished()) responder->end();
}

}  // namespace beamlane
