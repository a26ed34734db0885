// A Stash server through the sources core: a refused key and a server that
// is not ready leave nothing behind, a good key saves the account with its
// one source, and the factories build that source from the stored record.
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/stash/stash_connect.h"
#include "player/core/sources/stash/stash_kit.h"
#include "player/core/sources/stash/stash_source.h"
#include "player/core/sources/store/source_secrets.h"
#include "player/l10n/localizations.h"
#include "tests/fakes/fake_sources_world.h"
#include "tests/fakes/fake_stash_server.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using J = nlohmann::ordered_json;
using test::runTask;

// A fake server with three scenes and the sources core set to reach it through the real Stash kit.
// The server is declared first, so it is destroyed after the world that talks to it.
struct StashWorld {
    test::FakeStashServer server;
    test::FakeSourcesWorld world;
    StashWorld() {
        EXPECT_TRUE(server.start());
        server.apiKey = QStringLiteral("good-key");
        for (int i = 1; i <= 3; ++i) server.scenes.push_back(J{{"id", std::to_string(i)}, {"title", "S" + std::to_string(i)}});
        world.start({stashKitProvider.overrideWithValue(makeStashKit())});
    }
    // The problem text of a failed attempt, or "" when it saved.
    QString connect(const QString& address, const QString& key, std::optional<QString> accountId = std::nullopt) {
        // The address and key are judged before any request; a problem found here returns its text
        // without contacting the server.
        const auto target = stashConnectTarget(address, key);
        if (const auto* problem = std::get_if<SignInProblem>(&target))
            return signInProblemText(*appLocalizationsFor(Locale(QStringLiteral("en"))), *problem);
        const QUrl url = std::get<QUrl>(target);
        try {
            runTask(connectStash(&world.container(), url, key, accountId));
            return QString();
        } catch (...) {
            // Failures thrown by the attempt pass through the same English texts as address
            // problems, so the tests can compare what a user would read.
            return signInProblemText(*appLocalizationsFor(Locale(QStringLiteral("en"))),
                                     stashConnectProblem(std::current_exception()));
        }
    }
    std::vector<SourceAccountRecord> records() { return runTask(world.container().future(sourceRecordsProvider)).records; }
};

TEST(StashSourcesCoreTest, ConnectChecksTheKeyAndSaves) {
    StashWorld w;
    // The request count taken here must be unchanged after the first refusal, which shows that a
    // key for a host given without a scheme was turned down before anything was sent.
    const int before = w.server.http().count("/graphql");
    EXPECT_TRUE(w.connect(QStringLiteral("stash.example.com:9999"), QStringLiteral("k"))
                    .startsWith(QStringLiteral("Use https://")));
    EXPECT_EQ(w.server.http().count("/graphql"), before);
    EXPECT_TRUE(w.connect(QStringLiteral("ftp://x"), QString()).startsWith(QStringLiteral("Enter the address of your Stash server")));
    EXPECT_TRUE(w.connect(w.server.origin(), QStringLiteral("bad-key")).startsWith(QStringLiteral("Stash rejected that API key")));
    // The key is right this time; the server's own status is what stops the connection.
    w.server.status = QStringLiteral("SETUP");
    EXPECT_EQ(w.connect(w.server.origin(), QStringLiteral("good-key")), QStringLiteral("Stash reports status SETUP."));
    // Three kinds of failure have gone by: address, key and server status. None may leave a
    // record.
    EXPECT_TRUE(w.records().empty());

    w.server.status = QStringLiteral("OK");
    // The trailing slash on the address must not matter. The key is trimmed here by the test,
    // before connect receives it.
    EXPECT_EQ(w.connect(w.server.origin() + QStringLiteral("/"), QStringLiteral(" good-key ").trimmed()), QString());
    const auto records = w.records();
    ASSERT_EQ(records.size(), 1u);
    const ProviderAccount account = records.front().account();
    EXPECT_EQ(account.kind, SourceKind::stash);
    EXPECT_EQ(account.displayName, QStringLiteral("127.0.0.1"));
    const SourceId id = records.front().sources().front().id();
    // The source id is built from the account id, the profile "owner" and the server "main".
    EXPECT_EQ(id.value, account.id + QStringLiteral(":owner:main"));
    EXPECT_TRUE(records.front().servers().front().connections.front().local);
    // The key is kept in secure storage under the account's own namespace.
    EXPECT_EQ(w.world.secureStorage()->values().at(account.storageNamespace + QStringLiteral("/account_token")),
              QStringLiteral("good-key"));
    EXPECT_EQ(w.world.container().read(selectedSourceIdProvider), id);

    // This source comes from the provider, not from the connect call, so it proves that the stored
    // record is enough to build one.
    const auto source = w.world.container().read(mediaSourceProvider(id));
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->as<SceneSequence>());
    const auto libraries = runTask(source->libraries());
    ASSERT_EQ(libraries.size(), 1u);
    BrowseQuery query;
    const std::optional<Cursor> first;
    // The default query names no sort and no cursor, which exercises the fallback to the first
    // sort option and page 1.
    EXPECT_EQ(runTask(source->browse(libraries.front().ref, query, first)).items.size(), 3u);
    // The header of the latest request shows that the stored key was read back and sent.
    EXPECT_EQ(w.server.http().requests("/graphql").back().headers.valueOr("ApiKey"), QByteArray("good-key"));

    // Connecting again without a key keeps the account and forgets its key.
    w.server.apiKey.reset();
    // Passing the account id makes this an update of that account instead of a second one.
    EXPECT_EQ(w.connect(w.server.origin(), QString(), account.id), QString());
    const auto again = w.records();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again.front().account().id, account.id);
    // The time of adding survives the reconnect, so the record was updated and not made anew.
    EXPECT_EQ(again.front().addedAtMs(), records.front().addedAtMs());
    EXPECT_EQ(w.world.secureStorage()->values().count(account.storageNamespace + QStringLiteral("/account_token")), 0u);
}

}  // namespace
}  // namespace tavro
