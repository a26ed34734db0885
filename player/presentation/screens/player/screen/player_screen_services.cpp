// What the player screen holds beside its player while it lives: the claim
// of what is playing, the count of local players, the now-playing record of
// the host's menu, the wake lock and background pause of the playing engine,
// and the statistics collector of the overlay.
#include "player/presentation/screens/player/screen/player_screen_state.h"

#include "packages/lumaplane/src/playback_session_policy.h"
#include "player/core/app_menu/app_menu.h"
#include "player/core/lifecycle/app_lifecycle_source.h"
#include "player/core/media_session/local_playback.h"
#include "player/core/playback/playing_source.h"
#include "player/core/playback/stats/frame_stats.h"
#include "player/core/playback/stats/playback_stats_collector.h"
#include "player/core/playback/stats/player_signals.h"
#include "player/core/logging/log_line.h"
#include "player/core/player/engine/mpv_properties.h"
#include "player/presentation/screens/player/stats/stats_report.h"
#include "player/core/settings/playback_settings.h"
#include "player/core/window/player_window.h"
#include "player/foundation/async/spawn.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/player/stats/stats_context.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QTimer>

namespace tavro {

// The writer answers nullopt for success and otherwise the reason as text, which copyStats puts in
// the log.
ClipboardWriter systemClipboardWriter() {
    return ClipboardWriter([](const QString& text) -> std::optional<QString> {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard) return QStringLiteral("this desktop has no clipboard");
        clipboard->setText(text);
        // A clipboard that refuses the text (no owner can be set) reads back
        // something else.
        if (clipboard->text() != text) return QStringLiteral("the clipboard did not take the text");
        return std::nullopt;
    });
}

const Provider<ClipboardWriter> clipboardWriterProvider{"clipboardWriterProvider",
                                                        [](Ref) { return systemClipboardWriter(); }};

namespace {

// The row's key in the panel ("stats-row-" + key), in the rows' order.
QString statsRowKey(StatsRowId id) {
    // The enum's value is the index, so the keys must match StatsRowId in order and number: value
    // 0 gives "playing" and value 14 gives "position". A new enumerator without a key here would
    // shift the rows after it or read past the end of the array.
    static const char* const keys[] = {"playing", "why",       "source",    "video",      "hdr",
                                       "color",   "display",   "decoder",   "rendering",  "audio",
                                       "frames",  "buffer",    "throughput", "link",      "position"};
    return QString::fromLatin1(keys[static_cast<int>(id)]);
}

}  // namespace

// ---- claims

void PlayerScreenState::attachServices() {
    // The screen's own address identifies the claims, and detachServices gives them back with the
    // same pointer. The session must be set by now, as its item is read here.
    container_.notifier(playingSourceProvider)->claim(this, session_->item().sourceId);
    if (auto publisher = container_.read(nowPlayingPublisherProvider)) publisher->claim(this);
    // The count changes after the current build of the views, never inside it.
    const QPointer<PlayerScreenState> guard(this);
    // The timer is bound to the screen, so it is dropped if the screen is destroyed first, and the
    // mounted check covers a screen that was only unmounted. The flag is set together with the
    // acquire, so detachServices releases only what was really taken.
    QTimer::singleShot(0, this, [this] {
        if (!mounted_) return;
        localPlaybackAcquired_ = true;
        container_.notifier(localPlaybackActiveProvider)->acquire();
    });
    statsSubscription_ = container_.listen(
        statsOverlayEnabledProvider,
        [guard](const auto&, const std::optional<bool>&) {
            // The guard turns null when the screen is destroyed, which makes a late callback
            // harmless.
            if (guard) guard->syncStatsCollector();
        });
    // Reading it loads the stored switch.
    (void)container_.read(statsOverlayEnabledProvider);
    followSubtitleSize();
    // A proxy listener that moved to another port takes our stream with it.
    if (auto proxy = container_.read(mediaProxyProvider))
        proxyHealSubscription_ = connect(proxy.get(), &MediaProxy::heals, this, [this](ProxyHeal heal) { onProxyHeal(heal); });
}

void PlayerScreenState::attachWindowSizer() {
    // The window takes the video's shape while the screen plays (nothing
    // happens without a managed window).
    std::shared_ptr<PlayerWindowSizer> sizer = createPlayerWindowSizer();
    // The sizer listens to this stream and not to a player, so it stays bound when the player is
    // replaced. attachPlayerServices forwards to the stream only if it exists, so a player
    // attached before this point would not reach the sizer.
    videoParams_ = std::make_unique<VideoParamsStream>();
    sizer->bindVideoParams(videoParams_.get());
    windowSizer_ = sizer;
    spawnGuarded(QStringLiteral("window sizer"), [sizer]() -> QCoro::Task<void> { co_await sizer->attach(); });
}

void PlayerScreenState::detachWindowSizer() {
    if (!windowSizer_) return;
    // Moving the sizer out first makes a second call return at the check above. The closure holds
    // its own share, so the sizer no longer depends on the member while it detaches.
    auto sizer = std::move(windowSizer_);
    spawnGuarded(QStringLiteral("window sizer"), [sizer]() -> QCoro::Task<void> { co_await sizer->detach(); });
}

void PlayerScreenState::detachServices() {
    if (auto publisher = container_.read(nowPlayingPublisherProvider)) publisher->clear(this);
    container_.notifier(playingSourceProvider)->release(this);
    if (localPlaybackAcquired_) {
        // Cleared before the release is queued, so detaching twice cannot lower the count twice.
        localPlaybackAcquired_ = false;
        auto notifier = container_.notifier(localPlaybackActiveProvider);
        // Deferred like the acquire, but without a context object: the release must still run when
        // the screen is destroyed in the meantime. For that reason it captures the notifier and
        // not the screen.
        QTimer::singleShot(0, [notifier] { notifier->release(); });
    }
    statsSubscription_.close();
    subtitleSizeSubscription_.close();
    disconnect(proxyHealSubscription_);
}

void PlayerScreenState::publishNowPlaying() {
    if (!mounted_) return;
    auto publisher = container_.read(nowPlayingPublisherProvider);
    if (!publisher) return;
    // A complete record is built each time and published under the claim made in attachServices.
    // Without a player it counts as not playing.
    NowPlaying record;
    record.title = title();
    if (record.title.isEmpty()) record.title = currentAppLocalizations()->playerUntitled();
    record.isPlaying = player_ && player_->isPlaying();
    record.hasNext = hasNext();
    // Paired devices show the title and play state too, so the change is announced to them along
    // with the menu.
    notifyRemote();
    publisher->publish(this, record);
}

// ---- the playing engine

void PlayerScreenState::attachPlayerServices(const VideoPlayerPtr& player) {
    // Detaching first lets this be called again for each new player without doubled connections. A
    // null player just leaves everything detached.
    detachPlayerServices();
    if (!player) return;
    if (videoParams_) {
        VideoParamsStream* stream = videoParams_.get();
        // The stream is the receiver, so the connection ends with it. It is also kept in the list,
        // so that a replaced player stops feeding its video shape to the window.
        playerServiceConnections_.push_back(connect(player.get(), &VideoPlayer::videoParamsChanged, stream,
                                                    [stream](const VideoParams& params) { Q_EMIT stream->params(params); }));
    }
    // The notice is given once per player, so a new player may give it again.
    audioUndecodableSaid_ = false;
    playerServiceConnections_.push_back(
        connect(player.get(), &VideoPlayer::audioUndecodable, this, &PlayerScreenState::onAudioUndecodable));
    auto lifecycle = container_.read(appLifecycleSourceProvider);
    const QPointer<PlayerScreenState> guard(this);
    // The policy is told through the callback whether a source switch is under way. It gets the
    // player itself and not a share of it, so detachPlayerServices has to dispose of it while the
    // player is still alive. Without a lifecycle source it starts with no known state.
    sessionPolicy_ = std::make_unique<lumaplane::PlaybackSessionPolicy>(
        [guard] { return guard && guard->switchingSource(); }, *player, lifecycle ? std::optional<AppLifecycleState>(lifecycle->state()) : std::nullopt,
        lifecycle.get());
    // Only a player backed by the engine has this property to watch. The value is used for the
    // statistics alone in this code, so a failure to observe it is logged and playback goes on
    // with hardwareDecoder_ empty.
    if (player->isEngineBacked()) {
        try {
            hardwareDecoderObservation_ = player->observeProperty(
                QString(mpv::hwdecCurrent), [guard](const std::optional<QString>& value) {
                    if (guard) guard->hardwareDecoder_ = value;
                });
        } catch (...) {
            logLine(QStringLiteral("[PlayerScreen] Could not watch the hardware decoder: ") +
                    describeException(std::current_exception()));
        }
    }
    // This reads player_ and not the argument, so the member must already hold the new player for
    // the collector to follow it.
    syncStatsCollector();
}

void PlayerScreenState::detachPlayerServices() {
    for (const auto& connection : playerServiceConnections_) disconnect(connection);
    playerServiceConnections_.clear();
    // The observation ends before the value it fills is cleared, so the next player does not start
    // out showing the decoder of the previous one.
    hardwareDecoderObservation_.reset();
    hardwareDecoder_.reset();
    if (sessionPolicy_) {
        sessionPolicy_->dispose();
        sessionPolicy_.reset();
    }
    stopStatsCollector();
}

void PlayerScreenState::onAudioUndecodable(const QString& codec) {
    // The signal may come more than once for a player; only the first leads to a log line and a
    // toast.
    if (audioUndecodableSaid_ || !mounted_) return;
    audioUndecodableSaid_ = true;
    logLine(QStringLiteral("[PlayerScreen] The audio track cannot be played here: no decoder for codec ") +
            (codec.isEmpty() ? QStringLiteral("(unnamed)") : codec));
    showToast(currentAppLocalizations()->playerAudioUnsupported(), ToastKind::error);
}

// ---- statistics

void PlayerScreenState::syncStatsCollector() {
    // Brings the collector in line with the present state, so it can be called after any change.
    // It runs only with the overlay on, a player present, the screen mounted and no casting;
    // otherwise a running collector is stopped.
    const bool on = StatsOverlayEnabled::isOn(container_.read(statsOverlayEnabledProvider));
    VideoPlayerPtr player = player_;
    if (!on || !player || !mounted_ || casting_) {
        stopStatsCollector();
        return;
    }
    // The same player keeps its collector and the samples gathered so far. Another player gets a
    // fresh one, so the graphs do not mix two players.
    if (statsCollector_ && statsPlayer_ == player.get()) return;
    stopStatsCollector();
    statsPlayer_ = player.get();
    statsCollector_ = std::make_shared<PlaybackStatsCollector>(std::shared_ptr<FrameStatsSampler>(samplerFor(*player, true)),
                                                               PlayerSignals::of(*player), timers_);
    // Connected before the start, so the first sample cannot be missed.
    connect(statsCollector_.get(), &PlaybackStatsCollector::latestChanged, this, [this] { Q_EMIT statsChanged(); });
    statsCollector_->start();
    Q_EMIT statsChanged();
}

void PlayerScreenState::stopStatsCollector() {
    if (!statsCollector_) return;
    // The member is emptied before statsChanged goes out, so a view that reads stats() in response
    // gets an empty map. The disconnect keeps samples that arrive during the asynchronous disposal
    // from reaching the screen, and the closure holds the collector for that time.
    auto collector = std::move(statsCollector_);
    statsPlayer_ = nullptr;
    disconnect(collector.get(), nullptr, this, nullptr);
    spawnGuarded(QStringLiteral("statistics end"), [collector]() -> QCoro::Task<void> { co_await collector->dispose(); });
    Q_EMIT statsChanged();
}

StatsContext PlayerScreenState::statsContext() const {
    // Collects what is known at this moment. Player and plan inputs may each be absent, and their
    // fields then keep the defaults of StatsContextInputs.
    StatsContextInputs in;
    if (player_) {
        const PlayerState& state = player_->state();
        in.audioTrack = state.track.audio;
        in.videoTrack = state.track.video;
        in.hardwareDecoder = hardwareDecoder_;
        // The engine's duration goes through the timeline, so the context carries the resolved
        // length and not the raw engine value.
        in.duration = timeline_.resolveDuration(std::chrono::duration_cast<Micros>(state.duration));
    }
    in.effectiveRung = effectiveRung_;
    in.playingLocalFile = playingLocalFile_;
    in.plan = plan_;
    // No chosen rung counts as the automatic one.
    in.chosenRung = qualityRung_.value_or(QualityRung::autoRung());
    if (planInputs_) {
        in.knownFailures = planInputs_->knownFailures;
        in.videoHeight = planInputs_->videoHeight;
        in.bitrateKbps = planInputs_->bitrateKbps;
        in.recentStall = planInputs_->recentStall;
        in.sourceCodec = sourceCodecOf(*planInputs_);
        in.sourceContainer = sourceContainerOf(*planInputs_);
        in.dolbyVisionProfile = planInputs_->dolbyVisionProfile;
        // An empty format string is treated as unknown and leaves the field unset.
        if (planInputs_->hdrFormat && !planInputs_->hdrFormat->isEmpty()) in.hdrFormat = planInputs_->hdrFormat;
    }
    in.now = clock_.now();
    return buildStatsContext(in);
}

QVariantMap PlayerScreenState::stats() const {
    // Until the first sample arrives the map is empty, without even the "rows" key, so a view has
    // to cope with missing entries.
    if (!statsCollector_ || !statsCollector_->latest()) return {};
    const StatsSample& sample = *statsCollector_->latest();
    const StatsContext context = statsContext();
    const auto l10n = currentAppLocalizations();
    const AppFormatters formatters(*l10n);
    QVariantList rows;
    for (const StatsRow& row : statsRows(sample, context, StatsDensity::full)) {
        const char* tone = row.tone == StatsTone::good ? "good" : row.tone == StatsTone::warn ? "warn" : "normal";
        rows << QVariantMap{{QStringLiteral("id"), statsRowKey(row.id)},
                            {QStringLiteral("label"), formatters.statsRowLabel(row.id)},
                            {QStringLiteral("value"), formatters.statsValue(row.value)},
                            {QStringLiteral("tone"), QString::fromLatin1(tone)},
                            {QStringLiteral("pill"), row.pill ? formatters.statsPill(*row.pill) : QString()}};
    }
    QVariantList throughput;
    QVariantList buffer;
    for (const StatsPoint& point : sample.points) {
        // A point without a measured throughput adds an invalid QVariant instead of being skipped,
        // which keeps both lists as long as the points. With 800, nothing and 900 measured, the
        // list is 800, invalid, 900, and index 2 still means the same moment in the buffer list.
        throughput << (point.throughputKbps ? QVariant(double(*point.throughputKbps)) : QVariant());
        buffer << QVariant(double(point.bufferAheadMs));
    }
    return {{QStringLiteral("rows"), rows},
            {QStringLiteral("throughput"), throughput},
            {QStringLiteral("buffer"), buffer}};
}

void PlayerScreenState::copyStats() {
    // Before the first sample there is nothing to copy, and the call ends without a toast.
    if (!statsCollector_ || !statsCollector_->latest()) return;
    const QString text = statsClipboardText(*statsCollector_->latest(), statsContext(), QCoreApplication::applicationVersion());
    const auto l10n = currentAppLocalizations();
    const ClipboardWriter write = container_.read(clipboardWriterProvider);
    std::optional<QString> failure;
    try {
        // A returned reason, an empty writer and an exception all end up in failure, so one branch
        // below logs the detail and shows the user a general message.
        failure = write ? write(text) : std::optional<QString>(QStringLiteral("no clipboard"));
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    if (failure) {
        logLine(QStringLiteral("[PlayerScreen] Could not copy stats: ") + *failure);
        showToast(l10n->playerStatsCopyFailed(), ToastKind::error);
        return;
    }
    showToast(l10n->playerStatsCopied(), ToastKind::success);
}

void PlayerScreenState::hideStats() {
    // Only the switch is changed here. The listener set up in attachServices sees the change and
    // has syncStatsCollector stop the collector.
    auto overlay = container_.notifier(statsOverlayEnabledProvider);
    spawnGuarded(QStringLiteral("statistics off"), overlay->set(false));
}

}  // namespace tavro
