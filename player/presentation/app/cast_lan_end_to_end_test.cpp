// Casting to receivers on the local network through the application's own
// wiring (castServices: the cast session manager, the LAN backend, the stored
// cast): an own-server film on the cast receiver of tests/fakes/cast_receiver
// (an HLS copy, restarted for a far seek, a transcode once the copy is
// refused), and the receivers the picker lists in a network namespace with a
// private avahi-daemon (tests/support/avahi_netns.sh), or with none.
//
// While a cast plays, its positions reach the server of the item: the own
// server, and the Jellyfin, Plex and Stash fakes, each checked for what it
// recorded (the receiver only reports where it plays, so a scripted LAN
// backend stands in for it there).
//
// A folder film on a DLNA renderer (gmediarender) through the files cast
// bridge, with Stop forgetting the stored cast, is the cast journey's
// (tests/journeys/journeys_cast_test.cpp).
#include "player/presentation/app/cast_providers.h"

#include "packages/beamlane/src/protocols/chromecast/chromecast_session.h"
#include "packages/beamlane/tests/cast_clips.h"
#include "player/core/cast/lan_cast_backend.h"
#include "player/core/p2p/media_proxy.h"
#include "player/core/player/device_profile/video_output.h"
#include "player/core/sources/jellyfin/jellyfin_test_support.h"
#include "player/core/sources/plex/plex_test_support.h"
#include "player/core/sources/stash/stash_test_support.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/source_selection.h"
#include "player/core/sources/tavro/tavro_server_source.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/boxes/box.h"
#include "player/foundation/state/clock_providers.h"
#include "player/l10n/localizations.h"
#include "player/presentation/widgets/cast/cast_actions.h"
#include "player/presentation/widgets/cast/cast_views.h"
#include "player/presentation/widgets/toast/toast_controller.h"
#include "player/presentation/widgets/toast/toaster.h"
#include "tests/fakes/cast_receiver/cast_receiver.h"
#include "tests/fakes/fake_cast.h"
#include "tests/fakes/fake_tavro_server.h"
#include "tests/fakes/http_tavro_client.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/missing_tool.h"
#include "tests/support/namespace_run.h"
#include "tests/support/run_task.h"

#include <QProcess>
#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::spinUntil;

QCoro::Task<std::shared_ptr<Box>> openedBox(std::shared_ptr<Box> box) { co_return box; }

// The application's casting over an in-memory store, `first` in front (the
// first override of a provider is the one that counts).
std::vector<Override> casting(const std::shared_ptr<Box>& box, std::vector<Override> first = {}) {
    for (Override& o : castServices([box](QString) { return openedBox(box); })) first.push_back(std::move(o));
    return first;
}

// The LAN backend of the application, its Chromecast sessions serving the
// receiver from loopback (the receiver listens there too).
Override loopbackLanBackend() {
    return castBackendProvider.overrideWith([](Ref ref) -> std::shared_ptr<CastBackend> {
        auto backend = std::make_shared<LanCastBackend>(
            QList<beamlane::DeviceDiscoveryProvider*>{},
            [](const beamlane::CastDevice& device) -> std::shared_ptr<beamlane::CastSession> {
                beamlane::ChromecastSessionOptions options;
                options.proxyAddress = [](const std::optional<QString>&) {
                    return std::optional<QString>(QStringLiteral("127.0.0.1"));
                };
                return beamlane::CastService::makeSession<beamlane::ChromecastSession>(device, std::move(options));
            });
        std::weak_ptr<LanCastBackend> weak = backend;
        ref.onDispose([weak] {
            if (auto b = weak.lock()) b->dispose();
        });
        return backend;
    });
}

// An own server reached directly (no peer link, no local streaming proxy):
// "Arrival" (m1, file f-m1) of its library, its streaming sessions served
// from a minute-long HLS copy.
class OwnServerCast : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto m = test::CastReceiverProcess::missing()) TAVRO_SKIP_MISSING_TOOL() << m->toStdString();
        if (auto m = test::MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << m->toStdString();
        ASSERT_TRUE(server.start());
        server.serveSessionsFrom(test::MediaFixtures::makeHls(QStringLiteral("cast-lan-e2e-60"), beamlane::test::smallAv(60)));
        TavroCredentials credentials;
        credentials.serverUrl = server.origin();
        credentials.accessToken = QStringLiteral("access-1");
        auto client = std::make_shared<test::HttpTavroClient>(credentials);
        client->mediaToken = QStringLiteral("media-2");
        record.account.id = QStringLiteral("mhome1");
        record.account.kind = SourceKind::tavro;
        record.profile.id = QStringLiteral("owner");
        record.server.id = QStringLiteral("s1");
        source = std::make_shared<TavroServerSource>(client, [] { return std::shared_ptr<MediaProxy>(); }, record);
    }

    std::vector<Override> overrides() {
        return casting(box, {loopbackLanBackend(), mediaSourceProvider(record.id()).overrideWithValue(source),
                             mediaProxyProvider.overrideWithValue(std::shared_ptr<MediaProxy>())});
    }
    CastLaunchRequest arrival() const {
        CastLaunchRequest request;
        request.content = TavroCastContent{record.id(), QStringLiteral("f-m1"), QStringLiteral("m1"), QStringLiteral("movie"), {}};
        request.title = QStringLiteral("Arrival");
        request.duration = 60s;
        return request;
    }
    static CastDevice receiverDevice(const test::CastReceiverProcess& receiver) {
        CastDevice device{QStringLiteral("rx"), QStringLiteral("Receiver"), CastProtocolKind::chromecast};
        device.host = receiver.host();
        device.port = receiver.port();
        return device;
    }
    // The strategy and start position of each streaming session started.
    std::vector<std::pair<std::string, int>> started() const {
        std::vector<std::pair<std::string, int>> out;
        for (const auto& variables : server.started)
            out.emplace_back(variables.value("strategy", std::string()), variables.value("startPosition", -1));
        return out;
    }

    test::FakeTavroServer server{QStringLiteral("access-1")};
    Source record;
    std::shared_ptr<MediaSource> source;
    std::shared_ptr<Box> box = Box::inMemory(PersistentCastSessionStore::boxName);
};

std::chrono::microseconds positionOf(const std::optional<CastSession>& session) {
    return session && session->mediaInfo ? session->mediaInfo->position.value_or(0us) : 0us;
}

TEST_F(OwnServerCast, PlaysAnHlsCopyRestartsItForAFarSeekAndEndsItsSessionsOnStop) {
    test::CastReceiverProcess receiver(QStringLiteral("127.0.0.32"));
    ASSERT_TRUE(receiver.running()) << receiver.error().toStdString();
    ProviderContainer container(overrides());
    std::shared_ptr<CastSessionManager> manager = runTask(container.future(castSessionManagerProvider));
    ASSERT_TRUE(manager);
    auto session = container.listen(castSessionProvider, [](const auto&, const auto&) {});

    runTask(manager->startCast(receiverDevice(receiver), arrival()), 60s);
    EXPECT_EQ(started(), (std::vector<std::pair<std::string, int>>{{"HLS_COPY", -1}}));
    ASSERT_TRUE(spinUntil([&] { return session.read() && session.read()->playbackState == CastPlaybackState::playing; }, 20s))
        << receiver.lines().join(u'\n').toStdString();
    EXPECT_EQ(receiver.linesStartingWith(QStringLiteral("load ")).size(), 1);
    EXPECT_TRUE(server.sessionLog.contains(QStringLiteral("get sess-1/index.m3u8"))) << server.sessionLog.join(u' ').toStdString();
    const std::optional<PersistedCastSession> stored = runTask(container.future(castSessionStoreProvider))->load();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->routeKind, CastRouteKind::directServer);

    // 45 s is more than 30 s ahead: the server session starts again there
    // (whole seconds) and the first one ends.
    runTask(manager->seek(45s), 60s);
    EXPECT_EQ(started(), (std::vector<std::pair<std::string, int>>{{"HLS_COPY", -1}, {"HLS_COPY", 45}}));
    EXPECT_EQ(server.ended, std::vector<QString>{QStringLiteral("sess-1")});
    EXPECT_EQ(receiver.linesStartingWith(QStringLiteral("load ")).size(), 2);
    EXPECT_TRUE(server.sessionLog.contains(QStringLiteral("get sess-2/index.m3u8"))) << server.sessionLog.join(u' ').toStdString();
    EXPECT_TRUE(spinUntil([&] { return positionOf(session.read()) >= 45s; }, 20s)) << positionOf(session.read()).count();

    // Stop ends the receiver's playback, the server session and the stored cast.
    runTask(manager->stopCast(), 30s);
    EXPECT_EQ(session.read(), std::nullopt);
    EXPECT_EQ(server.ended, (std::vector<QString>{QStringLiteral("sess-1"), QStringLiteral("sess-2")}));
    EXPECT_FALSE(box->containsKey(PersistentCastSessionStore::key));
    EXPECT_TRUE(spinUntil([&] { return !receiver.linesStartingWith(QStringLiteral("recv urn:x-cast:com.google.cast.media STOP")).isEmpty(); }, 10s))
        << receiver.lines().join(u'\n').toStdString();
}

// The receiver cannot read the server's copy: with no LAN bridge to this
// device the next route is a transcode, and the refused copy's session ends.
TEST_F(OwnServerCast, ARefusedCopyFallsBackToATranscode) {
    QTemporaryDir unreadable;
    server.serveStrategyFrom(QStringLiteral("HLS_COPY"), unreadable.path());
    test::CastReceiverProcess receiver(QStringLiteral("127.0.0.33"));
    ASSERT_TRUE(receiver.running()) << receiver.error().toStdString();
    ProviderContainer container(overrides());
    std::shared_ptr<CastSessionManager> manager = runTask(container.future(castSessionManagerProvider));
    auto session = container.listen(castSessionProvider, [](const auto&, const auto&) {});

    runTask(manager->startCast(receiverDevice(receiver), arrival()), 60s);
    EXPECT_EQ(started(), (std::vector<std::pair<std::string, int>>{{"HLS_COPY", -1}, {"TRANSCODE", -1}}));
    EXPECT_EQ(server.ended, std::vector<QString>{QStringLiteral("sess-1")});
    EXPECT_FALSE(receiver.linesStartingWith(QStringLiteral("unreadable ")).isEmpty());
    EXPECT_TRUE(server.sessionLog.contains(QStringLiteral("get sess-2/index.m3u8"))) << server.sessionLog.join(u' ').toStdString();
    EXPECT_TRUE(spinUntil([&] { return session.read() && session.read()->playbackState == CastPlaybackState::playing; }, 20s));
    runTask(manager->stopCast(), 30s);
    EXPECT_EQ(server.ended, (std::vector<QString>{QStringLiteral("sess-1"), QStringLiteral("sess-2")}));
}

// ---- progress while casting, for each kind of server ----

using J = nlohmann::ordered_json;

// One film on each kind of server; `recorded` lists the progress reports its
// fake kept, in order, as "<report> <whole seconds>".
class CastProgress : public OwnServerCast {
protected:
    struct Kind {
        const char* name;
        std::vector<Override> overrides;
        CastLaunchRequest request;
        std::function<QStringList()> recorded;
    };

    Kind own() {
        return {"own server", {mediaSourceProvider(record.id()).overrideWithValue(source)}, arrival(), [this] {
                    QStringList out;
                    for (const auto& r : server.requests)
                        if (r.operation == u"UpdateMovieProgress")
                            out << QStringLiteral("position %1").arg(r.variables.value("positionSeconds", -1));
                    return out;
                }};
    }
    Kind jellyfinFilm() {
        jellyfin.server.items[QStringLiteral("j1")] =
            J{{"Id", "j1"}, {"Type", "Movie"}, {"Name", "Arrival"}, {"RunTimeTicks", 1'000'000'000},
              {"MediaSources", J::array({J{{"Id", "v1"}, {"Container", "mp4"},
                                          {"MediaStreams", J::array({J{{"Type", "Video"}, {"Codec", "h264"}, {"Index", 0}},
                                                                     J{{"Type", "Audio"}, {"Codec", "aac"}, {"Index", 1}}})}}})}};
        return {"Jellyfin", {mediaSourceProvider(jellyfin.source->id()).overrideWithValue(std::shared_ptr<MediaSource>(jellyfin.source))},
                sourceFilm(jellyfin.source->id(), QStringLiteral("j1"), QStringLiteral("v1")), [this] {
                    QStringList out;
                    for (const auto& r : jellyfin.server.http().requests())
                        if (r.path.startsWith("/Sessions/Playing"))
                            out << QString::fromUtf8(r.path) + QStringLiteral(" %1").arg(r.json().value("PositionTicks", qint64(-1)) / 10'000'000);
                    return out;
                }};
    }
    Kind plexFilm() {
        plex.server.metadata[QStringLiteral("p1")] =
            J{{"ratingKey", "p1"}, {"key", "/library/metadata/p1"}, {"type", "movie"}, {"title", "Arrival"}, {"duration", 100'000},
              {"Media", J::array({J{{"id", 1}, {"container", "mp4"}, {"videoCodec", "h264"}, {"audioCodec", "aac"},
                                    {"Part", J::array({J{{"id", 11}, {"key", "/library/parts/11/file.mp4"}}})}}})}};
        plex.server.http().on("GET", "/video/:/transcode/universal/decision",
                              test::FakeResponse::json(J{{"MediaContainer", {{"generalDecisionCode", 1000}}}}));
        return {"Plex", {mediaSourceProvider(plex.source->id()).overrideWithValue(std::shared_ptr<MediaSource>(plex.source))},
                sourceFilm(plex.source->id(), QStringLiteral("p1"), QStringLiteral("11")), [this] {
                    QStringList out;
                    for (const auto& r : plex.server.http().requests("/:/timeline"))
                        out << r.queryItems().queryItemValue(QStringLiteral("state")) + u' ' +
                                   QString::number(r.queryItems().queryItemValue(QStringLiteral("time")).toInt() / 1000);
                    return out;
                }};
    }
    Kind stashScene() {
        stash.server.scenes.push_back(J{{"id", "5"}, {"title", "Arrival"},
                                        {"files", J::array({J{{"id", "f5"}, {"format", "mp4"}, {"video_codec", "h264"},
                                                              {"audio_codec", "aac"}, {"duration", 100}}})}});
        return {"Stash", {mediaSourceProvider(stash.source->id()).overrideWithValue(std::shared_ptr<MediaSource>(stash.source))},
                sourceFilm(stash.source->id(), QStringLiteral("5"), QStringLiteral("f5")), [this] {
                    QStringList out;
                    for (const auto& [operation, variables] : stash.server.operations())
                        if (operation == u"SaveActivity" || operation == u"AddPlay")
                            out << operation + QStringLiteral(" %1").arg(variables.value("resume_time", -1.0));
                    return out;
                }};
    }
    static CastLaunchRequest sourceFilm(const SourceId& id, const QString& item, const QString& version) {
        CastLaunchRequest request;
        request.content = SourceCastContent{ItemRef{id, ItemKind::movie, item}, version};
        request.title = QStringLiteral("Arrival");
        request.duration = 100s;
        return request;
    }

    // Casts the kind's film: the receiver plays from 3.4 s, then from 13.7 s
    // once the reports' spacing has passed, and the cast stops.
    QStringList castAndStop(Kind kind) {
        std::vector<Override> overrides = std::move(kind.overrides);
        overrides.push_back(castBackendProvider.overrideWithValue(std::shared_ptr<CastBackend>(lan)));
        overrides.push_back(clockProvider.overrideWithValue(static_cast<Clock*>(&clock)));
        overrides.push_back(gatedSourceIdsProvider.overrideWithValue(QSet<SourceId>()));
        // No device detection: the receiver's profile is its own.
        overrides.push_back(deviceProfileHolderProvider.overrideWithValue(&DeviceProfileHolder::instance()));
        overrides.push_back(mediaProxyProvider.overrideWithValue(std::shared_ptr<MediaProxy>()));
        ProviderContainer container(casting(box, std::move(overrides)));
        std::shared_ptr<CastSessionManager> manager = runTask(container.future(castSessionManagerProvider));
        CastDevice receiver{QStringLiteral("rx"), QStringLiteral("Receiver"), CastProtocolKind::chromecast};
        runTask(manager->startCast(receiver, kind.request), 30s);
        EXPECT_EQ(lan->loads.size(), 1u) << kind.name;
        Q_EMIT lan->stateChanged(CastPlaybackState::playing);
        Q_EMIT lan->positionChanged(3400ms);
        EXPECT_TRUE(spinUntil([&] { return kind.recorded().size() >= 1; }, 10s)) << kind.name;
        clock.advance(10s);
        Q_EMIT lan->positionChanged(13700ms);
        EXPECT_TRUE(spinUntil([&] { return kind.recorded().size() >= 2; }, 10s)) << kind.name;
        runTask(manager->stopCast(), 30s);
        spinUntil([] { return false; }, 300ms);  // so a report sent after the stop would show
        return kind.recorded();
    }

    test::JellyfinRig jellyfin;
    test::ServerRig plex;
    test::StashRig stash;
    FakeClock clock;
    std::shared_ptr<test::FakeCastBackend> lan = std::make_shared<test::FakeCastBackend>();
};

TEST_F(CastProgress, ReachesEachKindOfServer) {
    struct Row {
        Kind kind;
        QStringList reports;
    };
    const std::vector<Row> rows = {
        {own(), {"position 3", "position 13"}},
        {jellyfinFilm(), {"/Sessions/Playing 3", "/Sessions/Playing/Progress 13", "/Sessions/Playing/Stopped 13"}},
        {plexFilm(), {"playing 3", "playing 13", "stopped 13"}},
        {stashScene(), {"SaveActivity 3", "SaveActivity 13", "SaveActivity 13"}},
    };
    for (const Row& row : rows) {
        lan = std::make_shared<test::FakeCastBackend>();
        EXPECT_EQ(castAndStop(row.kind), row.reports) << row.kind.name;
    }
}

// ---- the picker's receivers, in a network namespace of the test's own ----

bool insideAvahiNamespace() { return qEnvironmentVariable("TAVRO_AVAHI_NETNS") == u"inside"; }

// The device picker's view of what the application's discovery finds, once
// it is in `state` (or after 10 s).
CastPickerView pickerViewOnce(const QString& state) {
    std::shared_ptr<Box> box = Box::inMemory(PersistentCastSessionStore::boxName);
    ProviderContainer container(casting(box, {castCapabilitiesProvider.overrideWithValue(CastCapabilities{true, true})}));
    auto watch = container.listen(castDiscoveryProvider, [](const auto&, const auto&) {});
    CastPickerView view;
    EXPECT_TRUE(spinUntil([&] {
        const AsyncValue<QList<CastDevice>> found = watch.read();
        CastPickerInputs in;
        if (found.hasValue()) in.devices = found.value();
        if (found.hasError() && !found.isLoading()) in.error = found.error();
        in.capabilities = CastCapabilities{true, true};
        view = castPickerViewFor(in, *currentAppLocalizations());
        return view.state == state;
    }, 10s)) << view.state.toStdString() << ' ' << view.errorText.toStdString();
    watch.close();
    return view;
}

TEST(CastLanPicker, InANetworkNamespace) {
    if (insideAvahiNamespace()) GTEST_SKIP() << "the inner run";
    if (auto m = test::missingNamespaceTools({"dbus-daemon", "avahi-daemon", "avahi-publish"})) TAVRO_SKIP_MISSING_TOOL() << m->toStdString();
    if (auto m = test::CastReceiverProcess::missing()) TAVRO_SKIP_MISSING_TOOL() << m->toStdString();
    EXPECT_EQ(test::runSelfInNamespace(QStringLiteral("avahi_netns.sh"), QStringLiteral("InsideCastLanPicker.ListsAChromecast")), 0);
    // The same namespace without its mDNS daemon, where a route is refused too.
    qputenv("TAVRO_AVAHI_NETNS_NO_DAEMON", "1");
    EXPECT_EQ(test::runSelfInNamespace(QStringLiteral("avahi_netns.sh"),
                                       QStringLiteral("InsideCastLanPicker.WithoutMdnsNamesTheDaemon:"
                                                      "InsideCastLanPicker.APrivateReceiverWithNoRouteIsUnreachable")),
              0);
    qunsetenv("TAVRO_AVAHI_NETNS_NO_DAEMON");
}

TEST(InsideCastLanPicker, ListsAChromecast) {
    if (!insideAvahiNamespace()) GTEST_SKIP() << "runs inside the namespace only";
    // The receiver has an address of its own, outside the private ranges
    // (discovery takes this device's private address for its own and leaves
    // out receivers there), announced as "kitchen.local".
    ASSERT_EQ(QProcess::execute(QStringLiteral("ip"), {"addr", "add", "192.0.2.10/32", "dev", "tavro1"}), 0);
    test::CastReceiverProcess receiver(QStringLiteral("192.0.2.10"));
    ASSERT_TRUE(receiver.running()) << receiver.error().toStdString();
    QProcess address, publish;
    address.start(QStringLiteral("avahi-publish"), {"-a", "-R", "kitchen.local", "192.0.2.10"});
    publish.start(QStringLiteral("avahi-publish"),
                  {QStringLiteral("-s"), QStringLiteral("-H"), QStringLiteral("kitchen.local"), QStringLiteral("Chromecast-e2e"),
                   QStringLiteral("_googlecast._tcp"), QString::number(receiver.port()), QStringLiteral("id=e2ekitchen"),
                   QStringLiteral("fn=Kitchen"), QStringLiteral("md=Chromecast Ultra")});
    ASSERT_TRUE(address.waitForStarted() && publish.waitForStarted());

    const CastPickerView view = pickerViewOnce(QStringLiteral("devices"));
    ASSERT_EQ(view.groups.size(), 1u);
    EXPECT_EQ(view.groups[0].key, QStringLiteral("cast-group-chromecast"));
    ASSERT_EQ(view.groups[0].rows.size(), 1u);
    EXPECT_EQ(view.groups[0].rows[0].title, QStringLiteral("Kitchen"));
    EXPECT_EQ(view.groups[0].rows[0].status, QStringLiteral("Chromecast Ultra"));
    EXPECT_EQ(view.groups[0].rows[0].deviceId, QStringLiteral("e2ekitchen"));
    for (QProcess* p : {&publish, &address}) {
        p->terminate();
        p->waitForFinished();
    }
}

// Without its mDNS daemon the picker says that finding receivers needs it,
// not that a permission is missing.
TEST(InsideCastLanPicker, WithoutMdnsNamesTheDaemon) {
    if (!insideAvahiNamespace()) GTEST_SKIP() << "runs inside the namespace only";
    pickerViewOnce(QStringLiteral("discovery-unavailable"));
}

// The system refuses the route to a private network (EHOSTUNREACH): with no
// local-network permission here, that receiver cannot be reached, and the
// toast says so without sending anyone to settings.
TEST(InsideCastLanPicker, APrivateReceiverWithNoRouteIsUnreachable) {
    if (!insideAvahiNamespace()) GTEST_SKIP() << "runs inside the namespace only";
    ASSERT_EQ(QProcess::execute(QStringLiteral("ip"), {"route", "add", "unreachable", "192.168.77.0/24"}), 0);
    std::shared_ptr<Box> box = Box::inMemory(PersistentCastSessionStore::boxName);
    ProviderContainer container(casting(box));
    CastDevice far{QStringLiteral("rx-far"), QStringLiteral("Far"), CastProtocolKind::chromecast};
    far.host = QStringLiteral("192.168.77.20");
    far.port = 8009;

    std::shared_ptr<CastSessionManager> manager = runTask(container.future(castSessionManagerProvider));
    ASSERT_TRUE(manager);
    try {
        runTask(manager->connectTo(far), 30s);
        ADD_FAILURE() << "connected through an unreachable route";
    } catch (const CastBackendException& e) {
        EXPECT_EQ(e.kind(), CastFailureKind::unreachable) << e.message().toStdString();
    }

    registerToastQmlTypes();
    ToastController toasts;
    QQuickItem picker;
    ToasterScope::mount(&picker, &toasts);
    runTask(connectToCastDevice(&container, QPointer<QObject>(&picker), far), 30s);
    ASSERT_TRUE(toasts.current());
    EXPECT_EQ(toasts.current()->message, castErrorMessage(*currentAppLocalizations(),
                                                          CastBackendException(QString(), CastFailureKind::unreachable),
                                                          false, castMediaPort(container)));
    EXPECT_FALSE(toasts.current()->message.contains(QStringLiteral("macOS")));
    EXPECT_EQ(toasts.current()->kind, ToastKind::error);
    EXPECT_EQ(toasts.actionLabel(), QString());
}

}  // namespace
}  // namespace tavro
