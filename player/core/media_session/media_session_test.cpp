// The media session: the state made from a remote-target snapshot, the
// now-playing metadata resolver, the bridge over a recording session, and
// the MPRIS session read and driven over a session bus of the test's own;
// the playing-source claims and the count of active local players.
#include "player/core/media_session/local_playback.h"
#include "player/core/media_session/media_session_bridge.h"
#include "player/core/media_session/mpris_media_session.h"
#include "player/core/playback/playing_source.h"
#include "player/foundation/state/provider_container.h"

#include "tests/fakes/fake_remote_target.h"
#include "tests/support/log_capture.h"
#include "tests/support/missing_tool.h"
#include "tests/support/private_bus.h"
#include "tests/support/run_task.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>

#include <gtest/gtest.h>

#include <cstring>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// The baseline for the tests below. It has no episode id, so the item id falls back to "m1", and
// it is 5 s into 60 s. A volume of 0.5 is exact in both float and double, which lets the tests
// compare it with EXPECT_EQ.
BridgePlaybackSnapshot snapshotOf(BridgePlaybackState state) {
    BridgePlaybackSnapshot s;
    s.state = state;
    s.mediaItemId = QStringLiteral("m1");
    s.title = QStringLiteral("Sintel");
    s.positionMs = 5000;
    s.durationMs = 60000;
    s.volume = 0.5f;
    s.capabilities.nextPrevious = true;
    return s;
}

TEST(LocalPlayback, ClaimsAndTheActiveCount) {
    ProviderContainer container;
    // A second screen's claim replaces the first; the first one's release
    // then leaves it in place.
    auto playing = container.notifier(playingSourceProvider);
    // Only the addresses of these two matter: they are the owner tokens that claim() and release()
    // compare. They must be distinct objects, and their values are not read.
    int first = 0;
    int second = 0;
    playing->claim(&first, SourceId{QStringLiteral("a:owner:s1")});
    playing->claim(&second, SourceId{QStringLiteral("b:owner:s1")});
    playing->release(&first);
    EXPECT_EQ(container.read(playingSourceProvider), SourceId{QStringLiteral("b:owner:s1")});
    playing->release(&second);
    EXPECT_EQ(container.read(playingSourceProvider), std::nullopt);

    auto active = container.notifier(localPlaybackActiveProvider);
    // The count goes 1, 2, 1 and is still active, then 0 and inactive. The extra release must
    // leave it at 0: at -1, the next acquire would only bring it back to 0 and playback would go
    // unnoticed.
    active->acquire();
    active->acquire();
    active->release();
    EXPECT_TRUE(container.read(localPlaybackActiveProvider));
    active->release();
    EXPECT_FALSE(container.read(localPlaybackActiveProvider));
    active->release();
    EXPECT_FALSE(container.read(localPlaybackActiveProvider));
    EXPECT_EQ(active->count(), 0);
}

TEST(MediaSessionState, FromSnapshots) {
    // Without a snapshot the result is the idle state, not an error.
    EXPECT_EQ(mediaSessionStateFrom(std::nullopt, std::nullopt, std::nullopt), MediaSessionState::idle());

    // Seven playback states fold into three. Buffering counts as playing, so a short stall does
    // not flip the desktop's button, and loading counts as paused. The last three are stopped and
    // cannot be seeked, even though the snapshot still has a position and a duration.
    struct Case {
        BridgePlaybackState state;
        MediaSessionStatus status;
        bool seekable;
    } cases[] = {{BridgePlaybackState::playing, MediaSessionStatus::playing, true},
                 {BridgePlaybackState::buffering, MediaSessionStatus::playing, true},
                 {BridgePlaybackState::paused, MediaSessionStatus::paused, true},
                 {BridgePlaybackState::loading, MediaSessionStatus::paused, true},
                 {BridgePlaybackState::idle, MediaSessionStatus::stopped, false},
                 {BridgePlaybackState::ended, MediaSessionStatus::stopped, false},
                 {BridgePlaybackState::error, MediaSessionStatus::stopped, false}};
    for (const auto& c : cases) {
        const auto state = mediaSessionStateFrom(snapshotOf(c.state), std::nullopt, std::nullopt);
        // The streamed name tells which row of the table failed.
        EXPECT_EQ(state.status, c.status) << toString(c.state).toStdString();
        EXPECT_EQ(state.seekable, c.seekable) << toString(c.state).toStdString();
    }

    // With both ids set, the episode id "e7" wins over the media item id "m1". The metadata's
    // title also replaces the snapshot's "Sintel"; with no metadata the snapshot's own title would
    // stand.
    auto snapshot = snapshotOf(BridgePlaybackState::playing);
    snapshot.episodeId = QStringLiteral("e7");
    const auto state = mediaSessionStateFrom(snapshot, QStringLiteral("/tmp/p.jpg"),
                                             NowPlayingMetadata{QStringLiteral("Pilot"), QStringLiteral("Show · S1E2")});
    EXPECT_EQ(state.itemId, QStringLiteral("e7"));
    EXPECT_EQ(state.title, QStringLiteral("Pilot"));
    EXPECT_EQ(state.subtitle, QStringLiteral("Show · S1E2"));
    EXPECT_EQ(state.artworkPath, QStringLiteral("/tmp/p.jpg"));
    EXPECT_EQ(state.volume, 0.5);
    EXPECT_TRUE(state.canNext && state.canPrevious);
    EXPECT_EQ(toString(state), QStringLiteral("MediaSessionState(playing, e7, \"Pilot\", 5000/60000)"));

    // Muting publishes 0.0 although the snapshot's volume is still 0.5. Once unmuted, a target
    // that reports no volume counts as full volume, 1.0.
    snapshot.muted = true;
    EXPECT_EQ(mediaSessionStateFrom(snapshot, std::nullopt, std::nullopt).volume, 0.0);
    snapshot.muted = false;
    snapshot.volume.reset();
    EXPECT_EQ(mediaSessionStateFrom(snapshot, std::nullopt, std::nullopt).volume, 1.0);
}

TEST(NowPlayingMetadataResolver, MoviesEpisodesAndCaching) {
    int calls = 0;
    QStringList documents;
    // Canned answers by item id. "e2" lacks the season number and the artwork, and "bad" has an
    // array where the movie object belongs, to show that a malformed answer ends as none and not
    // as an exception.
    std::map<QString, Json> answers = {
        {QStringLiteral("m1"), Json::parse(R"({"movie":{"year":2010,"artwork":{"posterUrl":"http://p/m1.jpg"}}})")},
        {QStringLiteral("e1"), Json::parse(R"({"episode":{"title":"Pilot","seasonNumber":1,"episodeNumber":2,
                                             "show":{"title":"Show","artwork":{"posterUrl":"http://p/s.jpg"}}}})")},
        {QStringLiteral("e2"), Json::parse(R"({"episode":{"title":"Special","episodeNumber":3,"show":{"title":"Show"}}})")},
        {QStringLiteral("bad"), Json::parse(R"({"movie":[1]})")}};
    const SourceId own{QStringLiteral("a:p:s")};
    const SourceId other{QStringLiteral("files:x")};
    bool failNext = false;
    NowPlayingMetadataResolver resolver([&](SourceId source, QString document, Json variables) -> QCoro::Task<std::optional<Json>> {
        // Counted before anything can throw, so refused and failed requests show in the count as
        // well.
        ++calls;
        // Keeps the second space-separated word of the GraphQL document, which carries the
        // operation name. That is enough to tell the movie query from the episode query.
        documents << document.section(u' ', 1, 1);
        if (source == other) throw NowPlayingFetchUnavailable();
        if (failNext) throw std::runtime_error("server exploded");
        co_return answers.at(QString::fromStdString(variables["id"].get<std::string>()));
    });

    // With neither id there is nothing to look up, so no fetch is made. The list of documents
    // below confirms it: five lookups, four requests.
    EXPECT_EQ(runTask(resolver.resolve(std::nullopt, std::nullopt, own)), std::nullopt);
    EXPECT_EQ(runTask(resolver.resolve(std::nullopt, QStringLiteral("m1"), own)),
              (NowPlayingMetadata{std::nullopt, QStringLiteral("2010"), QStringLiteral("http://p/m1.jpg")}));
    // The episode id decides the query and "m9" is not asked for; a movie request for it would
    // show up in the list of documents.
    EXPECT_EQ(runTask(resolver.resolve(QStringLiteral("e1"), QStringLiteral("m9"), own)),
              (NowPlayingMetadata{QStringLiteral("Pilot"), QStringLiteral("Show · S1E2"), QStringLiteral("http://p/s.jpg")}));
    // Without a season number the show's title stands alone.
    EXPECT_EQ(runTask(resolver.resolve(QStringLiteral("e2"), QStringLiteral("m9"), own)),
              (NowPlayingMetadata{QStringLiteral("Special"), QStringLiteral("Show"), std::nullopt}));
    EXPECT_EQ(runTask(resolver.resolve(std::nullopt, QStringLiteral("bad"), own)), std::nullopt);
    EXPECT_EQ(documents, (QStringList{"NowPlayingMovie($id:", "NowPlayingEpisode($id:", "NowPlayingEpisode($id:",
                                      "NowPlayingMovie($id:"}));

    // Answers are kept; an unavailable source is asked again without a log
    // line; a failure is logged and its none kept.
    const int before = calls;
    // "m1" was answered above for the same source, so the count must stay where it is.
    runTask(resolver.resolve(std::nullopt, QStringLiteral("m1"), own));
    EXPECT_EQ(calls, before);
    test::LogCapture log;
    // The same item id under another source must not get the answer kept for the first one. Both
    // lookups reach the fetch, which takes the count from 4 to 6.
    EXPECT_EQ(runTask(resolver.resolve(std::nullopt, QStringLiteral("m1"), other)), std::nullopt);
    runTask(resolver.resolve(std::nullopt, QStringLiteral("m1"), other));
    EXPECT_EQ(calls, before + 2);
    EXPECT_TRUE(log.lines().isEmpty());
    failNext = true;
    // The first lookup of "e9" throws inside the fetch and is logged. The second is served from
    // the kept none, so the count rises by one only, from 6 to 7.
    EXPECT_EQ(runTask(resolver.resolve(QStringLiteral("e9"), std::nullopt, own)), std::nullopt);
    runTask(resolver.resolve(QStringLiteral("e9"), std::nullopt, own));
    EXPECT_EQ(calls, before + 3);
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[MediaSession] metadata lookup failed: server exploded")));
}

// Keeps each state in the order it arrives, repeats included, so a test can count publications as
// well as read them. Disposal only sets a flag, which leaves the list readable afterwards.
class RecordingSession final : public SystemMediaSession {
public:
    QList<MediaSessionState> updates;
    bool disposed = false;
    void update(const MediaSessionState& state) override { updates << state; }
    void dispose() override { disposed = true; }
};

// A bridge with its surroundings replaced by fakes. The callbacks hold this object's address, so a
// rig must stay where it was built. The bridge is the last member and is therefore destroyed
// first, while everything its callbacks read still exists.
struct BridgeRig {
    std::shared_ptr<test::RecordingTargetController> controller = std::make_shared<test::RecordingTargetController>();
    test::FakeRemoteTarget target;
    // Borrowed: the bridge owns the session. It is null until the bridge has called the default
    // factory, and stays null when a test passes a factory of its own.
    RecordingSession* session = nullptr;
    bool locked = false;
    QStringList raised;
    std::unique_ptr<MediaSessionBridge> bridge;

    explicit BridgeRig(std::function<std::unique_ptr<SystemMediaSession>()> create = {}) {
        target.snapshot = snapshotOf(BridgePlaybackState::playing);
        MediaSessionBridge::Deps deps;
        deps.controller = controller;
        // An empty std::function tests false, so a rig made without an argument gets the recording
        // session.
        deps.createSession = create ? create : [this]() -> std::unique_ptr<SystemMediaSession> {
            auto made = std::make_unique<RecordingSession>();
            session = made.get();
            return made;
        };
        // Gives one answer to whatever is asked, so each looked-up item has the year 2010 and the
        // poster m1.jpg.
        deps.resolver = std::make_shared<NowPlayingMetadataResolver>(
            [](SourceId, QString, Json) -> QCoro::Task<std::optional<Json>> {
                co_return Json::parse(R"({"movie":{"year":2010,"artwork":{"posterUrl":"http://p/m1.jpg"}}})");
            });
        deps.loadArtwork = [](QString url) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("/cache/") + url.section(u'/', -1);
        };
        deps.isProtected = [this] { return locked; };
        deps.playingSourceId = [] { return SourceId{QStringLiteral("a:p:s")}; };
        deps.raiseWindow = [this] { raised << QStringLiteral("raise"); };
        bridge = std::make_unique<MediaSessionBridge>(std::move(deps));
        // The target already has its snapshot here and the bridge has not been started, so the
        // first state published after start() has something to show.
        controller->attachPlayer(&target);
    }
};

TEST(MediaSessionBridge, PublishesEnrichedStatesAndHidesProtectedSources) {
    BridgeRig rig;
    rig.bridge->start();
    // Metadata and artwork are looked up in coroutines, so the state may arrive after start() has
    // returned. The session pointer is tested first because it is null until the factory has run.
    ASSERT_TRUE(test::spinUntil([&] { return rig.session && !rig.session->updates.isEmpty(); }));
    const MediaSessionState first = rig.session->updates.last();
    EXPECT_EQ(first.title, QStringLiteral("Sintel"));
    EXPECT_EQ(first.subtitle, QStringLiteral("2010"));
    EXPECT_EQ(first.artworkPath, QStringLiteral("/cache/m1.jpg"));

    // Setting the flag does not tell the bridge anything; the notification after it makes the
    // bridge ask isProtected again.
    rig.locked = true;
    rig.controller->notifyChanged();
    // A size of exactly 2 also proves that start() published a single state, already enriched, and
    // not a bare one followed by a fuller one.
    ASSERT_TRUE(test::spinUntil([&] { return rig.session->updates.size() == 2; }));
    const MediaSessionState hidden = rig.session->updates.last();
    // Whatever names the content is replaced or dropped. The item id and the position stay, so the
    // transport controls keep working on the same track.
    EXPECT_EQ(hidden.title, QStringLiteral("Tavro"));
    EXPECT_EQ(hidden.subtitle, std::nullopt);
    EXPECT_EQ(hidden.artworkPath, std::nullopt);
    EXPECT_EQ(hidden.itemId, first.itemId);
    EXPECT_EQ(hidden.position, first.position);

    // A stopped state goes out as it is.
    rig.target.snapshot.state = BridgePlaybackState::ended;
    rig.controller->notifyChanged();
    ASSERT_TRUE(test::spinUntil([&] { return rig.session->updates.size() == 3; }));
    // The source is still locked at this point, yet the real title is back: hiding applies to
    // playing and paused states, not to stopped ones.
    EXPECT_EQ(rig.session->updates.last().title, QStringLiteral("Sintel"));

    // Commands and raise requests go back.
    Q_EMIT rig.session->command(TransportIntent{TransportAction::pause});
    Q_EMIT rig.session->raiseRequested();
    // The whole list is compared, so this also shows that the raise request did not turn into an
    // intent for the controller.
    EXPECT_EQ(rig.controller->intents, QList<RemoteIntent>{TransportIntent{TransportAction::pause}});
    EXPECT_EQ(rig.raised, QStringList{"raise"});

    rig.bridge->dispose();
    // Read through the borrowed pointer, which works because dispose() closes the session but
    // leaves the object in place until the bridge goes.
    EXPECT_TRUE(rig.session->disposed);
    rig.controller->notifyChanged();
    // The condition never holds, so this simply waits 50 ms to give a stray update time to arrive
    // before the count is checked.
    test::spinUntil([] { return false; }, 50ms);
    EXPECT_EQ(rig.session->updates.size(), 3);
}

// A factory that throws must not stop start-up: the bridge logs the reason and carries on with a
// session that does nothing. The log capture has to exist before start(), since the line is
// written there.
TEST(MediaSessionBridge, IdlesWithTheNoopSessionOrAFailedOne) {
    test::LogCapture log;
    BridgeRig failing([]() -> std::unique_ptr<SystemMediaSession> { throw std::runtime_error("no bus"); });
    failing.bridge->start();
    EXPECT_TRUE(failing.bridge->session()->isNoop());
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[MediaSession] unavailable, continuing without it: no bus")));
    failing.controller->notifyChanged();
    EXPECT_TRUE(failing.controller->intents.isEmpty());
}

// --- MPRIS on a private bus ------------------------------------------------

TEST(MprisMediaSession, TrackIdsAreHexEncoded) {
    // The bytes of "a/b c" are 61 2f 62 20 63, so the slash and the space, which would split or
    // break an object path, end up as plain hex digits.
    EXPECT_EQ(mprisTrackId(QStringLiteral("a/b c")), QStringLiteral("/org/tavro_player/track/t612f622063"));
    EXPECT_EQ(mprisTrackId(std::nullopt), QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
}

// Runs the MprisOnBus suite below on a bus of its own and expects 0 back. The name passed here
// must match that suite's name. Where a tool for the bus is missing, the test is skipped and does
// not fail.
TEST(MprisMediaSession, OnAPrivateBus) {
    if (auto missing = test::missingPrivateBus()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(test::runOnPrivateBus(QStringLiteral("MprisOnBus")), 0);
}

// Reads one property the way a desktop client does. Get wraps its value in a D-Bus variant, which
// is unwrapped here; a reply with no arguments gives an invalid QVariant.
QVariant property(QDBusConnection& client, const char* interface, const char* name) {
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.mpris.MediaPlayer2.tavro_player"),
                                               QStringLiteral("/org/mpris/MediaPlayer2"),
                                               QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QString::fromLatin1(interface) << QString::fromLatin1(name);
    // Asynchronous: the session answers from this same process.
    QDBusPendingCall pending = client.asyncCall(call);
    test::spinUntil([&] { return pending.isFinished(); });
    const QDBusMessage reply = pending.reply();
    if (reply.arguments().isEmpty()) return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

// Raise belongs to the root interface and the other methods used here to the player interface. The
// reply is awaited but not examined, so a call that failed shows up as a missing intent in the
// caller's checks.
void call(QDBusConnection& client, const char* method) {
    auto message = QDBusMessage::createMethodCall(QStringLiteral("org.mpris.MediaPlayer2.tavro_player"),
                                                  QStringLiteral("/org/mpris/MediaPlayer2"),
                                                  QString::fromLatin1(std::strcmp(method, "Raise") == 0
                                                                          ? "org.mpris.MediaPlayer2"
                                                                          : "org.mpris.MediaPlayer2.Player"),
                                                  QString::fromLatin1(method));
    QDBusPendingCall pending = client.asyncCall(message);
    test::spinUntil([&] { return pending.isFinished(); });
}

TEST(MprisOnBus, ReadsMatchTheStateAndCommandsReachTheController) {
    // Outside the private bus this would claim the player's name on the user's real session bus.
    if (!test::onPrivateBus()) GTEST_SKIP() << "runs on a private bus only";
    // A second connection to the bus plays the desktop's media controls.
    auto client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("controls"));
    ASSERT_TRUE(client.isConnected());

    BridgeRig rig([]() -> std::unique_ptr<SystemMediaSession> { return MprisMediaSession::create(); });
    rig.bridge->start();
    // Has to come before the cast: after a failed registration the bridge would hold a session of
    // another type.
    ASSERT_FALSE(rig.bridge->session()->isNoop());
    auto* mpris = static_cast<MprisMediaSession*>(rig.bridge->session());
    ASSERT_TRUE(test::spinUntil([&] { return mpris->state().itemId.has_value(); }));
    // Built by the same function from the rig's canned answers, so the checks below compare what
    // came over the bus with what should have been published.
    const MediaSessionState expected =
        mediaSessionStateFrom(rig.controller->snapshot(), QStringLiteral("/cache/m1.jpg"),
                              NowPlayingMetadata{std::nullopt, QStringLiteral("2010"), QStringLiteral("http://p/m1.jpg")});

    EXPECT_EQ(property(client, "org.mpris.MediaPlayer2", "Identity").toString(), QStringLiteral("Tavro Player"));
    EXPECT_EQ(property(client, "org.mpris.MediaPlayer2", "CanRaise").toBool(), true);
    EXPECT_EQ(property(client, "org.mpris.MediaPlayer2.Player", "PlaybackStatus").toString(), QStringLiteral("Playing"));
    // Milliseconds become microseconds on the bus: 5000 turns into 5000000, and the length of
    // 60000 below into 60000000.
    EXPECT_EQ(property(client, "org.mpris.MediaPlayer2.Player", "Position").toLongLong(), expected.position.count() * 1000);
    EXPECT_EQ(property(client, "org.mpris.MediaPlayer2.Player", "Volume").toDouble(), expected.volume);
    EXPECT_EQ(property(client, "org.mpris.MediaPlayer2.Player", "CanGoNext").toBool(), expected.canNext);
    EXPECT_EQ(property(client, "org.mpris.MediaPlayer2.Player", "CanSeek").toBool(), expected.seekable);
    const QVariant metadataValue = property(client, "org.mpris.MediaPlayer2.Player", "Metadata");
    QVariantMap metadata;
    // Qt hands a nested map over as a raw QDBusArgument, which has to be streamed into a
    // QVariantMap before its keys can be read.
    metadataValue.value<QDBusArgument>() >> metadata;
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:title")).toString(), expected.title);
    EXPECT_EQ(metadata.value(QStringLiteral("mpris:length")).toLongLong(), expected.duration.count() * 1000);
    EXPECT_EQ(metadata.value(QStringLiteral("mpris:artUrl")).toString(), QStringLiteral("file:///cache/m1.jpg"));
    EXPECT_EQ(metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(), mprisTrackId(QStringLiteral("m1")));

    call(client, "Play");
    call(client, "Next");
    call(client, "Raise");
    EXPECT_EQ(rig.controller->intents, (QList<RemoteIntent>{TransportIntent{TransportAction::play},
                                                            EpisodeStepIntent{EpisodeStep::next}}));
    EXPECT_EQ(rig.raised, QStringList{"raise"});

    // A protected source shows the product name only.
    rig.locked = true;
    rig.controller->notifyChanged();
    // The hidden state also arrives through the event loop. Reading the metadata without this wait
    // could still return the old title.
    ASSERT_TRUE(test::spinUntil([&] { return mpris->state().title == QLatin1String("Tavro"); }));
    QVariantMap locked;
    property(client, "org.mpris.MediaPlayer2.Player", "Metadata").value<QDBusArgument>() >> locked;
    EXPECT_EQ(locked.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Tavro"));
    // The keys must be absent, not empty, so that a client has no artwork or artist entry to show.
    EXPECT_FALSE(locked.contains(QStringLiteral("mpris:artUrl")));
    EXPECT_FALSE(locked.contains(QStringLiteral("xesam:artist")));

    // The name goes with the session.
    rig.bridge->dispose();
    // Checked while the rig is still alive, which shows that dispose() itself gives the name up,
    // without waiting for the destructor.
    EXPECT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QStringLiteral("org.mpris.MediaPlayer2.tavro_player")));
}

}  // namespace
}  // namespace tavro
