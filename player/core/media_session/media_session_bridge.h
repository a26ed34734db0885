#pragma once

// Feeds the desktop's media session from the remote-control target's
// snapshot, with the own server's titles and poster where it has them, and
// passes the session's commands back to the player. With the no-op session
// it stays idle. While a protected source plays, the session shows the
// product name only.
#include "player/core/media_session/media_session.h"
#include "player/domain/source_id.h"
#include "player/foundation/async/shared_future.h"
#include "player/foundation/json/json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace tavro {

// The fetch function's failure for a source that is not the own server.
class NowPlayingFetchUnavailable : public std::runtime_error {
public:
    NowPlayingFetchUnavailable() : std::runtime_error("now-playing metadata needs the own media server") {}
};

class NowPlayingMetadataResolver {
public:
    // Reads a GraphQL document from a source: the answer's "data" object,
    // none for a source failure; NowPlayingFetchUnavailable for other sources.
    using Fetch = std::function<QCoro::Task<std::optional<Json>>(SourceId source, QString document, Json variables)>;

    explicit NowPlayingMetadataResolver(Fetch fetch) : fetch_(std::move(fetch)) {}

    // Cached per source, item and episode for the resolver's life; an
    // unavailable source is asked again next time.
    QCoro::Task<std::optional<NowPlayingMetadata>> resolve(std::optional<QString> episodeId,
                                                           std::optional<QString> mediaItemId, SourceId sourceId);

private:
    QCoro::Task<std::optional<NowPlayingMetadata>> load(QString key, std::optional<QString> episodeId,
                                                        std::optional<QString> mediaItemId, SourceId sourceId);
    Fetch fetch_;
    QHash<QString, std::shared_ptr<SharedFuture<std::optional<NowPlayingMetadata>>>> cache_;
};

class MediaSessionBridge : public QObject {
    Q_OBJECT
public:
    struct Deps {
        std::shared_ptr<RemoteTargetController> controller;
        std::function<std::unique_ptr<SystemMediaSession>()> createSession = &createPlatformMediaSession;
        std::shared_ptr<NowPlayingMetadataResolver> resolver;
        // The poster's URL to a cached local file.
        std::function<QCoro::Task<std::optional<QString>>(QString url)> loadArtwork;
        // True while a protected source holds the lock.
        std::function<bool()> isProtected;
        std::function<std::optional<SourceId>()> playingSourceId;
        std::function<void()> raiseWindow;
    };

    explicit MediaSessionBridge(Deps deps, QObject* parent = nullptr);
    ~MediaSessionBridge() override;

    void start();
    void dispose();
    SystemMediaSession* session() const { return session_.get(); }

private:
    QCoro::Task<void> refresh();
    QCoro::Task<std::optional<QString>> artworkFor(QString url);

    Deps deps_;
    std::unique_ptr<SystemMediaSession> session_;
    std::vector<QMetaObject::Connection> subscriptions_;
    QHash<QString, std::shared_ptr<SharedFuture<std::optional<QString>>>> artwork_;
    int generation_ = 0;
    bool started_ = false;
    bool disposed_ = false;
};

}  // namespace tavro
