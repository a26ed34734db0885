// The credential audit: which accounts count as missing their secret, and
// the once-per-container run that flags them.
#include "player/core/sources/audit/credential_audit.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/sources_test_support.h"
#include "player/core/sources/stash/stash_client.h"
#include "player/domain/source_exception.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::runTask;

// Starts from the shared test record and changes only the flag and the address. With `withAddress`
// false the servers stay as the test record has them, which is how a file account without an
// address is made.
SourceAccountRecord record(const QString& id, SourceKind kind, bool needsReauth = false, bool withAddress = true) {
    SourceAccountRecord r = test::testRecord(id, kind);
    std::vector<SourceServer> servers = r.servers();
    if (withAddress) servers.front().connections = {ServerConnection{QUrl(QStringLiteral("http://127.0.0.1:9")), true, false}};
    ProviderAccount account = r.account().copyWith(needsReauth);
    return SourceAccountRecord(account, r.addedAtMs(), r.profiles(), servers);
}

// Secure storage that holds the tokens of `present` and fails for `broken`.
class ScriptedStorage : public SecureStorage {
public:
    // Account ids, not whole storage keys. An id in neither set reads as absent.
    QSet<QString> present, broken;
    QCoro::Task<std::optional<QString>> read(QString key) override {
        // The account id is the second part of the key: `a/jfok/b` gives `jfok`.
        const QString account = key.section(u'/', 1, 1);
        // A throwing read must come out as "cannot tell", not as "absent"; otherwise a locked
        // keyring would flag every account.
        if (broken.contains(account)) throw std::runtime_error("keyring locked");
        if (present.contains(account)) co_return QStringLiteral("token");
        co_return std::nullopt;
    }
    QCoro::Task<void> write(QString, QString) override { co_return; }
    QCoro::Task<void> remove(QString) override { co_return; }
    QCoro::Task<std::map<QString, QString>> readAll(QString) override { co_return std::map<QString, QString>{}; }
};

TEST(CredentialAuditTest, AccountsMissingCredentials) {
    auto storage = std::make_shared<ScriptedStorage>();
    storage->present = {QStringLiteral("ownok"), QStringLiteral("jfok")};
    storage->broken = {QStringLiteral("jfbroken")};
    auto secrets = std::make_shared<SourceSecrets>(NativeAuthStorage(storage));
    SourceSnapshot snapshot;
    snapshot.records = {
        record(QStringLiteral("ownok"), SourceKind::tavro),
        record(QStringLiteral("owngone"), SourceKind::tavro),
        record(QStringLiteral("jfok"), SourceKind::jellyfin),
        record(QStringLiteral("jfgone"), SourceKind::jellyfin),
        record(QStringLiteral("jfbroken"), SourceKind::jellyfin),
        record(QStringLiteral("jfflagged"), SourceKind::jellyfin, true),
        record(QStringLiteral("plexgone"), SourceKind::plex),
        record(QStringLiteral("stashrefuses"), SourceKind::stash),
        record(QStringLiteral("stashopen"), SourceKind::stash),
        record(QStringLiteral("stashdown"), SourceKind::stash),
        record(QStringLiteral("flocal"), SourceKind::files),
        record(QStringLiteral("p0123456789ab_s1"), SourceKind::files),
        record(QStringLiteral("s0123456789abcdef"), SourceKind::files),
        record(QStringLiteral("s0123456789abcde0"), SourceKind::files, false, false),
    };
    // Covers the three outcomes: `stashrefuses` needs its key and is listed, `stashopen` works
    // without one and is not, and `stashdown` throws, so it is logged and left out.
    StashRefuses stash = [](SourceAccountRecord r) -> QCoro::Task<bool> {
        if (r.account().id == u"stashdown") throw SourceException(SourceErrorKind::unreachable);
        co_return r.account().id == u"stashrefuses";
    };
    test::LogCapture log;
    const QStringList missing = runTask(accountsMissingCredentials(snapshot, secrets, stash));
    // Five of the fourteen, in snapshot order. Left out are the two with tokens, the unreadable
    // one, the one already flagged, the open and the unreachable Stash, the local folder, the lent
    // folder and the file account without an address.
    EXPECT_EQ(missing, (QStringList{QStringLiteral("owngone"), QStringLiteral("jfgone"), QStringLiteral("plexgone"),
                                    QStringLiteral("stashrefuses"), QStringLiteral("s0123456789abcdef")}));
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[CredentialAudit] Could not ask stashdown: ")));
}

TEST(CredentialAuditTest, RunsOncePerContainerAndFlags) {
    test::InMemorySources sources;
    const auto gone = record(QStringLiteral("gone"), SourceKind::jellyfin);
    const auto kept = record(QStringLiteral("kept"), SourceKind::jellyfin);
    runTask(sources.store->putAccount(gone));
    runTask(sources.store->putAccount(kept));
    // Only `kept` gets a token, so `gone` is the one account the audit should flag.
    runTask(SourceSecrets(sources.storage).writeAccountToken(kept.account(), QStringLiteral("t")));
    ProviderContainer container(sources.overrides());
    // Keeps the records in use for the whole test, so the flag is read from the same state the
    // audit wrote to.
    auto keep = container.listen(sourceRecordsProvider, [](const auto&, const auto&) {});
    runTask(container.future(credentialAuditProvider));
    // Reads the records anew on each call; an unknown id counts as not flagged.
    const auto flagged = [&container](const QString& id) {
        for (const auto& r : runTask(container.future(sourceRecordsProvider)).records)
            if (r.account().id == id) return r.account().needsReauth;
        return false;
    };
    EXPECT_TRUE(flagged(QStringLiteral("gone")));
    EXPECT_FALSE(flagged(QStringLiteral("kept")));

    // Later changes do not run it again.
    runTask(SourceSecrets(sources.storage).deleteAccountToken(kept.account()));
    // Puts the record again after its token was deleted. This changes the very records the audit
    // has read, and a second run would now flag `kept`.
    runTask(container.notifier(sourceRecordsProvider)->putAccount(kept));
    // Gives the value of the finished run instead of starting another.
    runTask(container.future(credentialAuditProvider));
    EXPECT_FALSE(flagged(QStringLiteral("kept")));
}

TEST(CredentialAuditTest, AFailureIsLoggedNeverRaised) {
    test::InMemorySources sources;
    ProviderContainer container({sourceStoreProvider.overrideWith([](Ref) -> QCoro::Task<std::shared_ptr<SourceStore>> {
        throw std::runtime_error("store closed");
        // Never reached, but it makes the lambda a coroutine. The exception then arrives through
        // the awaited task, as from a store that fails to open, instead of leaving the call
        // itself.
        co_return std::shared_ptr<SourceStore>();
    })});
    test::LogCapture log;
    // runTask passes on what a task throws, so getting past this line already shows that the
    // failure was kept inside.
    runTask(container.future(credentialAuditProvider));
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[CredentialAudit] Skipped: ")));
}

// Three answers of the server, three outcomes: a normal reply is no, 401 is yes, and 500 throws,
// because a broken server says nothing about whether a key is needed.
TEST(StashKeyCheckTest, RefusalIsTheOnlyYes) {
    test::FakeHttpServer server;
    ASSERT_TRUE(server.start());
    auto http = std::make_shared<SourceHttp>(std::make_shared<HttpClient>());
    server.on("POST", "/stash/graphql", test::FakeResponse::json({{"data", {{"systemStatus", {{"status", "OK"}}}}}}));
    // The base address ends in a slash, and the request still goes to `/stash/graphql` without a
    // doubled one.
    EXPECT_FALSE(runTask(stashRefusesWithoutKey(http, server.url(QStringLiteral("/stash/")))));
    const auto sent = server.requests("/stash/graphql").back();
    EXPECT_EQ(sent.json(), (nlohmann::ordered_json{{"query", "query SystemStatus {\n  systemStatus { status }\n}"}}));
    // A key sent along would spoil the question, which is how the server treats requests without
    // one.
    EXPECT_FALSE(sent.headers.contains("ApiKey"));
    server.on("POST", "/graphql", test::FakeResponse::text("", 401));
    EXPECT_TRUE(runTask(stashRefusesWithoutKey(http, server.url(QStringLiteral("/")))));
    // Replaces the 401 reply for the same path.
    server.on("POST", "/graphql", test::FakeResponse::text("", 500));
    EXPECT_THROW(runTask(stashRefusesWithoutKey(http, server.url(QStringLiteral("/")))), SourceException);
}

}  // namespace
}  // namespace tavro
