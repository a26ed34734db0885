// A Jellyfin account through the sources core: the factories build the
// client and source from the stored record and token, the library pages
// through, and an item resolves to a file that downloads byte for byte.
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/jellyfin/jellyfin_kit.h"
#include "player/core/sources/jellyfin/jellyfin_sign_in.h"
#include "player/core/sources/jellyfin/jellyfin_test_support.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/store/source_secrets.h"
#include "tests/fakes/fake_sources_world.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/missing_tool.h"
#include "tests/support/run_task.h"

#include <QFile>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using J = nlohmann::ordered_json;
using test::runTask;

// The server as typed (127.0.0.2) and as its LAN address (127.0.0.3): two
// fakes with the same id and content.
struct JellyfinWorld {
    // Both fakes carry the id srv1, which is what lets the two addresses count as one server.
    test::FakeJellyfinServer server{QStringLiteral("srv1")};
    test::FakeJellyfinServer lan{QStringLiteral("srv1")};
    test::FakeSourcesWorld world;

    JellyfinWorld() {
        EXPECT_TRUE(server.start(QHostAddress(QStringLiteral("127.0.0.2"))));
        EXPECT_TRUE(lan.start(QHostAddress(QStringLiteral("127.0.0.3"))));
        // The typed server names the other fake as its local address. Sign-in keeps it as a second
        // connection, which the first test checks by finding two connections in the record.
        server.publicInfo["LocalAddress"] = lan.origin().toStdString();
        server.quickConnectUser = {QStringLiteral("user1"), QStringLiteral("ann"), QString()};
        server.views = {J{{"Id", "lm"}, {"Name", "Films"}, {"CollectionType", "movies"}}};
        // 450 films do not divide evenly into pages of 200, so a listing needs two full pages and
        // a last one of 50.
        for (int i = 0; i < 450; ++i)
            server.addItem(QStringLiteral("lm"), J{{"Id", "m" + std::to_string(i)}, {"Type", "Movie"},
                                                   {"Name", "Film " + std::to_string(i)}});
        // The identity is loaded from this world's secure storage, so a test can look up the
        // device id there and compare it with what the server received. The 20 ms poll lets an
        // approval be noticed quickly.
        world.start({jellyfinKitProvider.overrideWithValue(makeJellyfinKit()),
                     jellyfinIdentityProvider.overrideWithValue(
                         loadJellyfinIdentity(NativeAuthStorage(world.secureStorage()))),
                     jellyfinQuickConnectPollProvider.overrideWithValue(std::chrono::milliseconds(20))});
    }

    // Whatever the typed address serves, the LAN address serves too.
    void mirror() {
        // These are copies, so content added to the typed server afterwards does not reach the LAN
        // one. Call this again after such a change, or a request that lands on the LAN address
        // gets different answers.
        lan.views = server.views;
        lan.items = server.items;
        lan.children = server.children;
        lan.streams = server.streams;
        lan.tokens = server.tokens;
    }

    // Address, Quick Connect code, approval: the new source's id.
    SourceId signIn() {
        // The subscription is held until the function returns, so the sign-in provider has a
        // listener while the flow runs.
        auto keep = world.container().listen(jellyfinSignInProvider(std::nullopt), [](const auto&, const auto&) {});
        auto controller = world.container().notifier(jellyfinSignInProvider(std::nullopt));
        runTask(controller->submitAddress(server.origin()));
        EXPECT_TRUE(std::holds_alternative<JellyfinQuickConnect>(world.container().read(jellyfinSignInProvider(std::nullopt))));
        // Approval is granted only after the Quick Connect state has been seen. Granted earlier,
        // the poll could finish the sign-in before that check reads the state.
        server.approval = [](const QString&) { return test::FakeJellyfinServer::Approval::approved; };
        std::optional<SourceId> id;
        // The sign-in completes on a later poll, so the state is read repeatedly until it carries
        // a source id.
        EXPECT_TRUE(test::spinUntil([&] {
            const auto state = world.container().read(jellyfinSignInProvider(std::nullopt));
            if (const auto* done = std::get_if<JellyfinSignedIn>(&state)) id = done->sourceId;
            return id.has_value();
        }));
        // Mirroring comes after the sign-in so that the copied token set includes what the sign-in
        // added to it.
        mirror();
        // A sign-in that never completes has already failed the expectation above. The caller then
        // gets a default id instead of an exception from an empty optional.
        return id.value_or(SourceId{});
    }

    // Stores an account without going through sign-in, under the fixed ids acc1, user1 and srv1.
    // Its only connection is the typed address, so the LAN fake plays no part. The token is passed
    // in and is not added to the server's accepted ones, so a test decides whether it works.
    SourceAccountRecord record(const QString& token) {
        ProviderAccount account{QStringLiteral("acc1"), SourceKind::jellyfin, QStringLiteral("ann"),
                                QStringLiteral("source/acc1"), QStringLiteral("user1"), false};
        SourceServer s{QStringLiteral("srv1"), QStringLiteral("acc1"), QStringLiteral("user1"), QStringLiteral("Basement")};
        s.connections = {ServerConnection{server.url(QStringLiteral("/")), true, false}};
        SourceAccountRecord r(account, 1000, {SourceProfile{QStringLiteral("user1"), QStringLiteral("acc1"), QStringLiteral("ann"), true, false}},
                              {s});
        // The token is written before the account, so whatever reacts to the new record can
        // already find its token.
        runTask(world.container().read(sourceSecretsProvider)->writeAccountToken(account, token));
        runTask(world.container().notifier(sourceRecordsProvider)->putAccount(r));
        return r;
    }
};

TEST(JellyfinSourcesCoreTest, SignedInBrowsedAndDownloadedThroughTheFactories) {
    if (auto missing = test::MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    JellyfinWorld w;
    const QString clip = test::MediaFixtures::tracksClip();
    // The constructor's loop has already made an m7 in lm. This one adds the media source that the
    // download needs and is not placed in lm, so the listing below still counts 450.
    w.server.addItem(QString(), J{{"Id", "m7"}, {"Type", "Movie"}, {"Name", "Film 7"},
                                  {"MediaSources", J::array({J{{"Id", "v7"}, {"Container", "mkv,webm"},
                                                               {"Bitrate", 800000}, {"RunTimeTicks", 100000000}}})}});
    // The stream has to be set before signIn, whose mirror step copies it to the LAN fake. Set
    // later, the download would depend on which address is chosen.
    w.server.streams[QStringLiteral("m7")] = clip;
    const SourceId id = w.signIn();
    const auto records = runTask(w.world.container().future(sourceRecordsProvider)).records;
    ASSERT_EQ(records.size(), 1u);
    const QString token = w.world.secureStorage()->values().at(records.front().account().storageNamespace +
                                                               QStringLiteral("/account_token"));
    ASSERT_EQ(records.front().servers().front().connections.size(), 2u);

    const auto source = w.world.container().read(mediaSourceProvider(id));
    ASSERT_TRUE(source);
    EXPECT_TRUE(std::dynamic_pointer_cast<JellyfinMediaSource>(source));
    BrowseQuery query;
    query.pageSize = 200;
    const LibraryRef films{id, QStringLiteral("lm")};
    std::vector<QString> cursors;
    std::optional<Cursor> cursor;
    size_t seen = 0;
    // The first call passes no cursor, and each later one passes the cursor of the page before. A
    // page without a next cursor ends the loop and is recorded as "end", so the list also proves
    // the number of pages: 200, 400, end for 200 + 200 + 50 films.
    do {
        const auto page = runTask(source->browse(films, query, cursor));
        seen += page.items.size();
        cursor = page.nextCursor;
        cursors.push_back(cursor ? cursor->value : QStringLiteral("end"));
    } while (cursor);
    EXPECT_EQ(cursors, (std::vector<QString>{QStringLiteral("200"), QStringLiteral("400"), QStringLiteral("end")}));
    EXPECT_EQ(seen, 450u);

    auto* downloads = source->as<Downloadable>();
    ASSERT_TRUE(downloads);
    const ItemRef ref{id, ItemKind::movie, QStringLiteral("m7")};
    EXPECT_EQ(runTask(downloads->downloadOptions(ref)).size(), 1u);
    const DownloadPlan plan = runTask(downloads->resolve(ref, std::nullopt));
    const DirectFile* file = plan.directFile();
    ASSERT_TRUE(file);
    // Removing path and query leaves scheme, host and port. Either address may be the one in use,
    // so both origins are accepted.
    const QString origin = QUrl(file->url).adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toString();
    EXPECT_TRUE(origin == w.server.origin() || origin == w.lan.origin()) << origin.toStdString();
    EXPECT_TRUE(file->url.endsWith(QStringLiteral("/Videos/m7/stream?static=true&mediaSourceId=v7")));
    // The container lists two names, "mkv,webm", and the first becomes the extension.
    EXPECT_EQ(file->extension, QStringLiteral("mkv"));
    // The size is worked out from bitrate and running time. A tick is 100 ns, so 100,000,000 ticks
    // are 10 s, and 800,000 bits/s * 10 s / 8 gives 1,000,000 bytes. It is an estimate and need
    // not equal the clip's real length.
    EXPECT_EQ(file->expectedSize, 1'000'000);

    HttpClientRequest request;
    request.url = QUrl(file->url);
    // The URL checked above ends without a token, so the plan's headers must go along for the
    // server to accept the request. A plain client is used here to show that the plan alone is
    // enough to fetch the file.
    for (auto it = file->headers.begin(); it != file->headers.end(); ++it) request.headers.add(it.key().toUtf8(), it.value().toUtf8());
    HttpClient http;
    const HttpClientResponse fetched = runTask(http.send(request));
    QFile original(clip);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_TRUE(fetched.body == original.readAll());

    // Every request carried the installation's id from secure storage.
    const QString deviceId = w.world.secureStorage()->values().at(QStringLiteral("jellyfin/device_id"));
    // The download may have gone to either fake, so both logs are joined. Exactly one entry also
    // shows that resolving the plan did not itself open the stream.
    auto streamed = w.server.http().requests("/Videos/m7/stream");
    streamed += w.lan.http().requests("/Videos/m7/stream");
    ASSERT_EQ(streamed.size(), 1);
    // The whole map is compared, so a missing, extra or changed field fails the test.
    EXPECT_EQ(test::FakeJellyfinServer::authorizationOf(streamed[0].headers),
              (std::map<QString, QString>{{QStringLiteral("Client"), QStringLiteral("Tavro Player")},
                                          {QStringLiteral("Device"), QStringLiteral("Tavro Player on Linux")},
                                          {QStringLiteral("DeviceId"), deviceId},
                                          {QStringLiteral("Version"), clientAppVersion()},
                                          {QStringLiteral("Token"), token}}));
}

TEST(JellyfinSourcesCoreTest, RefusedTokenFlagsTheAccountAndANewOneIsPickedUp) {
    JellyfinWorld w;
    // The id is built from the same account, profile and server ids that record() stores. A
    // mismatch would leave the provider without a source.
    const SourceId id = SourceId::of(QStringLiteral("acc1"), QStringLiteral("user1"), QStringLiteral("srv1"));
    // "old" is not among the server's accepted tokens, so the first request is refused.
    const SourceAccountRecord record = w.record(QStringLiteral("old"));
    const auto source = w.world.container().read(mediaSourceProvider(id));
    ASSERT_TRUE(source);
    try {
        runTask(source->libraries());
        // Reached only if the refused token was accepted after all.
        ADD_FAILURE();
    } catch (const SourceException& e) {
        EXPECT_EQ(e.kind(), SourceErrorKind::unauthorized);
    }
    // The flag is stored separately from the exception, so it may appear a little later. The
    // snapshot is checked for a value and a record first, because front() on an empty list is
    // undefined.
    ASSERT_TRUE(test::spinUntil([&] {
        const auto snapshot = w.world.container().read(sourceRecordsProvider);
        return snapshot.hasValue() && !snapshot.value().records.empty() &&
               snapshot.value().records.front().account().needsReauth;
    }));
    // A fresh token in secure storage is read by the next request.
    w.server.tokens.insert(QStringLiteral("new"));
    runTask(w.world.container().read(sourceSecretsProvider)->writeAccountToken(record.account(), QStringLiteral("new")));
    // The same source object is asked again, not a rebuilt one, so success means the token was
    // read anew. The single library is Films.
    EXPECT_EQ(runTask(source->libraries()).size(), 1u);
}

}  // namespace
}  // namespace tavro
