/*
 * Builds account records from a few short ids and supplies the provider overrides that keep
 * storage, secrets, PIN and time in memory. Records put into `store` are what a container made
 * with `overrides()` reads back, because both use the same store object.
 */
#pragma once

// Small builders of account records for the tests of this module.
#include "player/core/sources/lock/pin_store.h"
#include "player/core/sources/store/source_secrets.h"
#include "player/core/sources/store/source_store.h"
#include "player/domain/source_account_record.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "player/foundation/state/clock_providers.h"

#include <vector>

namespace tavro::test {

// The default profile "owner" matches the one profile that testRecord gives an account, so a
// server with another profile needs a record built by hand.
inline SourceServer testServer(const QString& accountId, const QString& id, const QString& profileId = QStringLiteral("owner")) {
    SourceServer s;
    s.id = id;
    s.accountId = accountId;
    s.profileId = profileId;
    s.name = QStringLiteral("Server ") + id;
    return s;
}

// Makes one server per entry of `serverIds`, in that order. `locks` is keyed by server id, for
// example "s2".
inline SourceAccountRecord testRecord(const QString& accountId, SourceKind kind = SourceKind::jellyfin,
                                      qint64 addedAtMs = 1, std::vector<QString> serverIds = {QStringLiteral("s1")},
                                      SourceAccountRecord::LockMap locks = {}) {
    ProviderAccount account{accountId, kind, QStringLiteral("Account ") + accountId,
                            QStringLiteral("source/") + accountId, QStringLiteral("owner"), false};
    std::vector<SourceServer> servers;
    for (const auto& id : serverIds) servers.push_back(testServer(accountId, id));
    return SourceAccountRecord(account, addedAtMs,
                               {SourceProfile{QStringLiteral("owner"), accountId, QStringLiteral("Owner"), true, false}},
                               servers, std::nullopt, locks);
}

// A source store in an in-memory box, secrets and PIN in memory, and a fake
// clock: what a container needs to run the registry and everything derived
// from it.
struct InMemorySources {
    // `overrides()` hands out the address of this clock, both as clock and as timer factory, so
    // the struct must stay in place and outlive the container.
    FakeClock clock;
    std::shared_ptr<Box> box = Box::inMemory(QStringLiteral("source_accounts"));
    std::shared_ptr<PersistentSourceStore> store = std::make_shared<PersistentSourceStore>(box);
    NativeAuthStorage storage{std::make_shared<InMemorySecureStorage>()};

    // Secrets and PIN store are new objects on each call but work on the same `storage`.
    std::vector<Override> overrides() {
        return {sourceStoreProvider.overrideWithValue(std::static_pointer_cast<SourceStore>(store)),
                sourceSecretsProvider.overrideWithValue(std::make_shared<SourceSecrets>(storage)),
                pinStoreProvider.overrideWithValue(std::make_shared<PinStore>(storage, clock, 1000)),
                clockProvider.overrideWithValue(&clock), timerFactoryProvider.overrideWithValue(&clock)};
    }
};

}  // namespace tavro::test
