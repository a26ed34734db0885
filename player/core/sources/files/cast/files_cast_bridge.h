#pragma once

// A small HTTP server on the local network that serves one file-source item
// to a cast receiver: the media file under "/f/<token>/media.<ext>" with byte
// ranges, and its sidecar subtitles as WebVTT under "/f/<token>/sub/<id>.vtt".
// Local files are read from disk; anything reachable over HTTP(S) (S3,
// WebDAV, the SMB and peer loopback servers) is relayed with the backend's
// request headers, so the receiver only ever sees the bridge's URLs. One
// session at a time: a new session's token makes the old URLs answer 403.
#include "player/core/p2p/proxy_heal.h"
#include "player/core/sources/files/backend/file_system_backend.h"
#include "player/foundation/async/shared_future.h"
#include "player/foundation/http/http_server.h"
#include "player/foundation/state/provider.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tavro {

class HttpClient;

struct FilesCastSubtitle {
    PlayableFile file;
    QString format;  // "srt" or "vtt"
};

struct FilesCastSession {
    QString id;
    QUrl baseUrl;  // http://<LAN address>:<port>
    QString token;
    QString extension;

    QString mediaUrl() const;
    QString subtitleUrl(const QString& trackId) const;
};

class FilesCastBridge : public QObject {
    Q_OBJECT
public:
    using LanAddress = std::function<std::optional<QString>()>;

    // `lanAddress` gives the address receivers reach this device under (by
    // default the LAN address rule); `client` fetches sidecar subtitles
    // (media is relayed over connections of its own, read only as the
    // receiver takes it).
    explicit FilesCastBridge(LanAddress lanAddress = {}, std::shared_ptr<HttpClient> client = {});
    ~FilesCastBridge() override;

    // Replaces any previous session; starts the server on first use. Fails
    // with SourceException unreachable when there is no LAN address.
    // `listedSize`, the file's size as its source lists it, stands in for a
    // total the origin leaves out of its ranges ("bytes a-b/*").
    QCoro::Task<FilesCastSession> openSession(PlayableFile playable, QString contentType,
                                              std::map<QString, FilesCastSubtitle> subtitles,
                                              std::optional<qint64> listedSize = std::nullopt);
    // Forgets the active session when it has this id, and stops the server.
    void closeSession(const QString& sessionId);
    // Rebinds a listener that stopped accepting (same port first); one heal
    // at a time, concurrent callers share it.
    QCoro::Task<ProxyHeal> healListener();
    void dispose();

    std::optional<quint16> port() const { return port_; }

    // Exposed for tests.
    static std::optional<std::pair<qint64, qint64>> _parseRange(const QByteArray& header, qint64 length);
    static QString _extensionForMime(const QString& contentType, const QString& url);
    static QString _generateToken();
    HttpServer* _server() const { return server_.get(); }

private:
    struct Session {
        QString id;
        QString token;
        PlayableFile playable;
        QString contentType;
        std::map<QString, FilesCastSubtitle> subtitles;
        std::optional<qint64> listedSize;
    };

    void _adopt(std::unique_ptr<HttpServer> server);
    void _closeServer();
    QCoro::Task<void> _handleRequest(HttpResponderPtr responder);
    QCoro::Task<void> _serveMedia(HttpResponderPtr responder, std::shared_ptr<const Session> session);
    QCoro::Task<void> _serveSubtitle(HttpResponderPtr responder, std::shared_ptr<const Session> session,
                                     QString trackId);
    QCoro::Task<std::optional<QString>> _readSubtitleText(FilesCastSubtitle subtitle);
    QCoro::Task<ProxyHeal> _heal();

    LanAddress lanAddress_;
    std::shared_ptr<HttpClient> client_;
    std::unique_ptr<HttpServer> server_;
    std::optional<quint16> port_;
    std::shared_ptr<const Session> session_;
    int counter_ = 0;
    SingleFlight<ProxyHeal> heal_;
};

// The bridge casting uses; none until the casting sessions install theirs.
extern const Provider<std::shared_ptr<FilesCastBridge>> filesCastBridgeProvider;

}  // namespace tavro
