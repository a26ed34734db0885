#pragma once

// Plex Home: the stored profiles of a Plex account follow its Home users, and
// the account switches between them. Only the active profile holds a user
// token and server tokens; a switch writes the new profile's tokens before
// the record changes and removes the old profile's after, so a failure at any
// point leaves the old profile usable. The administrator's account token is
// never removed.
#include "player/core/sources/plex/plex_tv_client.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/store/source_secrets.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tavro {

class PlexHomeSwitcher {
public:
    PlexHomeSwitcher(std::shared_ptr<PlexTvClient> client, std::shared_ptr<SourceSecrets> secrets,
                     std::shared_ptr<SourceRecordsNotifier> records);

    // The Home users; a non-empty list replaces the stored profiles (the
    // active one is kept after them when it has left the Home).
    QCoro::Task<std::vector<PlexHomeUser>> refreshProfiles(ProviderAccount account);
    // Switches to `user` (with its PIN when it is protected); answers the
    // source to show: the one on `serverId` when the user reaches it, else
    // the user's first.
    QCoro::Task<SourceId> switchTo(ProviderAccount account, PlexHomeUser user, std::optional<QString> pin,
                                   std::optional<QString> serverId);

private:
    QCoro::Task<QString> adminToken(ProviderAccount account);
    // Deletes the tokens of a profile; failures are logged, never thrown.
    QCoro::Task<void> forget(ProviderAccount account, QString profileId, std::vector<QString> serverIds,
                             bool deleteUserToken);

    std::shared_ptr<PlexTvClient> client_;
    std::shared_ptr<SourceSecrets> secrets_;
    std::shared_ptr<SourceRecordsNotifier> records_;
};

extern const FutureProvider<std::shared_ptr<PlexHomeSwitcher>> plexHomeSwitcherProvider;

}  // namespace tavro
