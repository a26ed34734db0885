#include "player/presentation/widgets/cast/cast_views.h"

#include "player/core/cast/cast_session_manager.h"
#include "player/l10n/localizations.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace tavro {

using std::chrono::microseconds;

namespace {

QVariantMap buttonVariant(const CastBarButton& b) {
    return {{QStringLiteral("key"), b.key},           {QStringLiteral("icon"), b.icon},
            {QStringLiteral("tooltip"), b.tooltip},   {QStringLiteral("action"), b.action},
            {QStringLiteral("enabled"), b.enabled}};
}

QVariant optionalButton(const std::optional<CastBarButton>& b) {
    return b ? QVariant(buttonVariant(*b)) : QVariant();
}

CastBarButton closeButton(QString key, QString tooltip, QString action) {
    return {std::move(key), QStringLiteral("close"), std::move(tooltip), std::move(action), true};
}

QString imageOf(const std::optional<CastMediaInfo>& media) {
    return media && media->imageUrl ? *media->imageUrl : QString();
}

// The playing bar's status line: a media that has ended on the receiver (the
// receiver idle with it still loaded) is ready to play there again, not cast.
QString playingStatus(const CastSession& session, const AppLocalizations& l10n) {
    const QString& name = session.device.name;
    if (session.isSyncing) return l10n.castBarReconnectingStatus(name);
    if (session.playbackState == CastPlaybackState::idle) return l10n.castBarIdleTitle(name);
    return l10n.castBarCastingTo(name);
}

void fillPlaying(CastBarView& view, const CastSession& session, const AppLocalizations& l10n) {
    const CastMediaInfo& media = *session.mediaInfo;
    const QString& name = session.device.name;
    view.kind = QStringLiteral("playing");
    view.peer = session.device.protocol == CastProtocolKind::tavro;
    view.syncing = session.isSyncing;
    view.leadingIcon = QStringLiteral("cast-connected");
    view.leadingHighlighted = true;
    view.imageUrl = imageOf(session.mediaInfo);
    view.title = media.nowPlayingTitle;
    view.status = playingStatus(session, l10n);
    view.dot = view.syncing || session.playbackState == CastPlaybackState::idle ? QStringLiteral("idle")
                                                                                : QStringLiteral("live");
    view.close = view.peer ? closeButton(QStringLiteral("cast-bar-dismiss"), l10n.castBarHideKeepPlaying(name),
                                         QStringLiteral("detach"))
                           : closeButton(QStringLiteral("cast-bar-stop"), l10n.castBarStopCasting(),
                                         QStringLiteral("confirmStop"));
    const microseconds position = media.position.value_or(microseconds(0));
    const bool known = hasKnownDuration(media.duration);
    view.positionText = castTimeText(position);
    view.durationText = known ? castTimeText(media.duration) : QStringLiteral("--:--");
    view.fraction = castProgressFraction(position, media.duration);
    view.scrubberEnabled = known && !view.syncing;

    const bool live = !view.syncing;
    const CastBarButton empty{};
    auto& row = view.transport;
    if (!session.subtitles.empty())
        row.push_back({QStringLiteral("cast-bar-subtitles"),
                       session.selectedSubtitle ? QStringLiteral("subtitles") : QStringLiteral("subtitles-off"),
                       l10n.commonSubtitles(), QStringLiteral("subtitles"), live});
    else
        row.push_back(empty);
    if (view.peer)
        row.push_back({QStringLiteral("cast-bar-stop"), QStringLiteral("stop"), l10n.castBarStopPlaybackOn(name),
                       QStringLiteral("confirmStop"), true});
    row.push_back({QStringLiteral("cast-bar-rewind"), QStringLiteral("replay-10"), l10n.castBarBack10(),
                   QStringLiteral("back10"), live});
    const bool playing = session.playbackState == CastPlaybackState::playing;
    row.push_back({QStringLiteral("cast-bar-play-pause"), playing ? QStringLiteral("pause") : QStringLiteral("play"),
                   playing ? l10n.commonPause() : l10n.commonPlay(), QStringLiteral("playPause"), live});
    row.push_back({QStringLiteral("cast-bar-forward"), QStringLiteral("forward-10"), l10n.castBarForward10(),
                   QStringLiteral("forward10"), live});
    if (view.peer) {
        row.push_back({QStringLiteral("cast-bar-pull"), QStringLiteral("phone"), l10n.castBarPlayHere(),
                       QStringLiteral("pull"), live});
        row.push_back(empty);
    } else {
        row.push_back(empty);
    }
}

}  // namespace

QString castTimeText(microseconds at) {
    const qint64 total = std::max<qint64>(0, at.count() / 1'000'000);
    const qint64 hours = total / 3600;
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (hours == 0) return two((total / 60) % 60) + u':' + two(total % 60);
    return two(hours) + u':' + two((total / 60) % 60) + u':' + two(total % 60);
}

QVariantMap CastBarView::toVariant() const {
    QVariantList cells;
    for (const CastBarButton& b : transport) cells << buttonVariant(b);
    return {{QStringLiteral("kind"), kind},
            {QStringLiteral("leadingIcon"), leadingIcon},
            {QStringLiteral("leadingHighlighted"), leadingHighlighted},
            {QStringLiteral("imageUrl"), imageUrl},
            {QStringLiteral("dimmed"), dimmed},
            {QStringLiteral("title"), title},
            {QStringLiteral("status"), status},
            {QStringLiteral("dot"), dot},
            {QStringLiteral("primary"), optionalButton(primary)},
            {QStringLiteral("ghost"), optionalButton(ghost)},
            {QStringLiteral("close"), optionalButton(close)},
            {QStringLiteral("positionText"), positionText},
            {QStringLiteral("durationText"), durationText},
            {QStringLiteral("fraction"), fraction},
            {QStringLiteral("scrubberEnabled"), scrubberEnabled},
            {QStringLiteral("transport"), cells},
            {QStringLiteral("peer"), peer},
            {QStringLiteral("syncing"), syncing}};
}

CastBarView castBarViewFor(const std::optional<CastBarState>& state, const AppLocalizations& l10n) {
    CastBarView view;
    if (!state) return view;
    if (const auto* s = std::get_if<CastBarConnecting>(&*state)) {
        view.kind = QStringLiteral("connecting");
        view.leadingIcon = QStringLiteral("spinner");
        view.title = l10n.castBarConnectingTitle(s->device.name);
        view.close = closeButton(QStringLiteral("cast-bar-connecting-cancel"),
                                 l10n.castBarCancelConnecting(s->device.name), QStringLiteral("stop"));
    } else if (const auto* s = std::get_if<CastBarIdle>(&*state)) {
        view.kind = QStringLiteral("idle");
        view.leadingIcon = QStringLiteral("cast-connected");
        view.leadingHighlighted = true;
        view.title = l10n.castBarIdleTitle(s->device.name);
        view.status = l10n.castBarIdleStatus();
        view.dot = QStringLiteral("live");
        view.close = closeButton(QStringLiteral("cast-bar-idle-clear"), l10n.castBarStopCastingTo(s->device.name),
                                 QStringLiteral("stop"));
    } else if (const auto* s = std::get_if<CastBarOffline>(&*state)) {
        view.kind = QStringLiteral("offline");
        view.leadingIcon = QStringLiteral("cast");
        view.title = s->device.name;
        view.status = l10n.castBarOfflineStatus();
        view.dot = QStringLiteral("idle");
        view.primary = CastBarButton{QStringLiteral("cast-bar-offline-reconnect"), {}, l10n.castBarReconnect(),
                                     QStringLiteral("reconnectDevice"), true};
        view.close = closeButton(QStringLiteral("cast-bar-offline-clear"), l10n.castBarForget(s->device.name),
                                 QStringLiteral("stop"));
    } else if (const auto* s = std::get_if<CastBarStale>(&*state)) {
        view.kind = QStringLiteral("stale");
        view.leadingIcon = QStringLiteral("cast");
        view.imageUrl = imageOf(s->session.mediaInfo);
        view.dimmed = true;
        const QString title = s->session.mediaInfo ? s->session.mediaInfo->nowPlayingTitle : QString();
        view.title = title.isEmpty() ? s->session.device.name : title;
        view.status = l10n.castBarStaleStatus(s->session.device.name);
        view.dot = QStringLiteral("lost");
        view.primary = CastBarButton{QStringLiteral("cast-stale-reconnect"), {}, l10n.castBarReconnect(),
                                     QStringLiteral("reconnectStored"), true};
        view.ghost =
            CastBarButton{QStringLiteral("cast-stale-stop"), {}, l10n.commonStop(), QStringLiteral("stop"), true};
    } else if (const auto* s = std::get_if<CastBarAmbient>(&*state)) {
        view.kind = QStringLiteral("ambient");
        view.leadingIcon = QStringLiteral("cast-connected");
        view.imageUrl = s->target.snapshot.imageUrl.value_or(QString());
        view.title = s->target.snapshot.title;
        view.status = l10n.castBarAmbientStatus(s->name);
        view.dot = QStringLiteral("live");
        view.primary = CastBarButton{QStringLiteral("cast-bar-ambient-open"), {}, l10n.castBarView(),
                                     QStringLiteral("openAmbient"), true};
        view.close = closeButton(QStringLiteral("cast-bar-ambient-dismiss"), l10n.castBarHideStatus(view.status),
                                 QStringLiteral("dismissAmbient"));
    } else if (const auto* s = std::get_if<CastBarPlaying>(&*state)) {
        // Nothing to show for a session without media.
        if (s->session.mediaInfo) fillPlaying(view, s->session, l10n);
    }
    return view;
}

std::optional<NativeAccessory> nativeAccessoryFor(const std::optional<CastBarState>& state,
                                                  const AppLocalizations& l10n) {
    if (!state) return std::nullopt;
    const auto titleOr = [](const CastSession& session) {
        const QString title = session.mediaInfo ? session.mediaInfo->nowPlayingTitle : QString();
        return title.isEmpty() ? session.device.name : title;
    };
    const auto imageUrl = [](const std::optional<QString>& url) -> std::optional<QString> {
        if (!url || url->isEmpty()) return std::nullopt;
        return url;
    };
    const QString cast = QStringLiteral("airplayvideo");
    NativeAccessory accessory;
    if (const auto* s = std::get_if<CastBarPlaying>(&*state)) {
        const CastSession& session = s->session;
        accessory.title = titleOr(session);
        accessory.subtitle = playingStatus(session, l10n);
        accessory.artwork = imageUrl(session.mediaInfo ? session.mediaInfo->imageUrl : std::nullopt);
        accessory.symbol = cast;
        if (!session.isSyncing) accessory.playing = session.playbackState == CastPlaybackState::playing;
    } else if (const auto* s = std::get_if<CastBarIdle>(&*state)) {
        accessory.title = l10n.castBarIdleTitle(s->device.name);
        accessory.subtitle = l10n.castBarIdleStatus();
        accessory.symbol = QStringLiteral("airplayvideo.circle.fill");
    } else if (const auto* s = std::get_if<CastBarStale>(&*state)) {
        accessory.title = titleOr(s->session);
        accessory.subtitle = l10n.castBarStaleStatus(s->session.device.name);
        accessory.artwork = imageUrl(s->session.mediaInfo ? s->session.mediaInfo->imageUrl : std::nullopt);
        accessory.symbol = cast;
    } else if (const auto* s = std::get_if<CastBarConnecting>(&*state)) {
        accessory.title = l10n.castBarConnectingTitle(s->device.name);
        accessory.symbol = cast;
    } else if (const auto* s = std::get_if<CastBarOffline>(&*state)) {
        accessory.title = s->device.name;
        accessory.subtitle = l10n.castBarOfflineStatus();
        accessory.symbol = cast;
    } else if (const auto* s = std::get_if<CastBarAmbient>(&*state)) {
        accessory.title = s->target.snapshot.title;
        accessory.subtitle = l10n.castBarAmbientStatus(s->name);
        accessory.artwork = imageUrl(s->target.snapshot.imageUrl);
        accessory.symbol = QStringLiteral("tv");
    }
    return accessory;
}

std::optional<LoadContentIntent> loadContentIntentForPulledSession(const PulledSession& pulled,
                                                                   const std::optional<SourceId>& viaSourceId) {
    if (!pulled.mediaItemId) return std::nullopt;
    LoadContentIntent intent;
    intent.request.mediaItemId = *pulled.mediaItemId;
    intent.request.episodeId = pulled.episodeId;
    intent.request.positionMs =
        quint64(std::max<qint64>(0, std::chrono::duration_cast<std::chrono::milliseconds>(pulled.position).count()));
    intent.request.audioTrack = pulled.selectedAudioTrackId;
    intent.request.subtitleTrack = pulled.selectedSubtitleTrackId;
    intent.request.autoplay = true;
    if (viaSourceId) intent.instanceSourceId = viaSourceId->value;
    return intent;
}

CastVisuals castVisualsFor(const AppLocalizations& l10n, CastConnection connection, const QString& deviceName) {
    const QString name = deviceName.isEmpty() ? l10n.castDeviceFallbackName() : deviceName;
    const QString blue = QStringLiteral("blue");
    switch (connection) {
    case CastConnection::none:
        break;
    case CastConnection::connecting:
        return {blue, false, l10n.castTooltipConnecting(name)};
    case CastConnection::connectedIdle:
        return {blue, true, l10n.castTooltipConnected(name)};
    case CastConnection::casting:
        return {blue, true, l10n.castTooltipCasting(name)};
    case CastConnection::chosenOffline:
        return {blue, false, l10n.castTooltipOffline(name)};
    }
    return {QStringLiteral("white"), false, l10n.castTooltipIdle()};
}

QVariantMap CastPickerView::toVariant() const {
    QVariantList groupList;
    for (const CastPickerGroup& g : groups) {
        QVariantList rows;
        for (const CastPickerRow& r : g.rows)
            rows << QVariantMap{{QStringLiteral("key"), r.key},         {QStringLiteral("deviceId"), r.deviceId},
                                {QStringLiteral("title"), r.title},     {QStringLiteral("status"), r.status},
                                {QStringLiteral("servers"), r.servers}, {QStringLiteral("current"), r.current},
                                {QStringLiteral("deviceJson"), r.deviceJson},
                                {QStringLiteral("connected"), r.connected}};
        groupList << QVariantMap{
            {QStringLiteral("key"), g.key}, {QStringLiteral("label"), g.label}, {QStringLiteral("rows"), rows}};
    }
    return {{QStringLiteral("state"), state},
            {QStringLiteral("errorText"), errorText},
            {QStringLiteral("notice"), notice},
            {QStringLiteral("groups"), groupList}};
}

CastPickerView castPickerViewFor(const CastPickerInputs& in, const AppLocalizations& l10n) {
    CastPickerView view;
    bool chromecastRefused = in.chromecastRefused;
    if (in.error) {
        try {
            std::rethrow_exception(in.error);
        } catch (const CastBackendException& e) {
            if (e.kind() == CastFailureKind::discoveryDenied) {
                if (kLocalNetworkPermission) {
                    view.state = QStringLiteral("permission");
                    return view;
                }
                chromecastRefused = true;
            } else {
                view.errorText = e.toString();
            }
        } catch (const std::exception& e) {
            view.errorText = QString::fromUtf8(e.what());
        } catch (...) {
            view.errorText = QStringLiteral("unknown error");
        }
        if (!chromecastRefused) {
            view.state = QStringLiteral("error");
            return view;
        }
    }
    QList<CastDevice> devices = in.devices.value_or(QList<CastDevice>{});
    if (!in.offerPlayers) devices.removeIf([](const CastDevice& d) { return d.protocol == CastProtocolKind::tavro; });
    // Without its daemon no Chromecast can be found, whatever else is: the
    // picker says so, above an empty list or below the devices found.
    const bool sayChromecastRefused = chromecastRefused && in.capabilities.discoverChromecast;
    if (devices.isEmpty()) {
        view.state = sayChromecastRefused ? QStringLiteral("discovery-unavailable")
                     : in.timedOut        ? QStringLiteral("empty")
                                          : QStringLiteral("searching");
        return view;
    }
    view.state = QStringLiteral("devices");
    if (sayChromecastRefused) view.notice = l10n.castPickerDiscoveryServiceHint();
    const auto sourcesOf = [](const CastDevice& d) {
        return d.metadata.value(QStringLiteral("sources")).split(u',', Qt::SkipEmptyParts);
    };
    // Two devices that give the same name are told apart by their address
    // (or, without one, their model).
    QHash<QString, int> namesakes;
    for (const CastDevice& d : devices) ++namesakes[d.name];
    const auto titleOf = [&](const CastDevice& d) {
        if (namesakes.value(d.name) < 2) return d.name;
        const QString detail = d.host && !d.host->isEmpty() ? *d.host : d.model.value_or(QString());
        return detail.isEmpty() ? d.name : l10n.castPickerTwinName(d.name, detail);
    };
    const auto rowOf = [&](const CastDevice& d) {
        CastPickerRow row;
        row.key = QStringLiteral("cast-device-") + d.id;
        row.deviceId = d.id;
        row.deviceJson = QString::fromUtf8(dumpJsonBytes(d.toJson()));
        row.title = titleOf(d);
        row.current = in.currentDeviceId && *in.currentDeviceId == d.id;
        row.connected = row.current && in.connected;
        if (d.protocol == CastProtocolKind::tavro) {
            const QString playing = d.metadata.value(QStringLiteral("nowPlayingTitle"));
            if (!playing.isEmpty())
                row.status = playing;
            else if (d.metadata.value(QStringLiteral("statusUnavailable")) == QLatin1String("true"))
                row.status = l10n.castPickerStatusUnavailable();
            else
                row.status = l10n.castPickerNothingPlaying();
        } else {
            row.status = d.model.value_or(QString());
        }
        const QStringList ids = sourcesOf(d);
        if (in.ownServerNames.size() > 1 || ids.size() > 1) {
            QStringList names;
            for (const QString& id : ids)
                if (const auto it = in.ownServerNames.find(id.trimmed()); it != in.ownServerNames.end())
                    names << it->second;
            row.servers = names.join(QStringLiteral(", "));
        }
        return row;
    };
    CastPickerGroup chromecast{QStringLiteral("cast-group-chromecast"), QStringLiteral("Chromecast"), {}};
    CastPickerGroup dlna{QStringLiteral("cast-group-dlna"), QStringLiteral("DLNA / UPnP"), {}};
    CastPickerGroup peers{QStringLiteral("cast-group-tavro"), l10n.castPickerGroupTavro(), {}};
    // Rows already shown keep their places: what a later list found comes in
    // below them, in its group or in a group of its own under the others.
    const auto listOf = [&](const CastDevice& d) {
        const auto it = in.foundInList.find(d.id);
        return it == in.foundInList.end() ? 0 : it->second;
    };
    std::vector<CastDevice> byList(devices.begin(), devices.end());
    std::stable_sort(byList.begin(), byList.end(),
                     [&](const CastDevice& a, const CastDevice& b) { return listOf(a) < listOf(b); });
    std::map<const CastPickerGroup*, int> groupList;
    for (const CastDevice& d : byList) {
        CastPickerGroup* group = nullptr;
        switch (d.protocol) {
        case CastProtocolKind::chromecast:
            if (in.capabilities.discoverChromecast) group = &chromecast;
            break;
        case CastProtocolKind::dlna:
            if (in.capabilities.discoverDlna) group = &dlna;
            break;
        case CastProtocolKind::tavro:
            group = &peers;
            break;
        }
        if (!group) continue;
        if (group->rows.empty()) groupList[group] = listOf(d);
        group->rows.push_back(rowOf(d));
    }
    std::vector<CastPickerGroup*> order;
    for (CastPickerGroup* g : {&chromecast, &dlna, &peers})
        if (!g->rows.empty()) order.push_back(g);
    std::stable_sort(order.begin(), order.end(),
                     [&](const CastPickerGroup* a, const CastPickerGroup* b) { return groupList[a] < groupList[b]; });
    for (CastPickerGroup* g : order) view.groups.push_back(std::move(*g));
    return view;
}

bool castControlsSheetCloses(const std::optional<CastBarState>& previous, const std::optional<CastBarState>& next) {
    if (!next) return true;
    const auto ambient = [](const std::optional<CastBarState>& s) {
        return s && std::holds_alternative<CastBarAmbient>(*s);
    };
    return ambient(next) && !ambient(previous);
}

QVariantMap CastBarLayout::toVariant() const {
    return {{QStringLiteral("hidden"), hidden},
            {QStringLiteral("pageClearance"), pageClearance},
            {QStringLiteral("pageBottomPadding"), pageBottomPadding},
            {QStringLiteral("pageBottomViewPadding"), pageBottomViewPadding},
            {QStringLiteral("barBottomMargin"), barBottomMargin},
            {QStringLiteral("barLeftInset"), barLeftInset},
            {QStringLiteral("barMaxWidth"), barMaxWidth},
            {QStringLiteral("barKeepsSafeArea"), barKeepsSafeArea}};
}

CastBarLayout castBarLayoutFor(const CastBarLayoutInputs& in) {
    CastBarLayout out;
    const bool dockVisible = in.dockHeight > 0;
    out.hidden = in.drawerOpen || in.popupOpen;
    double clearance = 0;
    if (!in.nativeBar && !out.hidden && !dockVisible && in.castBarHeight > 0 && in.keyboardInset == 0)
        clearance = in.castBarHeight + 20;
    const bool raise = clearance > in.bottomPadding;
    out.pageClearance = raise ? clearance : 0;
    out.pageBottomPadding = raise ? clearance : in.bottomPadding;
    out.pageBottomViewPadding = raise ? std::max(clearance, in.bottomViewPadding) : in.bottomViewPadding;
    out.barBottomMargin = dockVisible ? in.dockHeight + 8 : 12;
    out.barLeftInset = in.sidebarWidth;
    out.barMaxWidth = in.sidebarWidth > 0 ? 720 : 0;
    out.barKeepsSafeArea = !dockVisible;
    return out;
}

}  // namespace tavro
