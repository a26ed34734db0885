#pragma once

// What playback uses of a Stash source and its client. The Stash module
// implements both; playback tests use fakes.
#include "player/core/sources/jellyfin/jellyfin_media_source.h"

namespace tavro {

class StashClient {
public:
    virtual ~StashClient() = default;
    // {"ApiKey": key} when there is a key.
    virtual QCoro::Task<QMap<QString, QString>> headers() = 0;
    // {"apikey": key} when there is a key.
    virtual QCoro::Task<QueryItems> receiverQuery() = 0;
    // POST {"query", "variables"} to "/graphql"; answers the data map.
    virtual QCoro::Task<Json> query(QString document, Json variables) = 0;
    virtual QCoro::Task<QString> text(QString path) = 0;
    // Under the server's base URL (its base path not repeated).
    virtual QCoro::Task<QUrl> url(QString path) = 0;
};

class StashMediaSource : public MediaSource {
public:
    virtual std::shared_ptr<StashClient> client() const = 0;
};

}  // namespace tavro
