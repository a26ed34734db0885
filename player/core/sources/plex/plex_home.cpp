/*
 * Switches a Plex account between Home users and keeps the stored record in step with the secret
 * storage. A switch trades the account token for a user token, lists that user's servers, then
 * writes tokens and record inside one record update. Progress is noted in a shared structure, so
 * that the code after the update knows which tokens to delete, whether it failed or succeeded.
 * Refreshing the profile list uses the same update mechanism but touches no tokens.
 */
#include "player/core/sources/plex/plex_home.h"

#include "player/core/logging/log_redaction.h"
#include "player/foundation/async/spawn.h"

#include <QDebug>

#include <algorithm>

namespace tavro {

namespace {

// What a switch wrote before its record change, so that a failed change can
// take it back.
struct Written {
    // Stays empty until the first write is about to happen, so an empty value tells switchTo that
    // there is nothing to clean up.
    std::optional<QString> previousProfileId;
    std::vector<SourceServer> previousServers;
    bool userToken = false;
    // An id is added only after its token has been written, so a failure halfway leaves just the
    // finished writes listed.
    std::vector<QString> serverIds;
};

// Runs as the record transform. The parameters are taken by value because a coroutine can be
// suspended after the caller's own variables are gone.
QCoro::Task<std::optional<SourceAccountRecord>> switched(SourceAccountRecord record, std::shared_ptr<SourceSecrets> secrets,
                                                         ProviderAccount account, PlexHomeUser user, QString userToken,
                                                         std::vector<PlexResource> resources, QString newProfileId,
                                                         std::shared_ptr<Written> written) {
    const std::vector<QString> chosen = record.chosenServers();
    std::vector<PlexResource> usable;
    for (const auto& resource : resources) {
        if (std::find(chosen.begin(), chosen.end(), resource.clientIdentifier) != chosen.end()) usable.push_back(resource);
    }
    // Thrown before anything is written, so the previous profile keeps its tokens and its record.
    if (usable.empty())
        throw SourceException::ofFault(SourceFault::plexNoServersForUser, std::nullopt, SourceErrorKind::unsupported);
    written->previousProfileId = record.account().activeProfileId;
    written->previousServers = record.servers();

    // Tokens go in before the new record is returned, so a stored record does not name a profile
    // whose tokens are still missing.
    co_await secrets->writeUserToken(account, newProfileId, userToken);
    written->userToken = true;
    for (const auto& resource : usable) {
        co_await secrets->writeServerToken(account, newProfileId, resource.clientIdentifier, resource.accessToken);
        written->serverIds.push_back(resource.clientIdentifier);
    }

    ProviderAccount active = record.account();
    active.activeProfileId = newProfileId;
    active.needsReauth = false;
    std::vector<SourceProfile> profiles = record.profiles();
    const bool known = std::any_of(profiles.begin(), profiles.end(),
                                   [&newProfileId](const SourceProfile& p) { return p.id == newProfileId; });
    // Switching back to a profile that is already listed must not add it twice.
    if (!known) profiles.push_back(user.toProfile(active.id));
    std::vector<SourceServer> servers;
    for (const auto& resource : usable) servers.push_back(plexServerOf(resource, active.id, newProfileId));
    // The chosen ids are kept whole even if this user sees only some of them. With a and b chosen
    // and only a visible, the servers are just a, but b is still chosen for a later switch.
    co_return record.copyWith({.account = active, .chosenServerIds = chosen, .profiles = profiles, .servers = servers});
}

// Replaces the profiles with the fetched users but keeps the active one even if it is no longer
// listed, so activeProfileId still points to an entry. With owner and kid1 stored, kid1 active and
// only owner fetched, the result is owner and kid1.
QCoro::Task<std::optional<SourceAccountRecord>> withProfiles(SourceAccountRecord record,
                                                             std::vector<PlexHomeUser> users) {
    const QString accountId = record.account().id;
    const QString active = record.account().activeProfileId;
    std::vector<SourceProfile> profiles;
    for (const auto& user : users) profiles.push_back(user.toProfile(accountId));
    const bool listed = std::any_of(profiles.begin(), profiles.end(), [&active](const SourceProfile& p) { return p.id == active; });
    if (!listed) {
        for (const auto& stored : record.profiles()) {
            if (stored.id == active) profiles.push_back(stored);
        }
    }
    co_return record.copyWith({.profiles = profiles});
}

}  // namespace

PlexHomeSwitcher::PlexHomeSwitcher(std::shared_ptr<PlexTvClient> client, std::shared_ptr<SourceSecrets> secrets,
                                   std::shared_ptr<SourceRecordsNotifier> records)
    : client_(std::move(client)), secrets_(std::move(secrets)), records_(std::move(records)) {}

// An empty stored token counts as none, and both stop the caller before a request is sent.
QCoro::Task<QString> PlexHomeSwitcher::adminToken(ProviderAccount account) {
    const std::optional<QString> token = co_await secrets_->accountToken(account);
    if (!token || token->isEmpty()) throw SourceException(SourceErrorKind::unauthorized);
    co_return *token;
}

QCoro::Task<std::vector<PlexHomeUser>> PlexHomeSwitcher::refreshProfiles(ProviderAccount account) {
    const QString admin = co_await adminToken(account);
    const std::vector<PlexHomeUser> users = co_await client_->homeUsers(admin);
    // An empty list also stands for an account without a Home, so the stored profiles are left as
    // they are.
    if (users.empty()) co_return users;
    SourceRecordsNotifier::RecordTransform transform = [users](SourceAccountRecord record) {
        return withProfiles(std::move(record), users);
    };
    co_await records_->updateRecord(account.id, transform);
    co_return users;
}

QCoro::Task<SourceId> PlexHomeSwitcher::switchTo(ProviderAccount account, PlexHomeUser user, std::optional<QString> pin,
                                                 std::optional<QString> serverId) {
    // These three requests come before any write, so a wrong PIN or a network failure here changes
    // nothing.
    const QString admin = co_await adminToken(account);
    const QString userToken = co_await client_->switchUser(admin, user.uuid, pin);
    const std::vector<PlexResource> resources = co_await client_->servers(userToken);
    const QString newProfileId = user.profileId();

    auto written = std::make_shared<Written>();
    const auto secrets = secrets_;
    SourceRecordsNotifier::RecordTransform transform = [secrets, account, user, userToken, resources, newProfileId,
                                                        written](SourceAccountRecord record) {
        return switched(std::move(record), secrets, account, user, userToken, resources, newProfileId, written);
    };
    std::optional<SourceAccountRecord> updated;
    // C++ does not allow co_await inside a catch handler, so the exception is kept and the cleanup
    // awaited after the block.
    std::exception_ptr failure;
    try {
        updated = co_await records_->updateRecord(account.id, transform);
    } catch (...) {
        failure = std::current_exception();
    }
    // If the switch was to the profile already active, its tokens are left in place, because the
    // unchanged record still uses them.
    if (failure) {
        // Nothing of a profile that did not become active stays behind.
        if (written->previousProfileId && *written->previousProfileId != newProfileId)
            co_await forget(account, newProfileId, written->serverIds, written->userToken);
        std::rethrow_exception(failure);
    }
    if (!updated) throw SourceException(SourceErrorKind::notFound);

    if (written->previousProfileId) {
        // After a change of profile, the old one loses its user token and its server tokens. When
        // the same profile is chosen again, only servers that have disappeared lose theirs: with a
        // and b before and only a now, b's token goes, and the user token just written stays.
        if (*written->previousProfileId != newProfileId) {
            std::vector<QString> ids;
            for (const auto& server : written->previousServers) ids.push_back(server.id);
            co_await forget(account, *written->previousProfileId, ids, true);
        } else {
            std::vector<QString> dropped;
            for (const auto& server : written->previousServers) {
                const auto& now = updated->servers();
                const bool kept = std::any_of(now.begin(), now.end(), [&server](const SourceServer& s) { return s.id == server.id; });
                if (!kept) dropped.push_back(server.id);
            }
            co_await forget(account, newProfileId, dropped, false);
        }
    }
    const std::vector<Source> sources = updated->sources();
    if (sources.empty()) throw SourceException(SourceErrorKind::notFound);
    for (const auto& source : sources) {
        // An unknown or absent serverId is not an error; the first source is used instead.
        if (serverId && source.server.id == *serverId) co_return source.id();
    }
    co_return sources.front().id();
}

// Each deletion has its own try, so one failure does not stop the others. Failures are only
// logged: the caller has either finished its switch or is about to rethrow the error that matters
// more.
QCoro::Task<void> PlexHomeSwitcher::forget(ProviderAccount account, QString profileId, std::vector<QString> serverIds,
                                           bool deleteUserToken) {
    for (const auto& serverId : serverIds) {
        try {
            co_await secrets_->deleteServerToken(account, profileId, serverId);
        } catch (...) {
            qWarning().noquote() << QStringLiteral("[Sources] Could not delete a Plex Home server token: ") +
                                        redactLogMessage(describeException(std::current_exception()));
        }
    }
    if (!deleteUserToken) co_return;
    try {
        co_await secrets_->deleteUserToken(account, profileId);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[Sources] Could not delete a Plex Home user token: ") +
                                    redactLogMessage(describeException(std::current_exception()));
    }
}

const FutureProvider<std::shared_ptr<PlexHomeSwitcher>> plexHomeSwitcherProvider{
    "plexHomeSwitcherProvider", [](Ref ref) -> QCoro::Task<std::shared_ptr<PlexHomeSwitcher>> {
        const auto secrets = ref.watch(sourceSecretsProvider);
        const auto records = ref.notifier(sourceRecordsProvider);
        // Creation waits here for the client, so the switcher is handed out only once all three
        // parts are there.
        const std::shared_ptr<PlexTvClient> client = co_await ref.watchFuture(plexTvClientProvider);
        co_return std::make_shared<PlexHomeSwitcher>(client, secrets, records);
    }};

}  // namespace tavro
