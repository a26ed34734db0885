/*
 * Checks the source store over an in-memory box and the secrets over in-memory platform storage.
 * Tasks go through settled(), which expects them to finish as soon as they are started, so no
 * event loop is needed. Besides going through the public methods, the tests read and write raw
 * keys, which pins the stored key names and JSON text as well as the behaviour.
 */
#include "player/core/sources/store/source_secrets.h"
#include "player/core/sources/store/source_store.h"

#include "player/core/sources/sources_test_support.h"
#include "player/foundation/json/json.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "tests/support/log_capture.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::testRecord;

// Works only for tasks that do not stay suspended: done is checked right after the start, with
// nothing run in between.
template <typename T>
T settled(QCoro::Task<T> task) {
    auto probe = test::startTask(std::move(task));
    EXPECT_TRUE(probe->done);
    return probe->value();
}
void settled(QCoro::Task<void> task) {
    auto probe = test::startTask(std::move(task));
    EXPECT_TRUE(probe->done);
    probe->value();
}

// Gives the same text that putAccount() stores, so a test can compare it with the box or cut it
// short.
QString compact(const SourceAccountRecord& r) {
    return QString::fromStdString(dumpJson(r.toJson()));
}

TEST(SourceStore, LoadsReadableRecordsSortedAndSkipsBrokenOnes) {
    auto box = Box::inMemory(QStringLiteral("source_accounts"));
    PersistentSourceStore store(box);
    // The times go in as 300, 100, 200, so the expected order a, b, c cannot be plain insertion
    // order.
    settled(store.putAccount(testRecord(QStringLiteral("c"), SourceKind::plex, 300)));
    settled(store.putAccount(testRecord(QStringLiteral("a"), SourceKind::plex, 100)));
    settled(store.putAccount(testRecord(QStringLiteral("b"), SourceKind::plex, 200)));
    auto badKind = testRecord(QStringLiteral("k")).toJson();
    // Still a well-formed JSON object, so this one gets past the parser and is refused only when
    // the record is built from it.
    badKind["account"]["kind"] = "bogus";
    box->put(QStringLiteral("account:k"), QString::fromStdString(dumpJson(badKind)));
    // Twenty characters leave the object unclosed, so this one already fails in the parser.
    box->put(QStringLiteral("account:cut"), compact(testRecord(QStringLiteral("cut"))).left(20));
    // Lies outside the account prefix, so it must be neither loaded nor logged; the count of two
    // warnings below covers that.
    box->put(QStringLiteral("other:x"), QStringLiteral("ignored"));
    EXPECT_EQ(box->get<QString>(QStringLiteral("account:a")), compact(testRecord(QStringLiteral("a"), SourceKind::plex, 100)));

    test::LogCapture logs;
    auto snapshot = store.loadNow();
    ASSERT_EQ(snapshot.records.size(), 3u);
    EXPECT_EQ(snapshot.records[0].account().id, QStringLiteral("a"));
    EXPECT_EQ(snapshot.records[1].account().id, QStringLiteral("b"));
    EXPECT_EQ(snapshot.records[2].account().id, QStringLiteral("c"));
    ASSERT_EQ(logs.lines().size(), 2);
    for (const auto& line : logs.lines()) EXPECT_TRUE(line.startsWith(QStringLiteral("[Sources] Skipping unreadable record ")));
    EXPECT_TRUE(box->containsKey(QStringLiteral("account:cut")));  // left as stored
}

TEST(SourceStore, ActiveAndAllServersChoices) {
    auto box = Box::inMemory(QStringLiteral("source_accounts"));
    PersistentSourceStore store(box);
    settled(store.setActive(SourceId{QStringLiteral("gone:owner:s1")}));
    // The id starting with b goes in first, so the text check below would fail if the JSON object
    // sorted its keys.
    settled(store.setAllServers({{SourceId{QStringLiteral("b:owner:s1")}, false}, {SourceId{QStringLiteral("a:owner:s1")}, true}}));
    EXPECT_EQ(box->get<QString>(QStringLiteral("all_servers")), QStringLiteral(R"({"b:owner:s1":false,"a:owner:s1":true})"));
    auto snapshot = store.loadNow();
    EXPECT_EQ(snapshot.active, SourceId{QStringLiteral("gone:owner:s1")});  // not checked against records
    ASSERT_EQ(snapshot.allServers.size(), 2u);
    EXPECT_EQ(snapshot.allServers[0].first.value, QStringLiteral("b:owner:s1"));
    EXPECT_EQ(snapshot.allServersChoice(SourceId{QStringLiteral("a:owner:s1")}), true);

    // The number 1 is not accepted as true. The valid choice before it is dropped too, since the
    // set is read as a whole.
    box->put(QStringLiteral("all_servers"), QStringLiteral(R"({"a:owner:s1":true,"b:owner:s1":1})"));
    test::LogCapture logs;
    EXPECT_TRUE(store.loadNow().allServers.empty());
    ASSERT_EQ(logs.lines().size(), 1);
    EXPECT_TRUE(logs.lines()[0].startsWith(QStringLiteral("[Sources] Skipping unreadable All servers choices: ")));

    EXPECT_EQ(settled(store.legacyInstanceId()), std::nullopt);
    settled(store.setLegacyInstanceId(QStringLiteral("inst")));
    EXPECT_EQ(settled(store.legacyInstanceId()), QStringLiteral("inst"));
}

// Records every delete that reaches the platform store.
class RecordingStorage : public InMemorySecureStorage {
public:
    // Notes the key before the base class acts, so a delete is recorded even when nothing is
    // stored under that key.
    QCoro::Task<void> remove(QString key) override {
        removed.push_back(key);
        co_await InMemorySecureStorage::remove(key);
    }
    std::vector<QString> removed;
};

TEST(SourceSecrets, KeyFormsAndOwnerFallback) {
    auto platform = std::make_shared<InMemorySecureStorage>();
    SourceSecrets secrets{NativeAuthStorage(platform)};
    auto record = testRecord(QStringLiteral("acc_1"));
    const auto& account = record.account();
    EXPECT_EQ(SourceSecrets::newStorageNamespace(QStringLiteral("acc_1")), QStringLiteral("source/acc_1"));
    EXPECT_EQ(SourceSecrets::_serverKey(account, QStringLiteral("p1"), QStringLiteral("s1")),
              QStringLiteral("source/acc_1/p1/s1/token"));

    // The answer has three states: false when storage can be read but holds no token, true when it
    // holds one, and none when storage itself fails, as with the failing store at the end.
    EXPECT_EQ(settled(secrets.hasAccountToken(account)), std::optional<bool>(false));
    settled(secrets.writeAccountToken(account, QStringLiteral("tok")));
    settled(secrets.writeUserToken(account, QStringLiteral("p1"), QStringLiteral("user")));
    EXPECT_EQ(platform->values().at(QStringLiteral("source/acc_1/account_token")), QStringLiteral("tok"));
    EXPECT_EQ(platform->values().at(QStringLiteral("source/acc_1/p1/user_token")), QStringLiteral("user"));
    EXPECT_EQ(settled(secrets.hasAccountToken(account)), std::optional<bool>(true));
    // No user token was written for "owner", yet the account token comes back. The profile "p2"
    // has none either and gets nothing, so the fallback does not extend to it.
    EXPECT_EQ(settled(secrets.userToken(account, QStringLiteral("owner"))), QStringLiteral("tok"));
    EXPECT_EQ(settled(secrets.userToken(account, QStringLiteral("p2"))), std::nullopt);
    // The stored account token does not stand in for a missing server token.
    EXPECT_EQ(settled(secrets.serverToken(record.sources().front())), std::nullopt);

    SourceSecrets failing{NativeAuthStorage(std::make_shared<FailingSecureStorage>())};
    test::LogCapture logs;
    EXPECT_EQ(settled(failing.hasAccountToken(account)), std::nullopt);
}

TEST(SourceSecrets, DeleteAllWalksEveryKeyInOrder) {
    auto platform = std::make_shared<RecordingStorage>();
    SourceSecrets secrets{NativeAuthStorage(platform)};
    const QString a = QStringLiteral("acc");
    ProviderAccount account{a, SourceKind::plex, QStringLiteral("A"), QStringLiteral("source/acc"), QStringLiteral("P1"), false};
    auto s2 = test::testServer(a, QStringLiteral("S2"), QStringLiteral("P1"));
    auto s3 = test::testServer(a, QStringLiteral("S3"), QStringLiteral("P2"));
    // Two profiles, two servers with a profile each, and S1, which is named only in the last list.
    // That gives 1 account key, 2 user keys, 2 x 3 = 6 profile and server pairs, and 2 more keys
    // for the servers under their own profiles: 11 deletes in all.
    SourceAccountRecord record(account, 1,
                               {SourceProfile{QStringLiteral("P1"), a, QStringLiteral("One"), true, false},
                                SourceProfile{QStringLiteral("P2"), a, QStringLiteral("Two"), false, false}},
                               {s2, s3}, std::vector<QString>{QStringLiteral("S1")});
    // Nothing was written beforehand, so this also shows that deletes are sent without first
    // looking whether a key exists.
    settled(secrets.deleteAll(record));
    const std::vector<QString> expected{
        "source/acc/account_token", "source/acc/P1/user_token", "source/acc/P2/user_token",
        "source/acc/P1/S1/token",   "source/acc/P1/S2/token",   "source/acc/P1/S3/token",
        "source/acc/P2/S1/token",   "source/acc/P2/S2/token",   "source/acc/P2/S3/token",
        "source/acc/P1/S2/token",   "source/acc/P2/S3/token"};
    // Compares order and repeats as well: P1/S2 and P2/S3 must each appear twice.
    EXPECT_EQ(platform->removed, expected);
}

}  // namespace
}  // namespace tavro
