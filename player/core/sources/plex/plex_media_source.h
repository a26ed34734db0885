#pragma once

// What playback uses of a Plex source and its server client. The Plex module
// implements both; playback tests use fakes.
#include "player/core/sources/jellyfin/jellyfin_media_source.h"

namespace tavro {

class PlexServerClient {
public:
    virtual ~PlexServerClient() = default;
    // GET with "includeGuids" = "1" added; the "MediaContainer" object ({}
    // when absent).
    virtual QCoro::Task<Json> container(QString path, QueryItems query = {}) = 0;
    // The identity headers in order, "X-Plex-Token" when there is a token.
    virtual QCoro::Task<QueryItems> headers() = 0;
    // GET or PUT without reading the body.
    virtual QCoro::Task<void> ping(QString path, QueryItems query = {}) = 0;
    virtual QCoro::Task<void> put(QString path, QueryItems query = {}) = 0;
    virtual QCoro::Task<QString> text(QString path) = 0;
    virtual QCoro::Task<QUrl> url(QString path, QueryItems query = {}) = 0;
};

class PlexMediaSource : public MediaSource {
public:
    virtual std::shared_ptr<PlexServerClient> client() const = 0;
};

}  // namespace tavro
