// A Plex account through the sources core on fake time: the PIN is linked,
// the account is saved with its owner and Home profiles and the server
// tokens, the factories build the source from the stored record, the library
// pages through and an item resolves to a file that downloads byte for byte;
// then the account switches Home users.
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/plex/plex_home.h"
#include "player/core/sources/plex/plex_identity.h"
#include "player/core/sources/plex/plex_kit.h"
#include "player/core/sources/plex/plex_sign_in.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/store/source_secrets.h"
#include "player/foundation/state/clock_providers.h"
#include "tests/fakes/fake_plex_server.h"
#include "tests/fakes/fake_sources_world.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/missing_tool.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QFile>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using J = nlohmann::ordered_json;
using test::runTask;
using namespace std::chrono_literals;

// Member order matters. The world holds a pointer to the clock, so the clock is declared before it
// and outlives it. The subscription comes last and is therefore released first, while the
// container it belongs to still exists.
struct PlexWorld {
    FakeClock clock;
    test::FakePlexAccountService service;
    test::FakePlexServer server{QStringLiteral("m1")};
    test::FakeSourcesWorld world{&clock};
    ProviderSubscription<PlexSignInState> keep;

    PlexWorld() {
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // start is recorded and construction goes on.
        EXPECT_TRUE(service.start());
        EXPECT_TRUE(server.start());
        service.users[QStringLiteral("acct")] = J{{"username", "ann@example.com"}, {"title", "Ann"}};
        // The admin has the uuid "adm", yet the saved record lists this user under the profile id
        // "owner". Both users are protected, but only the kid gets a PIN in the fake service.
        service.homeUsers = J::array({J{{"uuid", "adm"}, {"title", "Ann"}, {"admin", true}, {"protected", true}},
                                      J{{"uuid", "kid1"}, {"title", "Kid"}, {"protected", true}}});
        service.homePins[QStringLiteral("kid1")] = QStringLiteral("4321");
        // "Den" points at the running fake server. "Friend" has no connections and serves as the
        // server that gets deselected.
        const J resources = J::array({J{{"name", "Den"}, {"clientIdentifier", "m1"}, {"provides", "server"}, {"owned", true},
                                        {"presence", true}, {"accessToken", "srv-owner"},
                                        {"connections", J::array({J{{"uri", server.origin().toStdString()}, {"local", true}}})}},
                                      J{{"name", "Friend"}, {"clientIdentifier", "f2"}, {"provides", "server"}, {"accessToken", "srv-f2"},
                                        {"connections", J::array()}}});
        service.resources[QStringLiteral("acct")] = resources;
        // A copy of the owner's list in which only the token for "Den" differs. The kid's account
        // therefore lists "f2" as well, so listing alone does not explain why a switch passes it
        // over.
        J kidResources = resources;
        kidResources[0]["accessToken"] = "srv-kid";
        service.resources[test::FakePlexAccountService::userToken(QStringLiteral("kid1"))] = kidResources;
        // The media server accepts both tokens, so a test has to look at the stored token to learn
        // which profile is in use.
        server.tokens = {QStringLiteral("srv-owner"), QStringLiteral("srv-kid")};
        server.sections = {J{{"key", "1"}, {"type", "movie"}, {"title", "Films"}}};
        for (int i = 0; i < 50; ++i)
            server.sectionItems[QStringLiteral("1")].push_back(
                J{{"type", "movie"}, {"ratingKey", std::to_string(i)}, {"title", "Film " + std::to_string(i)}});
        // The service must already be running, as its address goes into the overrides. The
        // identity is loaded from the world's own secure storage, which lets a test compare the
        // identifier sent with the one stored.
        world.start({plexKitProvider.overrideWithValue(makePlexKit()),
                     plexIdentityProvider.overrideWithValue(loadPlexIdentity(NativeAuthStorage(world.secureStorage()))),
                     plexAccountServiceProvider.overrideWithValue(service.url(QStringLiteral("/")))});
        // The listener does nothing; it holds a subscription to the sign-in for the life of the
        // world. The helpers below pass the same std::nullopt argument and so reach this same
        // sign-in.
        keep = world.container().listen(plexSignInProvider(std::nullopt), [](const auto&, const auto&) {});
    }

    // Returns a copy. Callers that use std::get_if must first store it in a variable, or the
    // pointer would refer to a destroyed temporary.
    PlexSignInState state() { return world.container().read(plexSignInProvider(std::nullopt)); }
    std::shared_ptr<PlexSignInController> controller() {
        return world.container().notifier(plexSignInProvider(std::nullopt));
    }
    // Lets fake time pass a poll interval at a time until `done`.
    template <typename Pred>
    bool pollUntil(Pred done) {
        // The condition is tested before the clock moves, so a state that has already been reached
        // costs no fake time. Otherwise each round adds two seconds.
        return test::spinUntil([&] {
            if (done()) return true;
            clock.advance(2s);
            return done();
        });
    }
    const std::map<QString, QString>& secrets() { return world.secureStorage()->values(); }
};

TEST(PlexSourcesCoreTest, LinkedSavedBrowsedAndDownloaded) {
    // The clip is made with external tools, so without them the test is skipped before any server
    // is started.
    if (auto missing = test::MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    PlexWorld w;
    const QString clip = test::MediaFixtures::tracksClip();
    // Resolving reads this metadata entry, not the library listing, whose "Film 7" has no "Media".
    // The part key is also the path under which the fake server serves the clip.
    w.server.metadata[QStringLiteral("7")] =
        J{{"type", "movie"}, {"ratingKey", "7"}, {"title", "Film 7"},
          {"Media", J::array({J{{"container", "mkv"}, {"bitrate", 800}, {"duration", 10000},
                                {"Part", J::array({J{{"id", 70}, {"key", "/library/parts/70/file.mkv"}}})}}})}};
    w.server.parts[QStringLiteral("/library/parts/70/file.mkv")] = clip;
    // The user approves the code as soon as it is shown.
    w.service.linkHook = [&w](qint64 id, const QString&) { w.service.link(id, QStringLiteral("acct")); };

    runTask(w.controller()->start());
    // The account is linked already, but the sign-in still shows its code: it learns of the
    // approval only by polling, and fake time has not moved.
    const PlexSignInState shown = w.state();
    const auto* waiting = std::get_if<PlexSignInWaiting>(&shown);
    ASSERT_TRUE(waiting);
    EXPECT_FALSE(waiting->code.isEmpty());
    // Nothing is checked before the first interval has passed.
    EXPECT_EQ(w.service.http().count("/api/v2/pins/" + QByteArray::number(w.service.lastPinId())), 0);
    ASSERT_TRUE(w.pollUntil([&] { return std::holds_alternative<PlexSignInChoosing>(w.state()); }));
    const auto choosing = std::get<PlexSignInChoosing>(w.state());
    ASSERT_EQ(choosing.servers.size(), 2u);
    // Both servers start out chosen, so the toggle that follows removes "f2" and leaves "m1".
    EXPECT_EQ(choosing.chosen.size(), 2u);
    w.controller()->toggle(QStringLiteral("f2"));
    runTask(w.controller()->save());
    const PlexSignInState saved = w.state();
    const auto* done = std::get_if<PlexSignInDone>(&saved);
    ASSERT_TRUE(done && done->sourceId);
    const SourceId id = *done->sourceId;

    const auto records = runTask(w.world.container().future(sourceRecordsProvider)).records;
    ASSERT_EQ(records.size(), 1u);
    const SourceAccountRecord& record = records.front();
    // A source id combines the account, the profile and the server, so the same server seen by
    // another profile is a different source.
    EXPECT_EQ(id, SourceId::of(record.account().id, QStringLiteral("owner"), QStringLiteral("m1")));
    // The account is named after the username, while the owner profile below takes the title
    // "Ann".
    EXPECT_EQ(record.account().displayName, QStringLiteral("ann@example.com"));
    ASSERT_EQ(record.profiles().size(), 2u);
    EXPECT_EQ(record.profiles()[0], (SourceProfile{QStringLiteral("owner"), record.account().id, QStringLiteral("Ann"), true, true}));
    // Unlike the admin, the kid keeps its own uuid as profile id.
    EXPECT_EQ(record.profiles()[1].id, QStringLiteral("kid1"));
    EXPECT_EQ(record.chosenServerIds(), (std::vector<QString>{QStringLiteral("m1")}));
    const QString ns = QStringLiteral("source/") + record.account().id;
    EXPECT_EQ(w.secrets().at(ns + QStringLiteral("/account_token")), QStringLiteral("acct"));
    EXPECT_EQ(w.secrets().at(ns + QStringLiteral("/owner/m1/token")), QStringLiteral("srv-owner"));
    // The token of a server that was not chosen is never written to storage.
    EXPECT_EQ(w.secrets().count(ns + QStringLiteral("/owner/f2/token")), 0u);

    const auto source = w.world.container().read(mediaSourceProvider(id));
    ASSERT_TRUE(source);
    BrowseQuery query;
    query.pageSize = 20;
    const LibraryRef films{id, QStringLiteral("1")};
    std::vector<QString> starts;
    std::optional<Cursor> cursor;
    size_t seen = 0;
    // The first page is read without a cursor, so the check comes after the read. Pages of 20, 20
    // and 10 entries start at 0, 20 and 40; the third brings no cursor and ends the loop.
    do {
        const auto page = runTask(source->browse(films, query, cursor));
        starts.push_back(cursor ? cursor->value : QStringLiteral("0"));
        seen += page.items.size();
        cursor = page.nextCursor;
    } while (cursor);
    EXPECT_EQ(starts, (std::vector<QString>{QStringLiteral("0"), QStringLiteral("20"), QStringLiteral("40")}));
    EXPECT_EQ(seen, 50u);

    auto* downloads = source->as<Downloadable>();
    ASSERT_TRUE(downloads);
    const ItemRef ref{id, ItemKind::movie, QStringLiteral("7")};
    const DownloadPlan plan = runTask(downloads->resolve(ref, std::nullopt));
    // The pointer leads into the plan, which has to stay alive as long as the file is used.
    const DirectFile* file = plan.directFile();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->url, w.server.origin() + QStringLiteral("/library/parts/70/file.mkv"));
    EXPECT_EQ(file->headers.value(QStringLiteral("X-Plex-Token")), QStringLiteral("srv-owner"));
    // The request is built from nothing but the plan's URL and headers, which shows that the plan
    // is enough for a client that knows nothing of Plex.
    HttpClientRequest request;
    request.url = QUrl(file->url);
    for (auto it = file->headers.begin(); it != file->headers.end(); ++it) request.headers.add(it.key().toUtf8(), it.value().toUtf8());
    HttpClient http;
    const HttpClientResponse fetched = runTask(http.send(request));
    QFile original(clip);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the bytes of both files, as
    // EXPECT_EQ would.
    EXPECT_TRUE(fetched.body == original.readAll());

    // Every request carried the installation's identifier from secure storage.
    EXPECT_EQ(w.server.http().requests("/library/parts/70/file.mkv").front().headers.valueOr("X-Plex-Client-Identifier"),
              w.secrets().at(QStringLiteral("plex/client_identifier")).toUtf8());
}

TEST(PlexSourcesCoreTest, CodeExpiresAndNoServersFails) {
    PlexWorld w;
    runTask(w.controller()->start());
    // Nobody links this code, and the whole lifetime passes in one step before the first poll. The
    // loop after it then moves on in two second steps until the expiry is noticed.
    w.clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(kPlexPinLifetime));
    ASSERT_TRUE(w.pollUntil([&] { return std::holds_alternative<PlexSignInFailed>(w.state()); }));
    EXPECT_EQ(std::get<PlexSignInFailed>(w.state()).problem, SignInProblem::of(SignInIssue::plexCodeExpired));

    // The account now links but lists no servers, so the second sign-in gets past the code and
    // fails at choosing.
    w.service.resources[QStringLiteral("acct")] = J::array();
    w.service.linkHook = [&w](qint64 id, const QString&) { w.service.link(id, QStringLiteral("acct")); };
    runTask(w.controller()->start());
    ASSERT_TRUE(w.pollUntil([&] { return std::holds_alternative<PlexSignInFailed>(w.state()); }));
    // Both attempts end in the same state type, so only the problem tells this failure from the
    // expired code before it.
    EXPECT_EQ(std::get<PlexSignInFailed>(w.state()).problem, SignInProblem::of(SignInIssue::plexNoServers));
}

TEST(PlexSourcesCoreTest, HomeSwitchKeepsOnlyTheActiveProfilesTokens) {
    PlexWorld w;
    w.service.linkHook = [&w](qint64 id, const QString&) { w.service.link(id, QStringLiteral("acct")); };
    runTask(w.controller()->start());
    ASSERT_TRUE(w.pollUntil([&] { return std::holds_alternative<PlexSignInChoosing>(w.state()); }));
    // Removes "f2" from the choice before saving; the fallback to "m1" further down depends on it.
    w.controller()->toggle(QStringLiteral("f2"));
    runTask(w.controller()->save());
    const SourceAccountRecord record = runTask(w.world.container().future(sourceRecordsProvider)).records.front();
    const ProviderAccount account = record.account();
    const auto switcher = runTask(w.world.container().future(plexHomeSwitcherProvider));
    const auto secrets = w.world.container().read(sourceSecretsProvider);

    const auto users = runTask(switcher->refreshProfiles(account));
    ASSERT_EQ(users.size(), 2u);
    // The profiles come in the order of the service's user list, the admin first, so the kid is at
    // index 1.
    const PlexHomeUser kid = users[1];
    const std::optional<QString> wrong = QStringLiteral("0000");
    const std::optional<QString> none;
    // Without an exception ADD_FAILURE marks the test as failed. A wrong PIN has its own error
    // kind, so a caller can tell it from other failures.
    try {
        runTask(switcher->switchTo(account, kid, wrong, none));
        ADD_FAILURE();
    } catch (const SourceException& e) {
        EXPECT_EQ(e.kind(), SourceErrorKind::wrongPin);
    }
    // A refused switch leaves no user token for the kid behind.
    EXPECT_EQ(runTask(secrets->userToken(account, QStringLiteral("kid1"))), std::nullopt);

    const std::optional<QString> right = QStringLiteral("4321");
    const std::optional<QString> friendServer = QStringLiteral("f2");
    const SourceId shown = runTask(switcher->switchTo(account, kid, right, friendServer));
    // The kid cannot reach "f2" (never chosen): the first server it reaches.
    EXPECT_EQ(shown.value, SourceId::of(account.id, QStringLiteral("kid1"), QStringLiteral("m1")).value);
    // The switch also changes which sources are listed: the first one now belongs to the kid, with
    // no new sign-in.
    const Source kidSource = w.world.container().read(sourcesProvider).front();
    EXPECT_EQ(kidSource.profile.id, QStringLiteral("kid1"));
    // The kid reaches the same server with a token of its own, taken from the resource list of its
    // user token.
    EXPECT_EQ(runTask(secrets->serverToken(kidSource)), QStringLiteral("srv-kid"));
    EXPECT_EQ(runTask(secrets->userToken(account, QStringLiteral("kid1"))), test::FakePlexAccountService::userToken(QStringLiteral("kid1")));
    // The owner's server token is gone after the switch, while the account token checked below
    // stays, so the account remains signed in.
    EXPECT_EQ(w.secrets().count(account.storageNamespace + QStringLiteral("/owner/m1/token")), 0u);
    EXPECT_EQ(runTask(secrets->accountToken(account)), QStringLiteral("acct"));
}

}  // namespace
}  // namespace tavro
