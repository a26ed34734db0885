#pragma once

// The small HTTP server through which a cast receiver on the local network
// fetches what is cast. Each registration (an upstream URL, a local file, an
// HLS source served as one transport stream or remuxed with its separate
// audio, a generated playlist, a converted subtitle) is named by a random
// token, and requests are dispatched by path:
//
//   /stream/{token}[/resource.{ext}]          upstream media, passed through
//   /stream/{token}[/seg{n}.{ext}]?url=…      URLs a rewritten playlist named
//   /ts-stream/{token}[?t=seconds]            HLS as one transport stream
//   /alt-audio/{token}/master.m3u8, variant.m3u8, seg{i}.ts
//   /synthetic/{token}[.srt|.vtt]             generated text
//   /file/{token}{ext}[?start=&end=]          local files, HTTP/1.0 with DLNA headers
#include "packages/beamlane/src/core/hls_alt_audio.h"

#include "player/foundation/async/async_semaphore.h"
#include "player/foundation/http/http_server.h"

#include <QList>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace beamlane {

class HlsStreamHandler;
class UpstreamClient;

enum class ProxyRouteType { remote, localFile, altAudioMuxed, hlsStream };

// The URLs the playlists rewritten under a route placed in url parameters;
// only these are fetched on its behalf. A route keeps at most kMaxUrls of
// them, of kMaxChars characters in all: past that the oldest go first, as a
// live playlist's old segments leave its window.
class AllowedUpstreamUrls {
public:
    static constexpr qsizetype kMaxUrls = 100'000;
    static constexpr qsizetype kMaxChars = 8 * 1024 * 1024;

    bool contains(const QString& url) const { return urls_.contains(url); }
    void insert(const QString& url);
    qsizetype size() const { return urls_.size(); }
    qsizetype chars() const { return chars_; }

private:
    QSet<QString> urls_;
    std::deque<QString> order_;
    qsizetype chars_ = 0;
};

struct ProxyRoute {
    ProxyRouteType type = ProxyRouteType::remote;
    QString target;  // upstream URL, or local path for localFile
    tavro::HttpHeaders upstreamHeaders;
    std::shared_ptr<const HlsAltAudioPlan> plan;  // altAudioMuxed only
    bool stripDvbTables = true;
    std::shared_ptr<AllowedUpstreamUrls> allowedUpstreamUrls = std::make_shared<AllowedUpstreamUrls>();
};

struct SyntheticContent {
    QString text;
    QByteArray contentType;  // type/subtype; served with "; charset=utf-8"
};

struct SubtitleVariant {
    QString format;  // "vtt" or "srt"
    QString url;
    bool operator==(const SubtitleVariant&) const = default;
};

class MediaProxy {
public:
    // Finds the local address facing a receiver (NetworkUtils by default).
    using AddressFinder = std::function<std::optional<QString>(const std::optional<QString>& targetDeviceIp)>;

    explicit MediaProxy(AddressFinder findAddress = {});
    ~MediaProxy();
    MediaProxy(const MediaProxy&) = delete;
    MediaProxy& operator=(const MediaProxy&) = delete;

    // Listens on the address facing the receiver ("0.0.0.0" when none), on a
    // port the system picks. Nothing happens when already started. Throws
    // std::runtime_error when binding fails.
    void start(const std::optional<QString>& targetDeviceIp);
    // Closes the server with its connections, drops every upstream request
    // in flight and forgets every registration. Safe when stopped.
    void stop();
    bool isStarted() const;
    // "http://address:port"; empty while stopped.
    QString baseUrl() const { return baseUrl_; }

    QString registerMedia(const QString& url, const QString& pathExtension = {}, bool stripDvbTables = true);
    QString registerFile(const QString& path);
    QString registerSubtitle(const QString& url);
    QList<SubtitleVariant> registerSubtitleVariants(const QString& url);
    // The master playlist URL, or none when the source has no separate audio
    // to mux or planning failed.
    QCoro::Task<std::optional<QString>> registerAltAudioMuxed(QString url);
    QString registerHlsAsStream(const QString& url);
    QString wrapInHlsPlaylist(const QString& url);
    QCoro::Task<std::optional<std::chrono::milliseconds>> probeHlsDuration(QString url);
    // Forgets every registration but `key` and what it needs.
    void cleanupPreviousMedia(const QString& key);

    // The URL with a readable last path segment (stream, ts-stream and file
    // URLs only).
    static QString withDisplayName(const QString& url, const QString& displayName);
    static std::optional<QString> displaySlug(const QString& name);
    // Start time of a DLNA time-seek value ("npt=12.5-", "npt=0:01:30-");
    // zero when there is none.
    static std::chrono::milliseconds parseTimeSeekRange(const std::optional<QString>& value);
    // Whole milliseconds of a non-negative number of seconds, capped far
    // beyond any media length.
    static std::chrono::milliseconds secondsToMilliseconds(double seconds);
    static QByteArray contentTypeForPath(const QString& path);
    // A URL for debug lines: decoded, without user info or query, at most
    // 160 characters.
    static QString summarizeUrl(const QString& url);
    static bool isHlsResponse(const QString& url, const std::optional<QByteArray>& contentType);
    static bool isSubtitleResponse(const QString& url, const std::optional<QByteArray>& contentType);
    static QString generateToken();

    const QList<std::pair<QString, ProxyRoute>>& routes() const { return routes_; }
    // The listening server (none while stopped): what it holds for its
    // receivers, for tests and benchmarks.
    const tavro::HttpServer* server() const { return server_.get(); }
    const QList<std::pair<QString, SyntheticContent>>& syntheticContents() const { return synthetic_; }
    // Bytes of rewritten playlists on their way to receivers.
    qint64 heldPlaylistBytes() const { return *heldPlaylistBytes_; }

private:
    QCoro::Task<void> handleRequest(tavro::HttpResponderPtr responder);
    const ProxyRoute* route(const QString& key) const;
    const SyntheticContent* synthetic(const QString& key) const;
    // Whether a request path names a registration (the admission check of
    // the server: receivers hold the tokens, other hosts on the network do
    // not).
    bool namesRegistration(const QByteArray& path) const;

    AddressFinder findAddress_;
    std::unique_ptr<tavro::HttpServer> server_;
    std::shared_ptr<UpstreamClient> upstream_;
    std::shared_ptr<HlsStreamHandler> hlsHandler_;
    std::shared_ptr<HlsAltAudioPlanner> planner_;
    std::shared_ptr<HlsAltAudioSegmentMuxer> muxer_;
    // Two playlist rewrites at a time (see RequestContext::rewrites).
    std::shared_ptr<tavro::AsyncSemaphore> rewrites_ = std::make_shared<tavro::AsyncSemaphore>(2);
    std::shared_ptr<qint64> heldPlaylistBytes_ = std::make_shared<qint64>(0);
    QString baseUrl_;
    QList<std::pair<QString, ProxyRoute>> routes_;
    QList<std::pair<QString, SyntheticContent>> synthetic_;
    // Checked by coroutines after each wait: the proxy may be gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace beamlane
