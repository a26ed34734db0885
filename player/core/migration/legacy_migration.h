#pragma once

// Older versions knew one own media server: its sign-in lived as loose keys
// in secure storage and its data carries the source id "tavro" (downloads of
// that time carry none). At every start the migration turns that sign-in into
// an own-server account (or merges it into the matching one), rewrites the
// data to the account's source id, notes the account under
// "legacy_instance_id", and deletes the loose keys once that is safe.
#include "player/core/sources/store/source_secrets.h"
#include "player/core/sources/store/source_store.h"
#include "player/core/sources/tavro_credentials.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/secure_storage/native_auth_storage.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tavro {

class Box;
class DownloadDatabase;
class PlaybackProgressStore;
class SourceCache;

// The 16 keys of the single-server sign-in, in the order the purge deletes them.
const QStringList& legacyTavroKeys();

// Moves the data of the legacy source id to a new one.
class LegacyDataRewriter {
public:
    virtual ~LegacyDataRewriter() = default;
    virtual QCoro::Task<void> rewrite(SourceId newId) = 0;
};

class PersistentLegacyDataRewriter : public LegacyDataRewriter {
public:
    PersistentLegacyDataRewriter(std::shared_ptr<DownloadDatabase> downloads, std::shared_ptr<Box> progressBox,
                                 std::shared_ptr<SourceStore> store, std::shared_ptr<SourceCache> cache,
                                 std::shared_ptr<Box> castSessionBox);
    // Downloads, progress, "All servers" choices and the active source, the
    // cached queries, and (never failing) a stored cast session.
    QCoro::Task<void> rewrite(SourceId newId) override;

private:
    std::shared_ptr<DownloadDatabase> downloads_;
    std::shared_ptr<Box> progressBox_;
    std::shared_ptr<SourceStore> store_;
    std::shared_ptr<SourceCache> cache_;
    std::shared_ptr<Box> castSessionBox_;
};

struct LegacyTavroMigrationDeps {
    NativeAuthStorage storage;
    std::shared_ptr<SourceStore> store;
    std::shared_ptr<SourceSecrets> secrets;
    std::shared_ptr<LegacyDataRewriter> rewriter;
    Clock* clock = &Clock::system();
};

// The account id that stands for the legacy sign-in, or none.
QCoro::Task<std::optional<QString>> migrateLegacyTavro(LegacyTavroMigrationDeps deps);
QCoro::Task<std::optional<TavroCredentials>> readLegacyTavroCredentials(NativeAuthStorage storage);
// Starts reading the two keys every migration reads first. The first call to
// the Secret Service waits for it to start (on a fresh session the bus starts
// it then); started early, that wait passes beside other work and the
// migration finds both answers in the storage's cache.
void readLegacyTavroSignInAhead(NativeAuthStorage storage);

struct LegacyAccount {
    QString accountId;
    std::optional<ProviderAccount> existing;
};
QCoro::Task<std::optional<LegacyAccount>> resolveLegacyAccount(TavroCredentials credentials, SourceSnapshot snapshot,
                                                                std::shared_ptr<SourceSecrets> secrets);

// Deletes the 16 keys and the old GraphQL cache box, unless the storage is
// degraded or the migration has not taken the sign-in over yet.
QCoro::Task<void> purgeLegacyTavroStorage(std::function<void(const QString&)> deleteBox, NativeAuthStorage storage,
                                          std::shared_ptr<SourceStore> store);

// The start-up step: opens the source store and the boxes "playback_progress"
// and "cast_session" in the application's store and migrates. Returns the
// purge that follows, for the caller to run: what the migration decided is
// in the source store by then, and nothing but the old keys depends on the
// purge (one secure-storage call per key, all asked for at once).
QCoro::Task<std::function<QCoro::Task<void>()>> _migrateLegacyTavro(std::shared_ptr<SourceCache> cache,
                                                                    std::shared_ptr<DownloadDatabase> downloads);

}  // namespace tavro
