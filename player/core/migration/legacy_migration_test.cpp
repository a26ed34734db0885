/*
 * Runs the migration, the rewriter and the purge over in-memory storage and boxes and checks what
 * ends up where. The fixture owns one set of stores that a test fills, migrates and purges, so
 * calling migrate() twice acts like two starts on the same device. Tasks are expected to finish
 * without suspending, which lets the tests read results straight away with no event loop. Input is
 * mostly written beneath the storage wrapper, the way keys from an earlier run would be found.
 */
#include "player/core/migration/legacy_migration.h"

#include "player/core/downloads/download_database.h"
#include "player/core/playback/playback_progress_store.h"
#include "player/core/sources/source_cache/source_cache.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "tests/support/log_capture.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

// Starts the task and expects it to be finished on return. A task still waiting for something is
// reported as a failure at this point. A void task has no value to hand back.
template <typename T>
T now(QCoro::Task<T> task) {
    auto probe = test::startTask(std::move(task));
    EXPECT_TRUE(probe->done);
    if constexpr (!std::is_void_v<T>) return probe->value();
}

// A download whose item id follows from its id: "a" gives "i-a". Passing nullopt stands for a
// download from the time before source ids. The creation time is fixed, so it does not vary
// between runs.
DownloadTask task(const char* id, std::optional<QString> sourceId) {
    DownloadTask t;
    t.id = q(id);
    t.itemId = q("i-") + q(id);
    t.title = q("Title");
    t.resolution = q("original");
    t.createdAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    t.sourceId = std::move(sourceId);
    return t;
}

// The members build on one another in the order they are declared: storage needs platform, and
// secrets needs storage.
class Legacy : public ::testing::Test {
protected:
    // The adapters have to be registered before the download boxes are opened with them, so
    // downloads is set here and not at its declaration.
    Legacy() {
        registerDownloadAdapters(*adapters);
        downloads = downloadDatabaseOver(Box::inMemory(q("download_tasks"), adapters),
                                         Box::inMemory(q("downloaded_media"), adapters));
    }
    // Writes to the platform directly, past the cache in storage, so that the migration has to
    // fetch the values itself.
    void signIn(std::initializer_list<std::pair<const char*, const char*>> keys) {
        for (const auto& [k, v] : keys) now(platform->write(q(k), q(v)));
    }
    // Builds a new rewriter from the current members at each call. A test that swaps store or
    // storage therefore gets the new ones on its next migrate().
    LegacyTavroMigrationDeps deps() {
        return {storage, store, secrets,
                std::make_shared<PersistentLegacyDataRewriter>(downloads, progressBox, store, cache, castBox), &clock};
    }
    std::optional<QString> migrate() { return now(migrateLegacyTavro(deps())); }
    // Box deletions are recorded by name instead of carried out.
    void purge() {
        now(purgeLegacyTavroStorage([this](const QString& name) { deletedBoxes << name; }, storage, store));
    }
    // Looks into the platform's own map, so a value cached in storage cannot hide what was really
    // deleted.
    std::optional<QString> platformValue(const char* key) {
        const auto it = platform->values().find(q(key));
        return it == platform->values().end() ? std::nullopt : std::optional<QString>(it->second);
    }

    FakeClock clock;
    std::shared_ptr<InMemorySecureStorage> platform = std::make_shared<InMemorySecureStorage>();
    NativeAuthStorage storage{platform};
    std::shared_ptr<SourceSecrets> secrets = std::make_shared<SourceSecrets>(storage);
    std::shared_ptr<PersistentSourceStore> store =
        std::make_shared<PersistentSourceStore>(Box::inMemory(q("source_accounts")));
    std::shared_ptr<BoxAdapterRegistry> adapters = std::make_shared<BoxAdapterRegistry>();
    std::shared_ptr<DownloadDatabase> downloads;
    std::shared_ptr<Box> progressBox = Box::inMemory(q("playback_progress"));
    std::shared_ptr<Box> castBox = Box::inMemory(q("cast_session"));
    std::shared_ptr<SourceCache> cache = std::make_shared<InMemorySourceCache>();
    QStringList deletedBoxes;
};

TEST_F(Legacy, AFreshInstallMigratesNothingAndStillPurges) {
    // There is neither a token nor a noted id, so the migration leaves nothing behind, and the
    // purge finds no sign-in it would have to wait for.
    EXPECT_EQ(migrate(), std::nullopt);
    purge();
    EXPECT_EQ(deletedBoxes, QStringList{q("graphqlClientStore")});
    EXPECT_TRUE(now(store->load()).records.empty());
}

// Read ahead, the two keys reach the migration from the storage's cache:
// with a sign-in and without one, the platform is asked for each once.
TEST_F(Legacy, TheKeysReadAheadAreTheOnesTheMigrationReads) {
    for (const bool signedIn : {false, true}) {
        SCOPED_TRACE(signedIn ? "signed in" : "fresh install");
        // Everything is made anew for each round, since read counts, cached values and the noted
        // account id would otherwise carry over.
        platform = std::make_shared<InMemorySecureStorage>();
        storage = NativeAuthStorage(platform);
        secrets = std::make_shared<SourceSecrets>(storage);
        store = std::make_shared<PersistentSourceStore>(Box::inMemory(q("source_accounts")));
        if (signedIn) signIn({{"auth_token", "tok"}, {"server_url", "https://media.example"}, {"instance_id", "home7"}});
        readLegacyTavroSignInAhead(storage);
        // One platform read per key has happened before the migration starts. The same counts
        // afterwards show that the cache answered it, also when the answer was "no such key".
        EXPECT_EQ(platform->readCount(q("auth_token")), 1);
        EXPECT_EQ(platform->readCount(q("server_url")), 1);
        EXPECT_EQ(migrate().has_value(), signedIn);
        EXPECT_EQ(platform->readCount(q("auth_token")), 1);
        EXPECT_EQ(platform->readCount(q("server_url")), 1);
    }
}

TEST_F(Legacy, TheSignInBecomesAnAccountAndItsDataMoves) {
    // The url has mixed case, a default port and a trailing slash, all of which normalizing
    // removes. "user_id" is not used by the migration but has to be gone after the purge.
    signIn({{"auth_token", "tok"}, {"server_url", "HTTPS://Media.Example:443/"}, {"instance_id", "srv1"},
            {"username", "ana"}, {"pairing_media_token", "mt"}, {"user_id", "7"}});
    // No id, the legacy id and a foreign id: the first two downloads move, the third keeps its
    // source.
    now(downloads->saveTask(task("a", std::nullopt)));
    now(downloads->saveTask(task("b", q("tavro"))));
    now(downloads->saveTask(task("c", q("j:owner:s1"))));
    // An entry in the old form, under the bare media id and without a source id. It has to be
    // recognised as legacy all the same.
    progressBox->put(q("42"), Json{{"mediaId", "42"}, {"mediaType", "movie"}, {"positionSeconds", 30},
                                   {"durationSeconds", 100}, {"updatedAt", "2024-01-01T10:00:00.000Z"}, {"syncedAt", nullptr}});
    now(store->setAllServers({{SourceId::legacyTavro(), true}, {SourceId{q("j:owner:s1")}, false}}));
    now(store->setActive(SourceId::legacyTavro()));
    castBox->put(q("session"), Json{{"contentKind", "source"}, {"sourceId", "tavro"}, {"itemKind", "movie"},
                                    {"externalId", "42"}, {"title", "T"}});

    EXPECT_EQ(migrate(), q("msrv1"));
    // Account id, owner profile and instance id joined: "msrv1", "owner" and "srv1".
    const QString newId = q("msrv1:owner:srv1");
    const SourceSnapshot snapshot = now(store->load());
    ASSERT_EQ(snapshot.records.size(), 1u);
    // The sign-in has no instance name, and the account shows the host of its url instead.
    EXPECT_EQ(snapshot.records[0].account().displayName, q("media.example"));
    EXPECT_EQ(snapshot.records[0].profiles()[0].name, q("ana"));
    const auto credentials = now(readTavroCredentials(secrets, snapshot.records[0].account()));
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->accessToken, q("tok"));
    EXPECT_EQ(credentials->serverUrl, q("https://media.example"));
    EXPECT_EQ(credentials->mediaToken, q("mt"));

    EXPECT_EQ(downloads->getTask(q("a"))->sourceId, newId);
    EXPECT_EQ(downloads->getTask(q("b"))->sourceId, newId);
    EXPECT_EQ(downloads->getTask(q("c"))->sourceId, q("j:owner:s1"));
    EXPECT_FALSE(progressBox->containsKey(q("42")));
    // The new key is the source id, a bar and the media id.
    EXPECT_TRUE(progressBox->containsKey(newId + q("|42")));
    // The choice is renamed where it stood, so it is still the first one.
    EXPECT_EQ(snapshot.allServers.front().first, SourceId{newId});
    EXPECT_EQ(snapshot.allServers.back().first, SourceId{q("j:owner:s1")});
    EXPECT_EQ(snapshot.active, SourceId{newId});
    const Json session = *castBox->get<Json>(q("session"));
    EXPECT_EQ(session["sourceId"], newId.toStdString());
    EXPECT_EQ(session["externalId"], "42");
    EXPECT_EQ(now(store->legacyInstanceId()), q("msrv1"));

    purge();
    for (const QString& key : legacyTavroKeys()) EXPECT_FALSE(platformValue(key.toUtf8().constData())) << key.toStdString();

    // A second start changes nothing.
    const auto before = store->box()->entriesWithPrefix({});
    // The keys are gone by now, so this answer can come just from the noted id.
    EXPECT_EQ(migrate(), q("msrv1"));
    EXPECT_EQ(store->box()->entriesWithPrefix({}), before);
}

// One sign-in and the account id it should lead to; nullopt means the migration takes nothing
// over.
struct IdRow {
    const char* name;
    std::vector<std::pair<const char*, const char*>> keys;
    std::optional<QString> expected;
};

TEST_F(Legacy, WhichIdTheAccountGets) {
    // The token is added to each row in the loop. In the third row the port and path take part in
    // the url id, while the trailing slash does not.
    const IdRow rows[] = {
        {"peer-only server named by its node", {{"server_url", "p2p://node"}, {"server_node_addr", "{\"id\":\"abc\"}"}},
         q("mnabc")},
        {"unusable instance id, node id instead",
         {{"server_url", "https://a.example"}, {"instance_id", "bad id!"}, {"server_node_addr", "{\"id\":\"n1\"}"}},
         q("mnn1")},
        {"unusable instance id, url instead", {{"server_url", "https://a.example:8443/x/"}, {"instance_id", "a/b"}},
         q("m") + urlInstanceId(q("https://a.example:8443/x"))},
        {"peer-only server without a node", {{"server_url", "p2p://node"}}, std::nullopt},
        {"unreadable url", {{"server_url", "http://"}}, std::nullopt},
    };
    // Each row needs its own storage and store. With shared ones, the id noted for the first row
    // would be returned for all the rest.
    for (const IdRow& row : rows) {
        auto fresh = std::make_shared<InMemorySecureStorage>();
        NativeAuthStorage s(fresh);
        now(fresh->write(q("auth_token"), q("tok")));
        for (const auto& [k, v] : row.keys) now(fresh->write(q(k), q(v)));
        auto st = std::make_shared<PersistentSourceStore>(Box::inMemory(q("source_accounts")));
        // Downloads, boxes and cache are null, which also shows that the rewriter manages with the
        // source store alone.
        LegacyTavroMigrationDeps d{s, st, std::make_shared<SourceSecrets>(s),
                                   std::make_shared<PersistentLegacyDataRewriter>(nullptr, nullptr, st, nullptr, nullptr),
                                   &clock};
        EXPECT_EQ(now(migrateLegacyTavro(d)), row.expected) << row.name;
        if (!row.expected) {
            // Nothing written, and the keys stay because "auth_token" is still there.
            EXPECT_TRUE(now(st->load()).records.empty()) << row.name;
            now(purgeLegacyTavroStorage([](const QString&) {}, s, st));
            EXPECT_EQ(fresh->values().count(q("auth_token")), 1u) << row.name;
        }
    }
}

// The account exists with its own names and a device token before the legacy sign-in turns up.
TEST_F(Legacy, TheSameServerAddedBeforeIsMergedNotAddedTwice) {
    TavroCredentials existing;
    existing.instanceId = q("srv9");
    existing.accessToken = q("old");
    existing.serverUrl = q("https://media.example");
    existing.instanceName = q("Home server");
    existing.username = q("bo");
    existing.deviceToken = q("keep-me");
    const SourceAccountRecord record = buildTavroAccountRecord(existing, q("srv9"), clock.now());
    now(store->putAccount(record));
    now(writeTavroCredentials(secrets, record.account(), existing));

    // There is no instance id or node address here, so the match has to come from the url, which
    // equals the stored one after normalizing.
    signIn({{"auth_token", "new"}, {"server_url", "https://MEDIA.example/"}, {"username", "legacy-user"},
            {"pairing_instance_name", "Legacy name"}, {"pairing_media_token", "mt2"}});
    EXPECT_EQ(migrate(), q("msrv9"));
    EXPECT_EQ(now(store->load()).records.size(), 1u);
    const auto merged = now(readTavroCredentials(secrets, record.account()));
    ASSERT_TRUE(merged);
    // The legacy sign-in wins for the access and media tokens. It has no device token, so the
    // stored one stays, as do the stored names and address.
    EXPECT_EQ(merged->accessToken, q("new"));
    EXPECT_EQ(merged->mediaToken, q("mt2"));
    EXPECT_EQ(merged->deviceToken, q("keep-me"));
    EXPECT_EQ(merged->instanceName, q("Home server"));
    EXPECT_EQ(merged->username, q("bo"));
    EXPECT_EQ(merged->serverUrl, q("https://media.example"));
}

TEST_F(Legacy, AStoredIdWhoseAccountWasRemovedRewritesNothing) {
    // Notes an id that has no record in the store, as after the account was removed.
    now(store->setLegacyInstanceId(q("mgone")));
    now(downloads->saveTask(task("a", std::nullopt)));
    signIn({{"auth_token", "tok"}, {"server_url", "https://x.example"}});
    // The noted id ends the migration early, so the complete sign-in written above does not create
    // a new account.
    EXPECT_EQ(migrate(), q("mgone"));
    EXPECT_EQ(downloads->getTask(q("a"))->sourceId, std::nullopt);
    purge();
    // The noted id alone lets the purge delete the token, although no account exists.
    EXPECT_FALSE(platformValue("auth_token"));
}

TEST_F(Legacy, ADegradedStorageKeepsTheLegacyKeys) {
    auto failing = std::make_shared<FailingSecureStorage>();
    NativeAuthStorage degraded(failing);
    now(degraded.write(q("auth_token"), q("tok")));  // fails to persist: degraded from here on
    ASSERT_TRUE(degraded.degraded());
    test::LogCapture log;
    // With an id noted, the purge would otherwise go ahead; what stops it is the degraded storage.
    now(store->setLegacyInstanceId(q("m1")));
    now(purgeLegacyTavroStorage([this](const QString& name) { deletedBoxes << name; }, degraded, store));
    EXPECT_TRUE(deletedBoxes.isEmpty());
    EXPECT_TRUE(log.joined().contains(q("[LegacyPurge] storage is degraded, keeping legacy data")));
    // The token's value must not reach the log either.
    EXPECT_FALSE(log.joined().contains(q("tok")));
}

// Calls the rewriter directly, without a migration around it.
TEST_F(Legacy, ACastSessionOfAnotherSourceStays) {
    const Json other{{"contentKind", "source"}, {"sourceId", "j:owner:s1"}, {"externalId", "1"}};
    castBox->put(q("session"), other);
    now(PersistentLegacyDataRewriter(downloads, progressBox, store, cache, castBox).rewrite(SourceId{q("m1:owner:x")}));
    EXPECT_EQ(*castBox->get<Json>(q("session")), other);
    // A string in place of an object cannot be read as a session. The rewrite still completes and
    // logs the failure as its first line.
    castBox->put(q("session"), QStringLiteral("not a map"));
    test::LogCapture log;
    now(PersistentLegacyDataRewriter(downloads, progressBox, store, cache, castBox).rewrite(SourceId{q("m1:owner:x")}));
    EXPECT_TRUE(log.joined().startsWith(q("[Migration] Cast session left as is: ")));
}

}  // namespace
}  // namespace tavro
