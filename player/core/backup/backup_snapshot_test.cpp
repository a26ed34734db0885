/*
 * Runs the local backup snapshot against in-memory stores and checks what it collects from a
 * device and what it writes back on apply. SnapshotDevice holds the device's state and wires it
 * into the snapshot through callbacks, so a test changes a member directly and sees the effect in
 * the next collect. The times given to collect are small made-up numbers, so updatedAt shows which
 * call first saw a piece of content. The fixture gives a test one device; the settings round trip
 * builds two and carries records from one to the other.
 */
#include "player/core/backup/backup_snapshot.h"
#include "player/core/peer_sync/peer_sync_store.h"
#include "player/core/settings/settings_service.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::runTask;

// Gives the account one profile, one server and a locked entry for that server, so a test can
// check that locks stay out of a backup. The value source/ plus the id matches the prefix under
// which the tests store this account's tokens.
SourceAccountRecord accountRecord(const QString& id, SourceKind kind, const QString& name = QStringLiteral("Home")) {
    ProviderAccount account{id, kind, name, QStringLiteral("source/") + id, QStringLiteral("p1"), false};
    SourceProfile profile{QStringLiteral("p1"), id, QStringLiteral("Me"), true, false};
    SourceServer server;
    server.id = QStringLiteral("s1");
    server.accountId = id;
    server.profileId = QStringLiteral("p1");
    server.name = QStringLiteral("Server");
    return SourceAccountRecord(account, 1, {profile}, {server}, std::nullopt,
                               {{QStringLiteral("s1"), SourceLock::locked}});
}

// One device's state, in memory.
struct SnapshotDevice {
    // Members are initialised in declaration order, and storage and settings are built from this
    // one, so it has to stay above them.
    std::shared_ptr<InMemorySecureStorage> platform = std::make_shared<InMemorySecureStorage>();
    NativeAuthStorage storage{platform};
    std::shared_ptr<InMemoryPeerSyncStore> peerSync = std::make_shared<InMemoryPeerSyncStore>();
    std::shared_ptr<BackupMetaStore> meta = std::make_shared<BackupMetaStore>(std::make_shared<InMemoryBackupMetaStorage>());
    std::shared_ptr<SettingsService> settings = std::make_shared<SettingsService>(storage);
    std::vector<SourceAccountRecord> accounts;
    // Null until a list is saved, which tells a device without a language choice from one that
    // saved an empty list.
    std::optional<QStringList> languages;
    QMap<QString, QList<LibraryRoot>> roots;
    // Gets one entry per filesChanged call, holding the sizes of the two sets: one watch key and
    // one pin give 1/1.
    QStringList filesChanges;
    std::shared_ptr<LocalBackupSnapshot> snapshot;

    // The callbacks capture this, so a device must stay where it was built. A copy would share the
    // snapshot, which would go on reading and writing the original's accounts and languages.
    SnapshotDevice() {
        BackupSnapshotDeps deps;
        deps.peerSync = peerSync;
        deps.storage = storage;
        deps.meta = meta;
        deps.settings = settings;
        // Hands out a copy, so a later putAccount cannot change a list that the snapshot is still
        // walking.
        deps.loadAccounts = [this]() -> QCoro::Task<std::vector<SourceAccountRecord>> {
            co_return std::vector<SourceAccountRecord>(accounts);
        };
        // Replaces by id: the old entry goes and the new one lands at the end. After a restore
        // into an empty device, accounts is therefore in the order in which the records were put.
        deps.putAccount = [this](SourceAccountRecord record) -> QCoro::Task<void> {
            std::erase_if(accounts, [&](const auto& a) { return a.account().id == record.account().id; });
            accounts.push_back(record);
            co_return;
        };
        deps.loadLanguages = [this]() -> QCoro::Task<std::optional<QStringList>> {
            co_return std::optional<QStringList>(languages);
        };
        deps.saveLanguages = [this](QStringList list) -> QCoro::Task<void> {
            languages = list;
            co_return;
        };
        deps.filesChanged = [this](QSet<QString> watch, QSet<QString> pins) -> QCoro::Task<void> {
            filesChanges << QString::number(watch.size()) + "/" + QString::number(pins.size());
            co_return;
        };
        // An id without an entry yields an empty list, as QMap::value returns a default value for
        // a missing key.
        deps.readRoots = [this](QString id) -> QCoro::Task<QList<LibraryRoot>> { co_return QList<LibraryRoot>(roots.value(id)); };
        deps.writeRoots = [this](QString id, QList<LibraryRoot> list) -> QCoro::Task<void> {
            roots[id] = list;
            co_return;
        };
        snapshot = std::make_shared<LocalBackupSnapshot>(deps);
    }

    // Indexes the records by key, because the tests look them up that way and the order of collect
    // should not matter to them. Of two records with the same key the later one would win, and a
    // missing key reads as a null pointer.
    QMap<QString, BackupRecordPtr> collect(qint64 now) {
        QMap<QString, BackupRecordPtr> byKey;
        for (const auto& r : runTask(snapshot->collect(now))) byKey.insert(r->key(), r);
        return byKey;
    }
    void put(const QString& key, const QString& value) { runTask(storage.write(key, value)); }
    // Gives null both when the record is missing and when it is of another type.
    std::shared_ptr<const AccountBackupRecord> accountOf(const QMap<QString, BackupRecordPtr>& records, const QString& id) {
        return std::dynamic_pointer_cast<const AccountBackupRecord>(records.value("account:" + id));
    }
};

// Inheriting from the device puts its members in direct reach of the test bodies. GoogleTest
// builds a new fixture for each test, so nothing stored in one is seen by the next.
struct BackupSnapshotTest : ::testing::Test, SnapshotDevice {};

TEST_F(BackupSnapshotTest, RecordsKeepTheTimeTheirContentWasFirstSeen) {
    // Three kinds of account side by side: jf will change, px will be removed and added again, and
    // flocal is expected to yield no record at all.
    accounts = {accountRecord("jf", SourceKind::jellyfin), accountRecord("px", SourceKind::plex),
                accountRecord("flocal", SourceKind::files)};
    put("source/jf/account_token", "tok-1");
    put("theme_preset", "dusk");
    auto first = collect(100);
    EXPECT_EQ(first.value("account:jf")->updatedAt(), 100);
    EXPECT_EQ(first.value("setting:theme_preset")->updatedAt(), 100);
    EXPECT_FALSE(first.contains("account:flocal"));
    EXPECT_FALSE(first.contains("setting:default_quality"));  // never set
    EXPECT_FALSE(first.contains("group"));

    // The token alone changes here, not the account, yet jf moves to 200 while px stays at 100. An
    // account's secrets thus count as part of its content.
    put("source/jf/account_token", "tok-2");
    auto second = collect(200);
    EXPECT_EQ(second.value("account:jf")->updatedAt(), 200);
    EXPECT_EQ(second.value("account:px")->updatedAt(), 100);
    EXPECT_EQ(second.value("setting:theme_preset")->updatedAt(), 100);

    // Cleared after being set: travels as null, from the collect that saw it.
    runTask(storage.remove("theme_preset"));
    auto third = collect(300);
    const auto cleared = std::dynamic_pointer_cast<const SettingBackupRecord>(third.value("setting:theme_preset"));
    ASSERT_TRUE(cleared);
    // The record is still there but its value is null, which lets another device tell a cleared
    // setting from one that was never set.
    EXPECT_FALSE(cleared->value());
    EXPECT_EQ(cleared->updatedAt(), 300);

    // A removed account leaves a tombstone that keeps its first time.
    accounts.erase(accounts.begin() + 1);
    EXPECT_TRUE(collect(400).value("account:px")->deleted());
    const auto later = collect(500);
    EXPECT_EQ(later.value("account:px")->updatedAt(), 400);
    // A tombstone carries no account data, just the key, the time and the deleted mark.
    EXPECT_TRUE(accountOf(later, "px")->recordJson().empty());
    accounts.push_back(accountRecord("px", SourceKind::plex));
    // Adding the account again turns the tombstone into a live record with a new time. That is
    // 600, the collect that saw it return, and the collect at 700 keeps it.
    EXPECT_FALSE(collect(600).value("account:px")->deleted());
    EXPECT_EQ(collect(700).value("account:px")->updatedAt(), 600);

    // An add under way is in the result neither live nor as a tombstone.
    meta->startAccount("px", 1);
    EXPECT_FALSE(collect(800).contains("account:px"));
}

TEST_F(BackupSnapshotTest, AccountsTravelWithTheirSecretsButNeverTheirLocks) {
    accounts = {accountRecord("own", SourceKind::tavro), accountRecord("jf", SourceKind::jellyfin),
                accountRecord("files1", SourceKind::files)};
    put("source/own/account_token", "never-sent");
    put("source/jf/account_token", "a");
    put("source/jf/p1/user_token", "u");
    put("source/jf/p1/s1/token", "s");
    // Lies under the account's prefix but is not named like a token, so it must be missing from
    // the secrets checked below.
    put("source/jf/other", "not a token name");
    // Stored as r2, then r1, but expected in the record as r1, then r2: the record puts the roots
    // in its own order instead of copying the stored one.
    roots["files1"] = {LibraryRoot{"r2", "/b", FilesLibraryKind::series, "B"},
                       LibraryRoot{"r1", "/a", FilesLibraryKind::movies, "A"}};
    const auto records = collect(10);
    const auto own = accountOf(records, "own");
    // The token of the tavro account stays on the device. The record asks for a new sign-in
    // through needsReauth instead, so the receiver does not take the account for a working one.
    EXPECT_TRUE(own->secrets().isEmpty());
    EXPECT_EQ(own->recordJson()["account"]["needsReauth"], true);
    const auto jf = accountOf(records, "jf");
    // The names are relative to the account's prefix. QMap returns its keys sorted, which is why
    // p1/s1/token comes before p1/user_token.
    EXPECT_EQ(jf->secrets().keys(), (QStringList{"account_token", "p1/s1/token", "p1/user_token"}));
    EXPECT_FALSE(jf->recordJson().contains("serverLocks"));
    const Json fileRoots = accountOf(records, "files1")->recordJson()["roots"];
    // Asserted rather than expected, since the lines below index into the array.
    ASSERT_EQ(fileRoots.size(), 2u);
    EXPECT_EQ(fileRoots[0]["id"], "r1");
    EXPECT_EQ(fileRoots[1]["kind"], "series");
}

TEST_F(BackupSnapshotTest, TheFingerprintKeyIsMadeOnceAndABadOneIsKept) {
    // Both calls are made before either result is awaited, so each could find no key and make its
    // own. Equal results and a single write show that they share one.
    auto a = snapshot->fingerprint(Json::object());
    auto b = snapshot->fingerprint(Json::object());
    EXPECT_EQ(runTask(std::move(a)), runTask(std::move(b)));
    EXPECT_EQ(platform->writeCount(), 1);
    EXPECT_EQ(platform->values().at("backup/fingerprint_key").size(), 43);

    // A stored key that does not decode fails every collect and stays.
    auto other = std::make_shared<InMemorySecureStorage>();
    runTask(other->write("backup/fingerprint_key", "***"));
    BackupSnapshotDeps deps;
    deps.storage = NativeAuthStorage(other);
    LocalBackupSnapshot broken(deps);
    EXPECT_THROW(runTask(broken.fingerprint(Json::object())), std::exception);
    // Asked a second time because the first failure must not lead the next call to replace the
    // stored key, which the last check confirms.
    EXPECT_THROW(runTask(broken.fingerprint(Json::object())), std::exception);
    EXPECT_EQ(other->values().at("backup/fingerprint_key"), "***");
}

TEST_F(BackupSnapshotTest, LiveApplyOffersMissingAccountsOnce) {
    // Builds the same px record at a chosen time, so the time is the one thing that differs
    // between the calls below.
    const auto remote = [](qint64 at) {
        return std::make_shared<AccountBackupRecord>("account:px", at, false,
                                                     LocalBackupSnapshot::sanitizedRecordJson(accountRecord("px", SourceKind::plex), std::nullopt),
                                                     QMap<QString, QString>{{"account_token", "t"}});
    };
    auto result = runTask(snapshot->apply({remote(5)}, "Laptop", BackupApplyMode::live, 1));
    ASSERT_EQ(result.offers.size(), 1);
    EXPECT_EQ(result.offers[0], (PendingAccountOffer{"px", "plex", "Home", "Laptop", 5}));
    EXPECT_TRUE(meta->pendingAccount("px"));
    // The same record at time 5 is no news while its offer is pending. At time 6 it is offered
    // again, and the pending entry then names the device that sent the newer one.
    EXPECT_TRUE(runTask(snapshot->apply({remote(5)}, "Laptop", BackupApplyMode::live, 1)).offers.isEmpty());
    EXPECT_EQ(runTask(snapshot->apply({remote(6)}, "Phone", BackupApplyMode::live, 1)).offers.size(), 1);
    EXPECT_EQ(meta->pendingAccount("px")->fromDevice, "Phone");

    // A dismissal holds up to the time it names: the record at 6 stays quiet, while the one at 7
    // is offered again.
    meta->dismiss("px", 6);
    EXPECT_TRUE(runTask(snapshot->apply({remote(6)}, "Phone", BackupApplyMode::live, 1)).offers.isEmpty());
    EXPECT_EQ(runTask(snapshot->apply({remote(7)}, "Phone", BackupApplyMode::live, 1)).offers.size(), 1);
    EXPECT_TRUE(accounts.empty());  // live never adds

    accounts.push_back(accountRecord("px", SourceKind::plex));
    // Once the account exists on this device, applying its record withdraws the pending offer.
    runTask(snapshot->apply({remote(8)}, "Phone", BackupApplyMode::live, 1));
    EXPECT_FALSE(meta->pendingAccount("px"));
}

TEST_F(BackupSnapshotTest, RestoreAddsAccountsWithOnlyTokenShapedSecrets) {
    // The optional key lets a record be filed under a different id from the one its account
    // carries, which the last record below uses.
    const auto record = [](const SourceAccountRecord& source, QMap<QString, QString> secrets, const QString& key = {}) {
        return std::make_shared<AccountBackupRecord>(key.isEmpty() ? "account:" + source.account().id : key, 9, false,
                                                     LocalBackupSnapshot::sanitizedRecordJson(source, std::nullopt),
                                                     secrets);
    };
    // Has to exist before apply runs, or the warning checked below would go by uncaptured.
    test::LogCapture log;
    const auto result = runTask(snapshot->apply(
        {record(accountRecord("own", SourceKind::tavro), {{"account_token", "x"}}),
         record(accountRecord("px", SourceKind::plex),
                {{"account_token", "a"}, {"p1/s1/token", "s"}, {"p 1/s1/token", "bad"}, {"password", "no"}}),
         record(accountRecord("other", SourceKind::plex), {}, "account:impostor")},
        "Laptop", BackupApplyMode::restore, 1));
    // Three records, two added: own and px. The third is filed under impostor while its account
    // says other, and this mismatch rules it out.
    EXPECT_EQ(result.accountsAdded, 2);
    ASSERT_EQ(accounts.size(), 2u);
    // Accounts appear in the order of the records, so index 0 is own and index 1 is px. The own
    // token was in the record, yet it is not written and the account still asks for a sign-in.
    EXPECT_TRUE(accounts[0].account().needsReauth);
    EXPECT_TRUE(accounts[1].serverLocks().isEmpty());
    EXPECT_FALSE(platform->values().contains("source/own/account_token"));
    EXPECT_EQ(platform->values().at("source/px/account_token"), "a");
    EXPECT_EQ(platform->values().at("source/px/p1/s1/token"), "s");
    EXPECT_FALSE(platform->values().contains("source/px/password"));
    // Has the right number of parts, but the space in the profile part breaks the shape of a token
    // name. Names that come from another device are thus checked before they become storage keys.
    EXPECT_FALSE(platform->values().contains("source/px/p 1/s1/token"));
    EXPECT_TRUE(log.joined().contains("[Backup] Account record impostor names another id"));
    EXPECT_FALSE(meta->unfinishedAt("px"));
    // Stamped as it will be collected: the record keeps its own time.
    EXPECT_EQ(collect(1000).value("account:px")->updatedAt(), 9);
}

TEST_F(BackupSnapshotTest, AnInterruptedAddIsFinishedByTheNextRecord) {
    // Sets up an add that stopped halfway: the account is already written, but its start mark from
    // time 9 was not cleared.
    accounts.push_back(accountRecord("px", SourceKind::plex));
    meta->startAccount("px", 9);
    EXPECT_FALSE(collect(10).contains("account:px"));
    const auto again = std::make_shared<AccountBackupRecord>(
        "account:px", 9, false, LocalBackupSnapshot::sanitizedRecordJson(accountRecord("px", SourceKind::plex), std::nullopt),
        QMap<QString, QString>{});
    // Live mode adds no new accounts, but it does complete one whose add had begun. The record
    // then keeps the remote time of 9 instead of the time of the next collect.
    runTask(snapshot->apply({again}, "Laptop", BackupApplyMode::live, 1));
    EXPECT_FALSE(meta->unfinishedAt("px"));
    EXPECT_EQ(collect(20).value("account:px")->updatedAt(), 9);
}

TEST_F(BackupSnapshotTest, RestoreWritesOnlyBackedUpSettings) {
    const auto setting = [](const QString& key, const QString& name, std::optional<QString> value) {
        return std::make_shared<SettingBackupRecord>(key, 3, false, name, value);
    };
    // Five records, two applied: theme_preset and library_sort_abc. glass_material is not a
    // backed-up setting, setting:x does not match the name it carries, and an empty language list
    // is passed over. Had setting:x been taken, the preset would read y instead of noon.
    const auto result = runTask(snapshot->apply(
        {setting("setting:theme_preset", "theme_preset", "noon"), setting("setting:glass_material", "glass_material", "x"),
         setting("setting:x", "theme_preset", "y"), setting("setting:subtitle_search_languages", "subtitle_search_languages", "[]"),
         setting("setting:library_sort_abc", "library_sort_abc", "title")},
        "Laptop", BackupApplyMode::restore, 1));
    EXPECT_EQ(result.settingsApplied, 2);
    EXPECT_EQ(platform->values().at("theme_preset"), "noon");
    EXPECT_FALSE(platform->values().contains("glass_material"));
    EXPECT_FALSE(languages);
    // Languages travel as a JSON array inside a string and are handed to saveLanguages, not
    // written to storage as a plain setting.
    runTask(snapshot->apply({setting("setting:subtitle_search_languages", "subtitle_search_languages", R"(["en","es"])")},
                            "Laptop", BackupApplyMode::restore, 1));
    EXPECT_EQ(languages, (QStringList{"en", "es"}));
    // Live mode leaves settings alone, so a newer preset on another device does not overwrite the
    // one in use here.
    EXPECT_EQ(runTask(snapshot->apply({setting("setting:theme_preset", "theme_preset", "late")}, "L", BackupApplyMode::live, 1))
                  .settingsApplied,
              0);
    EXPECT_EQ(platform->values().at("theme_preset"), "noon");
}

// Every backed-up setting, set on one device as its screens set it, comes
// back on another through a restore, as the settings service reads it there.
TEST(BackupSnapshotSettings, EveryBackedUpSettingTravelsToAnotherDevice) {
    // One setting's round trip: set runs against the first device, read against the second, and
    // key is the storage name without its setting: prefix.
    struct Row {
        const char* key;
        std::function<QCoro::Task<void>(SettingsService&)> set;
        std::function<QString(SnapshotDevice&)> read;  // on the other device
        QString expected;
    };
    // An absent value reads as the word none, so a setting lost on the way shows up plainly in the
    // failed comparison.
    const auto text = [](std::optional<QString> value) { return value.value_or(QStringLiteral("none")); };
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    const std::vector<Row> rows{
        {"default_quality", [](SettingsService& s) { return s.setDefaultQuality("1080p"); },
         [](SnapshotDevice& d) { return runTask(d.settings->getDefaultQuality()); }, "1080p"},
        {"auto_skip_segments", [](SettingsService& s) { return s.setAutoSkipSegments(true); },
         [&](SnapshotDevice& d) { return flag(runTask(d.settings->getAutoSkipSegments())); }, "true"},
        {"auto_skip_commercials", [](SettingsService& s) { return s.setAutoSkipCommercials(false); },
         [&](SnapshotDevice& d) { return flag(runTask(d.settings->getAutoSkipCommercials())); }, "false"},
        {"subtitle_size", [](SettingsService& s) { return s.setSubtitleSize(SubtitleSize::large); },
         [](SnapshotDevice& d) { return toName(runTask(d.settings->getSubtitleSize())); }, "large"},
        {"theme_preset", [](SettingsService& s) { return s.setThemePreset(ThemePreset::oledBlack); },
         [&](SnapshotDevice& d) { return text(runTask(d.settings->getThemePreset())); }, "oledBlack"},
        {"interface_locale", [](SettingsService& s) { return s.setLocaleCode(QStringLiteral("sr")); },
         [&](SnapshotDevice& d) { return text(runTask(d.settings->getLocaleCode())); }, "sr"},
        {"update_track", [](SettingsService& s) { return s.writeStoredValue("update_track", QStringLiteral("beta")); },
         [&](SnapshotDevice& d) { return text(runTask(d.storage.read("update_track"))); }, "beta"},
        {"library_sort_movies", [](SettingsService& s) { return s.setLibrarySort("movies", "title:desc"); },
         [&](SnapshotDevice& d) { return text(runTask(d.settings->getLibrarySort("movies"))); }, "title:desc"},
        {"library_sort_tvShows", [](SettingsService& s) { return s.setLibrarySort("tvShows", "year"); },
         [&](SnapshotDevice& d) { return text(runTask(d.settings->getLibrarySort("tvShows"))); }, "year"},
        {"library_sort_lib-7", [](SettingsService& s) { return s.setLibrarySort("lib-7", "added:desc"); },
         [&](SnapshotDevice& d) {
             // Listed again, so the other device backs it up in turn.
             const QStringList keys = runTask(d.settings->librarySortStorageKeys());
             // An unlisted key gives an empty string, which fails the comparison even when the
             // value itself did arrive.
             return keys.contains("library_sort_lib-7") ? text(runTask(d.settings->getLibrarySort("lib-7"))) : QString();
         },
         "added:desc"},
    };
    SnapshotDevice a;
    SnapshotDevice b;
    for (const Row& row : rows) runTask(row.set(*a.settings));
    // Languages are kept outside the settings service, so they have no row. They account for the
    // one extra setting in the count after the restore.
    a.languages = QStringList{"sr", "en"};
    const QList<BackupRecordPtr> records = runTask(a.snapshot->collect(100));
    // Checked before the restore, so a lost setting is traced to the collecting side and not to
    // the applying one.
    for (const Row& row : rows)
        EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                                [&](const BackupRecordPtr& r) { return r->key() == QString("setting:") + row.key; }))
            << row.key << " was not collected";

    // Applied at 200 although the records were collected at 100. The last loop relies on this gap
    // to show that b keeps a's times rather than the time of the restore.
    const ApplyResult result = runTask(b.snapshot->apply(records, "A", BackupApplyMode::restore, 200));
    EXPECT_EQ(result.settingsApplied, int(rows.size()) + 1);
    for (const Row& row : rows) EXPECT_EQ(row.read(b), row.expected) << row.key;
    EXPECT_EQ(b.languages, (QStringList{"sr", "en"}));
    // Stamped with A's times: B's own next upload carries them unchanged.
    for (const BackupRecordPtr& record : runTask(b.snapshot->collect(300)))
        if (record->key().startsWith("setting:")) EXPECT_EQ(record->updatedAt(), 100) << record->key().toStdString();
}

TEST_F(BackupSnapshotTest, WatchAndPinsMergeIntoThePeerStore) {
    // The key in the record is wrong on purpose. The pin is later found under pin:s:g1, so the
    // store's key is built from the record's content and not taken from its key.
    const auto pin = std::make_shared<PinBackupRecord>("pin:m:wrong", 5, false, "g1", true, 42, true);
    const auto watch = std::make_shared<WatchBackupRecord>("tmdb:movie:1", 5, false, true, 30, 60);
    // A deletion of something this device does not have: it adds no entry and does not count as a
    // change, hence one watch change from two watch records.
    const auto gone = std::make_shared<WatchBackupRecord>("tmdb:movie:2", 5, true, true, std::nullopt, std::nullopt);
    const auto result = runTask(snapshot->apply({pin, watch, gone}, "Laptop", BackupApplyMode::live, 10));
    EXPECT_EQ(result.watchChanged, 1);
    EXPECT_EQ(result.pinsChanged, 1);
    // Watch and pin changes are reported together in a single call, not one call for each record.
    EXPECT_EQ(filesChanges, QStringList{"1/1"});
    EXPECT_TRUE(peerSync->allPinRecords().contains("pin:s:g1"));
    EXPECT_FALSE(peerSync->allWatchRecords().contains("tmdb:movie:2"));
    // And collect reports them back with the peer store's times.
    const auto records = collect(99);
    EXPECT_EQ(records.value("pin:s:g1")->updatedAt(), 5);
    EXPECT_EQ(records.value("tmdb:movie:1")->updatedAt(), 5);
}

TEST_F(BackupSnapshotTest, OnlyBackedUpSettingChangesAreReported) {
    int changes = 0;
    auto watching = watchBackedUpSettingKeys([&] { ++changes; });
    // Two of the four keys count: theme_preset and library_sort_abc. The bare library_sort_ prefix
    // names no library and is left out, as is glass_material.
    for (const char* key : {"theme_preset", "library_sort_abc", "glass_material", "library_sort_"})
        Q_EMIT SettingsService::changes()->changed(QString::fromLatin1(key));
    EXPECT_EQ(changes, 2);
    // The watch lasts as long as its handle, so the change sent after this must leave the count at
    // 2.
    watching.reset();
    Q_EMIT SettingsService::changes()->changed(QStringLiteral("theme_preset"));
    EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace tavro
