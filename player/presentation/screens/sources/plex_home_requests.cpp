/*
 * Holds one callback between a request to open the sheet and the report of a finished switch.
 */
#include "player/presentation/screens/sources/plex_home_requests.h"

namespace tavro {

PlexHomeRequests* PlexHomeRequests::instance() {
    // Created on first use and not deleted, so it lasts as long as the process.
    static PlexHomeRequests* requests = new PlexHomeRequests;
    return requests;
}

void PlexHomeRequests::request(const ProviderAccount& account, std::optional<QString> serverId,
                               std::function<void(SourceId)> switched) {
    // A new request replaces a callback that is still waiting.
    pending_ = std::move(switched);
    Q_EMIT openRequested(account.id, serverId.value_or(QString()));
}

void PlexHomeRequests::finish(const QString& sourceId) {
    // Emptied before the call, so a second finish does nothing and the callback may itself make a
    // new request.
    const auto done = std::exchange(pending_, nullptr);
    if (done) done(SourceId{sourceId});
}

std::function<void(const ProviderAccount&, std::optional<QString>, std::function<void(SourceId)>)> plexHomeSheetOpener() {
    return [](const ProviderAccount& account, std::optional<QString> serverId, std::function<void(SourceId)> switched) {
        PlexHomeRequests::instance()->request(account, std::move(serverId), std::move(switched));
    };
}

}  // namespace tavro
