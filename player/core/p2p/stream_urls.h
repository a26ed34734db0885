#pragma once

// The own server's stream URLs: straight from its HTTP API, or through the
// local proxy when it is reached over the peer link.
#include "player/core/p2p/media_proxy.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tavro {

// What the engine opens: its URL and request headers, and the headers of the
// requests the app makes itself (the playlist probe, the sidecar request).
struct ResolvedSource {
    QString url;
    QMap<QString, QString> headers;
    QMap<QString, QString> probeHeaders;
    friend bool operator==(const ResolvedSource&, const ResolvedSource&) = default;
};

class StreamUrls {
public:
    virtual ~StreamUrls() = default;
    virtual QCoro::Task<ResolvedSource> directPlay(QString fileId) = 0;
    virtual ResolvedSource hls(const QString& sessionId) = 0;
    virtual ResolvedSource hlsFile(const QString& sessionId, const QString& name) = 0;
};

// A valid media token, or none.
using MediaTokenProvider = std::function<QCoro::Task<std::optional<QString>>()>;

class HttpStreamUrls : public StreamUrls {
public:
    // `serverUrl` without trailing "/".
    HttpStreamUrls(QString serverUrl, QString accessToken, MediaTokenProvider mediaToken);

    // "<server>/api/v1/stream/file/<id>?strategy=DIRECT_PLAY", with
    // "&token=<media token>" when there is one, else the bearer header. The
    // token is asked for on every call; its failure reaches the caller.
    QCoro::Task<ResolvedSource> directPlay(QString fileId) override;
    // "<server>/api/v1/hls/<session>/index.m3u8"; probe headers only.
    ResolvedSource hls(const QString& sessionId) override;
    ResolvedSource hlsFile(const QString& sessionId, const QString& name) override;

private:
    QMap<QString, QString> bearer() const;

    QString serverUrl_;
    QString accessToken_;
    MediaTokenProvider mediaToken_;
};

// Loopback URLs of the proxy without headers: the target carries the
// authorisation. Each call reads the proxy's current base URL.
class ProxyStreamUrls : public StreamUrls {
public:
    ProxyStreamUrls(std::shared_ptr<MediaProxy> proxy, QString target);

    QCoro::Task<ResolvedSource> directPlay(QString fileId) override;
    ResolvedSource hls(const QString& sessionId) override;
    ResolvedSource hlsFile(const QString& sessionId, const QString& name) override;

private:
    std::shared_ptr<MediaProxy> proxy_;
    QString target_;
};

// The progressive stream URL of the own server (casting):
// "<base>/api/v1/stream/file/<id>?strategy=<strategy>[&token=<token>]".
enum class StreamingStrategy { directPlay, transcode };
QString buildStreamUrl(const QString& fileId, const std::optional<QString>& token, const QString& baseUrl,
                       StreamingStrategy strategy);

}  // namespace tavro
