// What the cast controls show for each state, and what their buttons do.
#include "player/presentation/widgets/cast/cast_view_models.h"
#include "player/presentation/widgets/cast/cast_views.h"

#include "player/core/cast/cast_discovery.h"
#include "player/core/media_session/local_playback.h"
#include "player/core/sources/source_selection.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/state/clock_providers.h"
#include "player/l10n/localizations.h"
#include "player/presentation/widgets/toast/toast_controller.h"
#include "player/presentation/widgets/toast/toaster.h"
#include "tests/fakes/fake_cast.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using std::chrono::microseconds;
using std::chrono::seconds;

CastDevice device(QString id, QString name, CastProtocolKind protocol, QMap<QString, QString> metadata = {}) {
    CastDevice d{std::move(id), std::move(name), protocol};
    d.metadata = std::move(metadata);
    return d;
}
CastDevice kitchen() { return device(QStringLiteral("k1"), QStringLiteral("Kitchen"), CastProtocolKind::dlna); }
CastDevice den() { return device(QStringLiteral("peer-1"), QStringLiteral("Den"), CastProtocolKind::tavro); }

CastSession playingOn(const CastDevice& d, microseconds position, microseconds duration, bool syncing = false) {
    CastSession s;
    s.device = d;
    s.connectionState = CastConnectionState::connected;
    s.playbackState = CastPlaybackState::playing;
    s.mediaInfo = CastMediaInfo{QStringLiteral("Alpha Film"), std::nullopt, duration, position};
    s.isSyncing = syncing;
    return s;
}

QStringList keysOf(const std::vector<CastBarButton>& cells) {
    QStringList keys;
    for (const CastBarButton& b : cells) keys << (b.key.isEmpty() ? QStringLiteral("-") : b.key);
    return keys;
}
QStringList enabledOf(const std::vector<CastBarButton>& cells) {
    QStringList keys;
    for (const CastBarButton& b : cells)
        if (!b.key.isEmpty() && b.enabled) keys << b.key;
    return keys;
}

TEST(CastTimeText, PadsMinutesAndAddsHoursPastOne) {
    const std::vector<std::pair<int, const char*>> cases{{0, "00:00"}, {65, "01:05"}, {3599, "59:59"},
                                                         {3725, "01:02:05"}, {-4, "00:00"}};
    for (const auto& [at, text] : cases) EXPECT_EQ(castTimeText(seconds(at)), QLatin1String(text)) << at;
}

TEST(CastBarView, TransportRowHasFiveCellsForALanReceiverAndSevenForAPeer) {
    const auto l10n = currentAppLocalizations();
    CastSession lan = playingOn(kitchen(), seconds(30), seconds(60));
    CastBarView view = castBarViewFor(CastBarPlaying{lan}, *l10n);
    EXPECT_EQ(keysOf(view.transport), (QStringList{"-", "cast-bar-rewind", "cast-bar-play-pause", "cast-bar-forward", "-"}))
        << "no subtitles: an empty first cell, not a disabled button";
    EXPECT_EQ(view.status, "Casting to Kitchen");
    EXPECT_EQ(view.dot, "live");
    ASSERT_TRUE(view.close);
    EXPECT_EQ(view.close->key, "cast-bar-stop");
    EXPECT_EQ(view.close->action, "confirmStop");
    EXPECT_EQ(view.positionText, "00:30");
    EXPECT_EQ(view.durationText, "01:00");
    EXPECT_DOUBLE_EQ(view.fraction, 0.5);

    CastSession peer = playingOn(den(), seconds(30), seconds(60));
    peer.subtitles = {CastSubtitleTrack{QStringLiteral("3"), {}, QStringLiteral("English")}};
    view = castBarViewFor(CastBarPlaying{peer}, *l10n);
    EXPECT_EQ(keysOf(view.transport),
              (QStringList{"cast-bar-subtitles", "cast-bar-stop", "cast-bar-rewind", "cast-bar-play-pause",
                           "cast-bar-forward", "cast-bar-pull", "-"}));
    EXPECT_EQ(view.transport[0].icon, "subtitles-off") << "nothing selected";
    EXPECT_EQ(view.close->key, "cast-bar-dismiss");
    EXPECT_EQ(view.close->action, "detach");
    EXPECT_EQ(view.close->tooltip, "Hide, keep playing on Den");
}

TEST(CastBarView, WhileSyncingOnlyTheStopButtonsRespond) {
    const auto l10n = currentAppLocalizations();
    CastSession peer = playingOn(den(), seconds(30), seconds(60), true);
    peer.subtitles = {CastSubtitleTrack{QStringLiteral("3"), {}, QStringLiteral("English")}};
    const CastBarView view = castBarViewFor(CastBarPlaying{peer}, *l10n);
    EXPECT_EQ(view.status, "Reconnecting to Den\u2026");
    EXPECT_EQ(view.dot, "idle");
    EXPECT_FALSE(view.scrubberEnabled);
    EXPECT_EQ(enabledOf(view.transport), QStringList{"cast-bar-stop"});
    EXPECT_TRUE(view.close->enabled);
}

// The film ran out on the receiver: the bar says it is ready to play there
// again, keeps where it ended, and offers Play.
TEST(CastBarView, AFilmThatEndedOnTheReceiverIsReadyToPlayAgain) {
    const auto l10n = currentAppLocalizations();
    CastSession ended = playingOn(kitchen(), seconds(60), seconds(60));
    ended.playbackState = CastPlaybackState::idle;
    const CastBarView view = castBarViewFor(CastBarPlaying{ended}, *l10n);
    EXPECT_EQ(view.status, "Ready to play on Kitchen");
    EXPECT_EQ(view.dot, "idle");
    EXPECT_EQ(view.positionText, "01:00");
    const auto playPause = std::find_if(view.transport.begin(), view.transport.end(),
                                        [](const CastBarButton& b) { return b.key == "cast-bar-play-pause"; });
    ASSERT_NE(playPause, view.transport.end());
    EXPECT_EQ(playPause->icon, "play");
    EXPECT_TRUE(playPause->enabled);
    EXPECT_EQ(nativeAccessoryFor(CastBarPlaying{ended}, *l10n)->subtitle, "Ready to play on Kitchen");
}

TEST(CastBarView, UnknownDurationDisablesTheScrubber) {
    const auto l10n = currentAppLocalizations();
    const CastBarView view = castBarViewFor(CastBarPlaying{playingOn(kitchen(), seconds(5), seconds(0))}, *l10n);
    EXPECT_EQ(view.durationText, "--:--");
    EXPECT_FALSE(view.scrubberEnabled);
    EXPECT_DOUBLE_EQ(view.fraction, 0);
}

TEST(CastBarView, EachStateHasItsTitleStatusAndActions) {
    const auto l10n = currentAppLocalizations();
    CastSession stale = playingOn(kitchen(), seconds(30), seconds(60));
    stale.connectionState = CastConnectionState::lost;
    CastSession untitled = stale;
    untitled.mediaInfo->nowPlayingTitle.clear();
    struct Case {
        CastBarState state;
        const char* kind;
        const char* title;
        const char* status;
        const char* dot;
        const char* buttons;  // primary, ghost, close keys
    };
    const std::vector<Case> cases{
        {CastBarConnecting{kitchen()}, "connecting", "Connecting to Kitchen\u2026", "", "", "cast-bar-connecting-cancel"},
        {CastBarIdle{kitchen()}, "idle", "Ready to play on Kitchen", "Connected", "live", "cast-bar-idle-clear"},
        {CastBarOffline{kitchen()}, "offline", "Kitchen", "Not connected", "idle",
         "cast-bar-offline-reconnect cast-bar-offline-clear"},
        {CastBarStale{stale}, "stale", "Alpha Film", "Lost connection to Kitchen", "lost",
         "cast-stale-reconnect cast-stale-stop"},
        {CastBarStale{untitled}, "stale", "Kitchen", "Lost connection to Kitchen", "lost",
         "cast-stale-reconnect cast-stale-stop"},
    };
    for (const Case& c : cases) {
        const CastBarView view = castBarViewFor(c.state, *l10n);
        EXPECT_EQ(view.kind, QLatin1String(c.kind));
        EXPECT_EQ(view.title, QString::fromUtf8(c.title)) << c.kind;
        EXPECT_EQ(view.status, QLatin1String(c.status)) << c.kind;
        EXPECT_EQ(view.dot, QLatin1String(c.dot)) << c.kind;
        QStringList buttons;
        for (const auto& b : {view.primary, view.ghost, view.close})
            if (b) buttons << b->key;
        EXPECT_EQ(buttons.join(u' '), QLatin1String(c.buttons)) << c.kind;
        // Stopping from these states never asks first.
        for (const auto& b : {view.ghost, view.close})
            if (b) EXPECT_EQ(b->action, "stop") << c.kind;
    }
    EXPECT_EQ(castBarViewFor(std::nullopt, *l10n).kind, "none");
    CastSession withoutMedia = playingOn(kitchen(), seconds(0), seconds(0));
    withoutMedia.mediaInfo.reset();
    EXPECT_EQ(castBarViewFor(CastBarPlaying{withoutMedia}, *l10n).kind, "none");
}

AmbientTarget ambientOn(const QString& nodeId, const QString& title) {
    BridgePlaybackSnapshot snapshot;
    snapshot.state = BridgePlaybackState::playing;
    snapshot.title = title;
    snapshot.imageUrl = QStringLiteral("http://10.0.0.2/poster.jpg");
    return AmbientTarget::of(nodeId, snapshot);
}

// Another device's play: its title and image, whose device it is, "View"
// opens it and the close button hides the offer (it stops nothing).
TEST(CastBarView, AnAmbientPromptOffersToOpenOrHideTheOtherDevicesPlay) {
    const auto l10n = currentAppLocalizations();
    const CastBarView view = castBarViewFor(CastBarAmbient{ambientOn(QStringLiteral("n2"), QStringLiteral("Dune")),
                                                           QStringLiteral("Den")},
                                            *l10n);
    EXPECT_EQ(view.kind, "ambient");
    EXPECT_EQ(view.title, "Dune");
    EXPECT_EQ(view.status, "Playing on Den");
    EXPECT_EQ(view.imageUrl, "http://10.0.0.2/poster.jpg");
    EXPECT_EQ(view.dot, "live");
    ASSERT_TRUE(view.primary && view.close);
    EXPECT_EQ(view.primary->key, "cast-bar-ambient-open");
    EXPECT_EQ(view.primary->tooltip, "View");
    EXPECT_EQ(view.primary->action, "openAmbient");
    EXPECT_EQ(view.close->key, "cast-bar-ambient-dismiss");
    EXPECT_EQ(view.close->tooltip, "Hide Playing on Den");
    EXPECT_EQ(view.close->action, "dismissAmbient");
    EXPECT_TRUE(view.transport.empty());
}

// The sheet closes with nothing left to control, or when a cast ends into
// another device's prompt; moving between prompts, or from a prompt into
// its connection, keeps it open.
TEST(CastControlsSheet, ClosesWhenEmptyOrWhenACastFallsBackToAPrompt) {
    const CastBarState playing = CastBarPlaying{playingOn(kitchen(), seconds(5), seconds(60))};
    const CastBarState den = CastBarAmbient{ambientOn(QStringLiteral("n2"), QStringLiteral("Dune")), QStringLiteral("Den")};
    const CastBarState attic =
        CastBarAmbient{ambientOn(QStringLiteral("n3"), QStringLiteral("Heat")), QStringLiteral("Attic")};
    const CastBarState connecting = CastBarConnecting{kitchen()};
    struct Case {
        const char* name;
        std::optional<CastBarState> previous, next;
        bool closes;
    };
    const std::vector<Case> cases{
        {"cast stopped", playing, std::nullopt, true},
        {"cast ended into a prompt", playing, den, true},
        {"prompt gone", den, std::nullopt, true},
        {"prompt to another prompt", den, attic, false},
        {"prompt opened", den, connecting, false},
        {"connecting to playing", connecting, playing, false},
    };
    for (const Case& c : cases) EXPECT_EQ(castControlsSheetCloses(c.previous, c.next), c.closes) << c.name;
}

TEST(CastVisuals, FollowTheConnection) {
    const auto l10n = currentAppLocalizations();
    EXPECT_EQ(castVisualsFor(*l10n, CastConnection::none, {}), (CastVisuals{"white", false, "Cast to device"}));
    EXPECT_EQ(castVisualsFor(*l10n, CastConnection::connecting, "Kitchen"),
              (CastVisuals{"blue", false, "Connecting to Kitchen\u2026"}));
    EXPECT_EQ(castVisualsFor(*l10n, CastConnection::casting, "Kitchen"), (CastVisuals{"blue", true, "Casting to Kitchen"}));
    EXPECT_EQ(castVisualsFor(*l10n, CastConnection::chosenOffline, {}), (CastVisuals{"blue", false, "device (not connected)"}));
}

TEST(CastPickerView, GroupsByKindInDiscoveryOrder) {
    const auto l10n = currentAppLocalizations();
    CastPickerInputs in;
    in.capabilities = {true, true};
    CastDevice chromecast = device(QStringLiteral("c1"), QStringLiteral("Lounge"), CastProtocolKind::chromecast);
    chromecast.model = QStringLiteral("Chromecast Ultra");
    const CastDevice quiet = device(QStringLiteral("p2"), QStringLiteral("Attic"), CastProtocolKind::tavro,
                                    {{QStringLiteral("statusUnavailable"), QStringLiteral("true")}});
    const CastDevice busy = device(QStringLiteral("p3"), QStringLiteral("Study"), CastProtocolKind::tavro,
                                   {{QStringLiteral("nowPlayingTitle"), QStringLiteral("Bravo Film")}});
    in.devices = QList<CastDevice>{den(), kitchen(), chromecast, quiet, busy};
    in.currentDeviceId = QStringLiteral("k1");
    in.connected = true;
    const CastPickerView view = castPickerViewFor(in, *l10n);
    ASSERT_EQ(view.state, "devices");
    ASSERT_EQ(view.groups.size(), 3u);
    EXPECT_EQ(view.groups[0].key, "cast-group-chromecast");
    EXPECT_EQ(view.groups[0].rows[0].status, "Chromecast Ultra");
    EXPECT_EQ(view.groups[1].label, "DLNA / UPnP");
    EXPECT_TRUE(view.groups[1].rows[0].connected);
    EXPECT_EQ(view.groups[2].label, "Tavro Players");
    QStringList statuses;
    for (const auto& row : view.groups[2].rows) statuses << row.key + u'=' + row.status;
    EXPECT_EQ(statuses, (QStringList{"cast-device-peer-1=Nothing playing", "cast-device-p2=Status unavailable",
                                     "cast-device-p3=Bravo Film"}));
    // The row answers the device itself.
    EXPECT_EQ(CastDevice::fromJson(parseJson(view.groups[1].rows[0].deviceJson.toUtf8())).name, "Kitchen");

    // Found later (a second list), a Chromecast comes in under the rows
    // shown, its group under theirs, and a renderer under Kitchen.
    in.devices = QList<CastDevice>{chromecast, device(QStringLiteral("k0"), QStringLiteral("Attic"), CastProtocolKind::dlna),
                                   kitchen()};
    in.foundInList = {{QStringLiteral("k1"), 0}, {QStringLiteral("c1"), 1}, {QStringLiteral("k0"), 1}};
    QStringList rows;
    for (const auto& group : castPickerViewFor(in, *l10n).groups)
        for (const auto& row : group.rows) rows << group.key + u':' + row.title;
    EXPECT_EQ(rows, (QStringList{"cast-group-dlna:Kitchen", "cast-group-dlna:Attic", "cast-group-chromecast:Lounge"}));
    in.foundInList.clear();

    // For what players of this application cannot play, they are not
    // offered: with only them found, the search goes on.
    in.offerPlayers = false;
    in.devices = QList<CastDevice>{den(), kitchen()};
    const CastPickerView lanOnly = castPickerViewFor(in, *l10n);
    ASSERT_EQ(lanOnly.groups.size(), 1u);
    EXPECT_EQ(lanOnly.groups[0].key, "cast-group-dlna");
    in.devices = QList<CastDevice>{den()};
    EXPECT_EQ(castPickerViewFor(in, *l10n).state, "searching");
    in.offerPlayers = true;

    // Only peers, both flags on: only their group. Flags off hide LAN kinds.
    in.devices = QList<CastDevice>{den()};
    EXPECT_EQ(castPickerViewFor(in, *l10n).groups.size(), 1u);
    in.devices = QList<CastDevice>{kitchen(), chromecast};
    in.capabilities = {false, true};
    const auto dlnaOnly = castPickerViewFor(in, *l10n);
    ASSERT_EQ(dlnaOnly.groups.size(), 1u);
    EXPECT_EQ(dlnaOnly.groups[0].key, "cast-group-dlna");
}

TEST(CastPickerView, NamesTheServersOnlyWhenThereIsMoreThanOne) {
    const auto l10n = currentAppLocalizations();
    CastPickerInputs in;
    in.capabilities = {true, true};
    const CastDevice listed = device(QStringLiteral("p1"), QStringLiteral("Den"), CastProtocolKind::tavro,
                                     {{QStringLiteral("sources"), QStringLiteral("a:p:s1")}});
    in.devices = QList<CastDevice>{listed};
    in.ownServerNames = {{QStringLiteral("a:p:s1"), QStringLiteral("Home server")}};
    EXPECT_EQ(castPickerViewFor(in, *l10n).groups[0].rows[0].servers, "");
    in.ownServerNames.emplace(QStringLiteral("b:p:s2"), QStringLiteral("Cabin"));
    EXPECT_EQ(castPickerViewFor(in, *l10n).groups[0].rows[0].servers, "Home server");
    in.devices = QList<CastDevice>{device(QStringLiteral("p1"), QStringLiteral("Den"), CastProtocolKind::tavro,
                                          {{QStringLiteral("sources"), QStringLiteral("a:p:s1,b:p:s2")}})};
    EXPECT_EQ(castPickerViewFor(in, *l10n).groups[0].rows[0].servers, "Home server, Cabin");
}

TEST(CastPickerView, DevicesOfOneNameAreToldApartByAddressOrModel) {
    const auto l10n = currentAppLocalizations();
    CastPickerInputs in;
    in.capabilities = {true, true};
    CastDevice first = device(QStringLiteral("d1"), QStringLiteral("Living Room"), CastProtocolKind::dlna);
    first.host = QStringLiteral("192.168.1.20");
    CastDevice second = device(QStringLiteral("d2"), QStringLiteral("Living Room"), CastProtocolKind::dlna);
    second.host = QStringLiteral("192.168.1.31");
    CastDevice third = device(QStringLiteral("c1"), QStringLiteral("Living Room"), CastProtocolKind::chromecast);
    third.model = QStringLiteral("Chromecast Ultra");
    CastDevice alone = device(QStringLiteral("c2"), QStringLiteral("Kitchen"), CastProtocolKind::chromecast);
    alone.host = QStringLiteral("192.168.1.40");
    in.devices = QList<CastDevice>{first, second, third, alone};
    const CastPickerView view = castPickerViewFor(in, *l10n);
    QStringList titles;
    for (const auto& group : view.groups)
        for (const auto& row : group.rows) titles << row.title;
    EXPECT_EQ(titles, (QStringList{"Living Room (Chromecast Ultra)", "Kitchen", "Living Room (192.168.1.20)",
                                   "Living Room (192.168.1.31)"}));
}

TEST(CastPickerView, SearchingEmptyPermissionAndError) {
    const auto l10n = currentAppLocalizations();
    CastPickerInputs in;
    in.capabilities = {true, true};
    EXPECT_EQ(castPickerViewFor(in, *l10n).state, "searching");
    in.timedOut = true;
    in.devices = QList<CastDevice>{};
    EXPECT_EQ(castPickerViewFor(in, *l10n).state, "empty");
    in.error = std::make_exception_ptr(CastBackendException(QStringLiteral("no"), CastFailureKind::discoveryDenied));
    EXPECT_EQ(castPickerViewFor(in, *l10n).state, "discovery-unavailable");
    // Without the daemon the renderers found are listed, with why no
    // Chromecast is; with Chromecasts not looked for, nothing is said.
    in.devices = QList<CastDevice>{kitchen()};
    const CastPickerView listed = castPickerViewFor(in, *l10n);
    EXPECT_EQ(listed.state, "devices");
    EXPECT_TRUE(listed.notice.contains(QStringLiteral("avahi-daemon"))) << listed.notice.toStdString();
    in.capabilities = {false, true};
    EXPECT_TRUE(castPickerViewFor(in, *l10n).notice.isEmpty());
    in.capabilities = {true, true};
    in.devices = QList<CastDevice>{};
    in.error = std::make_exception_ptr(CastBackendException(QStringLiteral("socket closed"), CastFailureKind::unknown));
    const CastPickerView error = castPickerViewFor(in, *l10n);
    EXPECT_EQ(error.state, "error");
    EXPECT_TRUE(error.errorText.contains(QStringLiteral("socket closed")));
}

// Each bar state as the host's accessory shows it: the bar's texts, the
// artwork only where the bar has one, and play/pause only for media that
// plays or is paused while the session is in step.
TEST(NativeAccessory, MirrorsEveryBarStateWithTheBarsTexts) {
    const auto l10n = currentAppLocalizations();
    CastSession playing = playingOn(kitchen(), seconds(30), seconds(60));
    playing.mediaInfo->imageUrl = QStringLiteral("http://10.0.0.2/alpha.jpg");
    CastSession paused = playing;
    paused.playbackState = CastPlaybackState::paused;
    CastSession syncing = playingOn(den(), seconds(30), seconds(60), true);
    CastSession untitled = playingOn(kitchen(), seconds(0), seconds(0));
    untitled.mediaInfo->nowPlayingTitle.clear();
    untitled.mediaInfo->imageUrl = QString();
    const std::optional<QString> none;
    const std::optional<bool> noPlayPause;
    const QString cast = QStringLiteral("airplayvideo");
    struct Case {
        const char* name;
        std::optional<CastBarState> state;
        std::optional<NativeAccessory> accessory;
    };
    const std::vector<Case> cases{
        {"nothing cast", std::nullopt, std::nullopt},
        {"playing", CastBarPlaying{playing},
         NativeAccessory{QStringLiteral("Alpha Film"), QStringLiteral("Casting to Kitchen"),
                         QStringLiteral("http://10.0.0.2/alpha.jpg"), cast, true}},
        {"paused", CastBarPlaying{paused},
         NativeAccessory{QStringLiteral("Alpha Film"), QStringLiteral("Casting to Kitchen"),
                         QStringLiteral("http://10.0.0.2/alpha.jpg"), cast, false}},
        {"syncing", CastBarPlaying{syncing},
         NativeAccessory{QStringLiteral("Alpha Film"), QStringLiteral("Reconnecting to Den\u2026"), none, cast,
                         noPlayPause}},
        {"idle", CastBarIdle{kitchen()},
         NativeAccessory{QStringLiteral("Ready to play on Kitchen"), QStringLiteral("Connected"), none,
                         QStringLiteral("airplayvideo.circle.fill"), noPlayPause}},
        {"stale without a title", CastBarStale{untitled},
         NativeAccessory{QStringLiteral("Kitchen"), QStringLiteral("Lost connection to Kitchen"), none, cast,
                         noPlayPause}},
        {"connecting", CastBarConnecting{kitchen()},
         NativeAccessory{QStringLiteral("Connecting to Kitchen\u2026"), none, none, cast, noPlayPause}},
        {"offline", CastBarOffline{kitchen()},
         NativeAccessory{QStringLiteral("Kitchen"), QStringLiteral("Not connected"), none, cast, noPlayPause}},
        {"ambient", CastBarAmbient{ambientOn(QStringLiteral("peer-1"), QStringLiteral("Dune")), QStringLiteral("Den")},
         NativeAccessory{QStringLiteral("Dune"), QStringLiteral("Playing on Den"),
                         QStringLiteral("http://10.0.0.2/poster.jpg"), QStringLiteral("tv"), noPlayPause}},
    };
    for (const Case& c : cases) {
        const auto got = nativeAccessoryFor(c.state, *l10n);
        EXPECT_EQ(got, c.accessory) << c.name << ": " << (got ? got->toString().toStdString() : "none");
    }
}

TEST(CastBarLayout, ReservesRoomOnlyWhereTheBarCoversPages) {
    struct Case {
        const char* name;
        CastBarLayoutInputs in;
        CastBarLayout out;
    };
    const std::vector<Case> cases{
        {"bar 64, no dock", {0, 64}, {false, 84, 84, 84, 12, 0, 0, true}},
        {"padding already 100", {0, 64, 0, false, false, false, 100, 100}, {false, 0, 100, 100, 12, 0, 0, true}},
        {"dock 60", {60, 64}, {false, 0, 0, 0, 68, 0, 0, false}},
        {"keyboard open", {0, 64, 0, false, false, false, 0, 0, 300}, {false, 0, 0, 0, 12, 0, 0, true}},
        {"dialog open", {0, 64, 0, false, true}, {true, 0, 0, 0, 12, 0, 0, true}},
        {"drawer open", {0, 64, 0, true}, {true, 0, 0, 0, 12, 0, 0, true}},
        {"native bar", {0, 64, 0, false, false, true}, {false, 0, 0, 0, 12, 0, 0, true}},
        {"sidebar 260", {0, 64, 260}, {false, 84, 84, 84, 12, 260, 720, true}},
    };
    for (const Case& c : cases) EXPECT_EQ(castBarLayoutFor(c.in), c.out) << c.name;
}

TEST(PulledSession, OpensTheItemHereThroughTheFirstListedServer) {
    PulledSession pulled;
    EXPECT_EQ(loadContentIntentForPulledSession(pulled, SourceId{QStringLiteral("a:p:s")}), std::nullopt)
        << "nothing to bring over without an item";
    pulled.mediaItemId = QStringLiteral("item-7");
    pulled.episodeId = QStringLiteral("ep-2");
    pulled.position = std::chrono::milliseconds(104'000);
    pulled.selectedSubtitleTrackId = QStringLiteral("sub-1");
    const auto intent = loadContentIntentForPulledSession(pulled, SourceId{QStringLiteral("a:p:s")});
    ASSERT_TRUE(intent);
    EXPECT_EQ(intent->request.mediaItemId, "item-7");
    EXPECT_EQ(intent->request.episodeId, QStringLiteral("ep-2"));
    EXPECT_EQ(intent->request.positionMs, 104'000u);
    EXPECT_EQ(intent->request.subtitleTrack, QStringLiteral("sub-1"));
    EXPECT_TRUE(intent->request.autoplay);
    EXPECT_FALSE(intent->request.serverInstanceId);
    EXPECT_EQ(intent->instanceSourceId, QStringLiteral("a:p:s"));
    EXPECT_FALSE(loadContentIntentForPulledSession(pulled, std::nullopt)->instanceSourceId);
}

// ---- the bar's buttons against a manager that records what it is asked

class CastBarActions : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<Override> overrides = stack.overrides();
        overrides.push_back(hasTavroProvider.overrideWithValue(true));
        container = std::make_unique<ProviderContainer>(std::move(overrides));
        model.attach(*container);
    }
    void publish(std::optional<CastSession> session) {
        container->notifier(castSessionProvider)->publish(std::move(session));
        settle();
    }
    static void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    test::FakeCastStack stack;
    std::unique_ptr<ProviderContainer> container;
    CastBarModel model;
};

TEST_F(CastBarActions, SkipsStayInsideTheMediaAndTheScrubberSeeksOnRelease) {
    publish(playingOn(kitchen(), seconds(5), seconds(60)));
    model.trigger(QStringLiteral("back10"));
    publish(playingOn(kitchen(), seconds(55), seconds(60)));
    model.trigger(QStringLiteral("forward10"));
    settle();
    model.drag(0.25);
    EXPECT_DOUBLE_EQ(model.dragFraction(), 0.25);
    model.release(0.25);
    settle();
    EXPECT_EQ(model.dragFraction(), -1);
    EXPECT_EQ(stack.manager->seeks, (std::vector<microseconds>{seconds(0), seconds(60), seconds(15)}));

    model.trigger(QStringLiteral("playPause"));
    settle();
    EXPECT_EQ(stack.manager->pauses, 1);
}

// A control the receiver did not carry out is told on a toast, with the
// message of its kind: a receiver that stopped answering is a lost connection.
TEST_F(CastBarActions, AFailedPauseIsShownNotOnlyLogged) {
    registerToastQmlTypes();
    ToastController toasts;
    QQuickItem context;
    ToasterScope::mount(&context, &toasts);
    model.setContext(&context);
    publish(playingOn(kitchen(), seconds(5), seconds(60)));
    const auto l10n = currentAppLocalizations();
    const std::vector<std::pair<std::exception_ptr, QString>> cases = {
        {std::make_exception_ptr(CastBackendException(QStringLiteral("POST /avt: ConnectionRefusedError"),
                                                      CastFailureKind::connectionLost)),
         l10n->castErrorConnectionLost()},
        {std::make_exception_ptr(std::runtime_error("the receiver said no")), l10n->castErrorUnknown("the receiver said no")},
    };
    for (const auto& [failure, message] : cases) {
        stack.manager->failPause = failure;
        model.trigger(QStringLiteral("playPause"));
        settle();
        ASSERT_TRUE(toasts.current()) << message.toStdString();
        EXPECT_EQ(toasts.current()->message, message);
        EXPECT_EQ(toasts.current()->kind, ToastKind::error);
        toasts.close(toasts.currentId());
    }
    EXPECT_EQ(stack.manager->pauses, 0);
}

TEST_F(CastBarActions, SyncingDropsTheDragAndHoldsTheTransport) {
    publish(playingOn(den(), seconds(30), seconds(60)));
    model.drag(0.5);
    publish(playingOn(den(), seconds(30), seconds(60), true));
    EXPECT_EQ(model.dragFraction(), -1);
    model.trigger(QStringLiteral("forward10"));
    model.trigger(QStringLiteral("playPause"));
    settle();
    EXPECT_TRUE(stack.manager->seeks.empty());
    EXPECT_EQ(stack.manager->pauses, 0);
}

TEST_F(CastBarActions, StopFromTheIdleBarStopsAndForgetsTheTarget) {
    container->notifier(castTargetProvider)->choose(kitchen());
    CastSession idle;
    idle.device = kitchen();
    idle.connectionState = CastConnectionState::connected;
    publish(idle);
    EXPECT_EQ(model.barView().kind, "idle");
    model.trigger(model.barView().close->action);
    settle();
    EXPECT_EQ(stack.manager->stops, 1);
    EXPECT_FALSE(container->read(castTargetProvider).has_value());
}

TEST_F(CastBarActions, PullingBackWithNothingToBringKeepsTheTarget) {
    container->notifier(castTargetProvider)->choose(den());
    publish(playingOn(den(), seconds(30), seconds(60)));
    model.trigger(QStringLiteral("pull"));
    settle();
    EXPECT_EQ(container->read(castTargetProvider)->id, "peer-1") << "the recording manager pulls nothing";
}

TEST_F(CastBarActions, ReconnectFromTheOfflineBarConnectsToTheDevice) {
    container->notifier(castTargetProvider)->choose(kitchen());
    settle();
    ASSERT_EQ(model.barView().kind, "offline");
    model.trigger(model.barView().primary->action);
    settle();
    ASSERT_EQ(stack.manager->connects.size(), 1u);
    EXPECT_EQ(stack.manager->connects[0].name, "Kitchen");
}

// ---- the picker's search clock

TEST(CastDevicePicker, GivesUpAfterTenSecondsAndShowsLaterDevices) {
    FakeClock clock;
    auto lan = std::make_shared<test::FakeCastBackend>();
    ProviderContainer container({clockProvider.overrideWithValue(&clock), timerFactoryProvider.overrideWithValue(&clock),
                                 castCapabilitiesProvider.overrideWithValue(CastCapabilities{true, true}),
                                 castBackendProvider.overrideWithValue(std::shared_ptr<CastBackend>(lan))});
    auto picker = std::make_unique<CastDevicePickerModel>();
    picker->attach(container);
    const auto settle = [] {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    };
    settle();
    EXPECT_EQ(picker->pickerView().state, "searching");
    clock.advance(std::chrono::seconds(9));
    EXPECT_EQ(picker->pickerView().state, "searching");
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(picker->pickerView().state, "empty");
    Q_EMIT lan->run->devicesChanged({kitchen()});
    settle();
    EXPECT_EQ(picker->pickerView().state, "devices");
    Q_EMIT lan->run->devicesChanged({});
    settle();
    EXPECT_EQ(picker->pickerView().state, "empty") << "the empty state returns at once";

    // A device seen and lost before the clock ran out keeps the search going.
    auto second = std::make_unique<CastDevicePickerModel>();
    picker.reset();
    settle();
    second->attach(container);
    settle();
    Q_EMIT lan->run->devicesChanged({kitchen()});
    settle();
    Q_EMIT lan->run->devicesChanged({});
    settle();
    clock.advance(std::chrono::seconds(20));
    EXPECT_EQ(second->pickerView().state, "searching");
}

}  // namespace
}  // namespace tavro
