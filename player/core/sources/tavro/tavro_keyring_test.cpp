// The own server end to end with real storage: a sign-in saved into a
// private gnome-keyring and an on-disk registry, the source built by the kit
// browsing the fake own server, token renewal and revocation, an older server.
#include "player/core/auth/auth_service.h"
#include "player/core/sources/tavro/tavro_filters.h"
#include "player/core/sources/tavro/tavro_kit.h"
#include "player/core/sources/tavro/tavro_saver.h"
#include "player/core/sources/tavro/tavro_server_source.h"

#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/sources_test_support.h"
#include "player/foundation/boxes/box_store.h"
#include "player/foundation/secure_storage/keychain_secure_storage.h"
#include "tests/fakes/fake_tavro_server.h"
#include "tests/support/keyring_session.h"
#include "tests/support/missing_tool.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::runTask;

// Both KeychainSecureStorage and lookup() take this name, so what the program stores and what the
// test reads back meet in the same keyring entries. A different name on either side would make the
// lookups find nothing.
const QString kService = QStringLiteral("Tavro Player Own Server Test");

// Starts the keyring session and expects the run inside it to end with 0. The text handed over is
// the name of the fixture below, so renaming that class means changing it here as well. Without
// the needed tools the test is skipped with the missing one named.
TEST(OwnServerWithRealStorage, InAPrivateKeyring) {
    if (auto missing = test::missingKeyringTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(test::runInKeyringSession(QStringLiteral("OwnServerInKeyring")), 0);
}

// Holds what must outlast one run of the program: the keyring, the directory of the registry and
// the fake server. Each test makes its own container through open(), and calling that again over
// the same members plays a restart.
class OwnServerInKeyring : public ::testing::Test {
protected:
    void SetUp() override {
        // In an ordinary run of the test binary these tests skip themselves. A skip or fatal
        // failure in SetUp also keeps the test body from running, so no test goes on with a
        // half-started keyring or server.
        if (test::keyringRole() != test::KeyringRole::keyring)
            GTEST_SKIP() << "runs inside the session started by OwnServerWithRealStorage";
        if (auto failure = keyring.start()) FAIL() << failure->toStdString();
        ASSERT_TRUE(server.start());
        // These values come back in the expectations: "home7" ends up in the source id
        // "mhome7:owner:home7" and in the key "source/mhome7/account_token", so they have to
        // change together.
        server.instanceId(QStringLiteral("home7"));
        server.account(QStringLiteral("bo"), QStringLiteral("pw"));
        server.deviceToken(QStringLiteral("device-1"));
    }
    // Makes fresh storage and a fresh box store over the same service name and directory, so
    // nothing but the saved data carries over from an earlier container. The new BoxStore is built
    // before the assignment drops the old one, so a caller that opens twice resets the container
    // and boxes first.
    std::unique_ptr<ProviderContainer> open() {
        storage = NativeAuthStorage(std::make_shared<KeychainSecureStorage>(kService));
        boxes = std::make_unique<BoxStore>(dir.path());
        auto store = std::make_shared<PersistentSourceStore>(boxes->open(QLatin1String(PersistentSourceStore::boxName)));
        return std::make_unique<ProviderContainer>(std::vector<Override>{
            sourceStoreProvider.overrideWithValue(std::static_pointer_cast<SourceStore>(store)),
            sourceSecretsProvider.overrideWithValue(std::make_shared<SourceSecrets>(storage)),
            tavroKitProvider.overrideWithValue(makeTavroKit())});
    }
    // Asks secret-tool instead of the program's own storage class, so the check sees what really
    // lies in the keyring.
    static QString lookup(const QString& key) {
        return test::secretTool({QStringLiteral("lookup"), QStringLiteral("server"), kService, QStringLiteral("user"), key});
    }

    // Members are destroyed in reverse order: the server goes first, then the storage and the box
    // store, and only then the directory and the keyring they work on.
    test::PrivateKeyring keyring;
    QTemporaryDir dir;
    std::unique_ptr<BoxStore> boxes;
    NativeAuthStorage storage{std::make_shared<KeychainSecureStorage>(kService)};
    test::FakeTavroServer server{QStringLiteral("access-1")};
};

TEST_F(OwnServerInKeyring, SignInBrowseRenewRevoke) {
    auto container = open();
    // The password sign-in, then saving it (the device token stands for a pairing sign-in).
    auto http = std::make_shared<SourceHttp>(std::make_shared<HttpClient>());
    AuthService auth(storage, std::make_shared<DeviceInfoService>(storage),
                     [http](const QString& url) { return std::make_shared<HttpTavroTransport>(http, url); });
    // The address goes in with a slash at its end, while the secret expected below holds
    // server.origin() with nothing added, so the slash has to be dropped on the way.
    const auto outcome = runTask(auth.requestLogin(server.origin() + u'/', QStringLiteral("bo"), QStringLiteral("pw")));
    // A refused sign-in yields another alternative of the variant, and std::get then throws and
    // ends the test here.
    const LoginGranted granted = std::get<LoginGranted>(outcome);
    TavroCredentials credentials;
    credentials.accessToken = granted.token;
    credentials.serverUrl = granted.serverUrl;
    credentials.username = granted.username;
    credentials.deviceToken = QStringLiteral("device-1");
    const SourceId id = runTask(saveTavroServer(*container, credentials));
    EXPECT_EQ(id, SourceId{QStringLiteral("mhome7:owner:home7")});
    EXPECT_EQ(lookup(QStringLiteral("source/mhome7/account_token")),
              QStringLiteral(R"({"instanceId":"home7","accessToken":"access-1","deviceToken":"device-1","serverUrl":")") +
                  server.origin() + QStringLiteral(R"(","username":"bo"})"));

    // A later run of the program: the registry from disk, the secret from the keyring.
    container.reset();
    // The container holds a store opened from these boxes, so it is released first and the boxes
    // second, before open() reads the directory again.
    boxes.reset();
    container = open();
    auto source = std::dynamic_pointer_cast<TavroServerSource>(container->read(mediaSourceProvider(id)));
    ASSERT_TRUE(source);
    const LibraryRef films{id, QStringLiteral("movies")};
    BrowseQuery query;
    query.filterIds = {QStringLiteral("category:MOVIE")};
    // Four films at three a page need a second request: Arrival, Brazil and Dune come first, then
    // Fargo by way of the cursor.
    query.pageSize = 3;
    QStringList titles;
    std::optional<Cursor> cursor;
    // The limit of five rounds keeps a cursor that never ends from hanging the test.
    for (int page = 0; page < 5; ++page) {
        const Page<ItemSummary> got = runTask(source->browse(films, query, cursor));
        for (const auto& item : got.items) titles << item.title;
        cursor = got.nextCursor;
        if (!cursor) break;
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Arrival"), QStringLiteral("Brazil"), QStringLiteral("Dune"),
                                   QStringLiteral("Fargo")}));

    // Ten browses refused at once cost one renewal; the new token is kept.
    server.expireAccessToken();
    // All ten tasks are started before any is waited for, so they meet the expired token together.
    std::vector<std::shared_ptr<test::TaskProbe<Page<ItemSummary>>>> probes;
    for (int i = 0; i < 10; ++i) {
        const LibraryRef library = films;
        const BrowseQuery each = query;
        probes.push_back(test::startTask(source->browse(library, each)));
    }
    ASSERT_TRUE(test::spinUntil([&] {
        for (const auto& p : probes)
            if (!p->done) return false;
        return true;
    }));
    for (const auto& p : probes) EXPECT_EQ(p->value().items.size(), 3u);
    EXPECT_EQ(server.count(QStringLiteral("RefreshAccessToken")), 1);
    // The renewed token must reach the keyring too; held only in memory, it would be lost at the
    // next start.
    EXPECT_TRUE(lookup(QStringLiteral("source/mhome7/account_token")).contains(server.accessToken()));

    // A revoked device token: the account is flagged for a new sign-in.
    server.expireAccessToken();
    // With the access token expired and no device token accepted, renewal has nothing left to work
    // with, so the browse has to fail.
    server.deviceToken(std::nullopt);
    try {
        runTask(source->browse(films, query));
        // FAIL() records the failure and returns from the test; it does not throw, so the catch
        // below cannot swallow it.
        FAIL() << "no failure";
    } catch (const SourceException& e) {
        EXPECT_EQ(e.kind(), SourceErrorKind::unauthorized);
    }
    // The snapshot may have no value yet or no records, so both are checked before front() is
    // touched.
    const auto flagged = [&] {
        const auto snapshot = container->read(sourceRecordsProvider);
        return snapshot.hasValue() && !snapshot.value().records.empty() &&
               snapshot.value().records.front().account().needsReauth;
    };
    // The flag is polled because it may be written after the browse has already thrown.
    EXPECT_TRUE(test::spinUntil(flagged));
}

TEST_F(OwnServerInKeyring, AnOlderServerGetsTheTwinsAndIsTooOld) {
    auto container = open();
    server.oldServer();
    TavroCredentials credentials;
    credentials.accessToken = QStringLiteral("access-1");
    credentials.serverUrl = server.origin();
    const SourceId id = runTask(saveTavroServer(*container, credentials));
    EXPECT_EQ(id.accountId(), u'm' + urlInstanceId(server.origin()));  // it cannot say its id
    auto source = std::dynamic_pointer_cast<TavroServerSource>(container->read(mediaSourceProvider(id)));
    ASSERT_TRUE(source);
    BrowseQuery favourites;
    favourites.filterIds = {QStringLiteral("watch:favorites")};
    // Three rounds show that the refusal is remembered: the full query is sent once, and its twin
    // without ids serves all three, which is why the external ids are empty.
    for (int i = 0; i < 3; ++i) {
        const Page<ItemSummary> page = runTask(source->browse(LibraryRef{id, QStringLiteral("movies")}, favourites));
        EXPECT_EQ(page.items.size(), 2u);
        for (const auto& item : page.items) EXPECT_TRUE(item.externalIds.isEmpty());
    }
    EXPECT_EQ(server.count(QStringLiteral("FavoritesListing")), 1);
    EXPECT_EQ(server.count(QStringLiteral("FavoritesListingNoIds")), 3);
    const auto info = runTask(source->client()->fetchCompatibility());
    EXPECT_EQ(evaluateCompatibility(QStringLiteral("1.0.0"), info), CompatibilityVerdict::serverUpdateRequired);
}

}  // namespace
}  // namespace tavro
