#pragma once

// The player screen's state: it plays one file of one item of one source
// from its route to its end. It loads (downloaded copy or stream, plan,
// resume, transport), opens the engine, starts playback and the progress
// reports, and lets go of everything at its end.
//
// Work that waits never touches a screen that has gone: every coroutine holds
// the state alive and checks its load ticket after each wait (a ticket stops
// being current when a newer load begins or the screen ends). Loads are never
// cancelled, they are outrun. The QML page binds the properties and calls the
// invokables; `PlayerScreenHost` owns the state for the page.
#include "player/core/cast/cast_session.h"
#include "player/core/playback/adaptation_policy.h"
#include "player/core/playback/loading_step.h"
#include "player/core/playback/playback_decisions.h"
#include "player/core/playback/playback_memory.h"
#include "player/core/playback/playback_planner.h"
#include "player/core/playback/playback_progress_store.h"
#include "player/core/playback/playback_transport.h"
#include "player/core/playback/source_switch_gate.h"
#include "player/core/playback/stats/stats_context.h"
#include "player/core/playback/subtitle_size.h"
#include "player/core/player/fullscreen_controller.h"
#include "player/core/player/engine/mpv_player.h"
#include "player/core/player/engine/video_player.h"
#include "player/core/player/player_exit_guard.h"
#include "player/core/remote/remote_target.h"
#include "player/foundation/async/async_semaphore.h"
#include "player/foundation/async/generation.h"
#include "player/foundation/state/provider_container.h"
#include "player/presentation/screens/player/screen/engine_feeds.h"
#include "player/presentation/screens/player/keys/player_keys.h"
#include "player/presentation/screens/player/screen/player_screen_params.h"
#include "player/presentation/screens/player/tracks/subtitle_delay.h"
#include "player/presentation/screens/player/tracks/subtitle_selection.h"
#include "player/presentation/screens/player/tracks/subtitle_tracks.h"
#include "player/presentation/screens/player/up_next/segment_skipper.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace lumaplane {
class PlaybackSessionPolicy;
}

namespace tavro {

class PlaybackMonitor;
class PlaybackStatsCollector;
class AdaptationPolicy;
class PlayerWindowSizer;
class VideoParamsStream;
class SubtitleSheetModel;
class UpNextController;
class UpNextCountdown;
struct SequenceNeighbour;

class AppLocalizations;
class MpvLogForwarder;

// A load outrun before its player existed; the pipeline drops it silently.
class SupersededLoad : public std::runtime_error {
public:
    SupersededLoad() : std::runtime_error("superseded load") {}
};

// Where the screen's engine players come from (tests script them).
extern const Provider<PlayerFactory> playbackPlayerFactoryProvider;

// Asks whether to resume (saved seconds, duration seconds) over `context`:
// true resume, false start over, none dismissed.
using ResumeQuestion = std::function<QCoro::Task<std::optional<bool>>(QQuickItem* context, int, int)>;
// The resume dialog; tests answer it themselves.
extern const Provider<ResumeQuestion> resumeQuestionProvider;

// Puts text on the system clipboard: none when it took it, else why not.
using ClipboardWriter = std::function<std::optional<QString>(const QString& text)>;
// The desktop's clipboard.
ClipboardWriter systemClipboardWriter();
// The system clipboard's writer; tests stand in for a desktop without one.
extern const Provider<ClipboardWriter> clipboardWriterProvider;

// A time as whole seconds, rounded down ("12"), for the screen's log lines.
QString wholeSeconds(std::chrono::microseconds t);

class PlayerScreenState : public QObject, public std::enable_shared_from_this<PlayerScreenState> {
    Q_OBJECT
    Q_MOC_INCLUDE("player/presentation/widgets/video_controls/up_next_countdown.h")
    // The view: loading (with its step), error, or playing.
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString loadingText READ loadingText NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // The engine player (for the video item) and its view for the chrome.
    Q_PROPERTY(tavro::VideoPlayer* videoPlayer READ videoPlayer NOTIFY changed)
    Q_PROPERTY(tavro::ChromePlayer* player READ chromePlayer CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(qint64 startOffsetMs READ startOffsetMs NOTIFY changed)
    Q_PROPERTY(qint64 totalDurationMs READ totalDurationMs NOTIFY changed)
    // The chrome's panel controls.
    Q_PROPERTY(int audioTrackCount READ audioTrackCount NOTIFY changed)
    Q_PROPERTY(QString audioLabel READ audioLabel NOTIFY changed)
    Q_PROPERTY(QString subtitleLabel READ subtitleLabel NOTIFY changed)
    Q_PROPERTY(bool hasQuality READ hasQuality NOTIFY changed)
    Q_PROPERTY(QString qualityLabel READ qualityLabel NOTIFY changed)
    Q_PROPERTY(int scaling READ scalingIndex NOTIFY changed)
    Q_PROPERTY(bool alwaysOnTop READ alwaysOnTop NOTIFY changed)
    Q_PROPERTY(bool isFullscreen READ isFullscreen NOTIFY changed)
    Q_PROPERTY(bool fullscreenAvailable READ fullscreenAvailable NOTIFY changed)
    // The statistics panel: shown while the overlay is on and a collector
    // runs; {rows, throughput, buffer} of the last reading.
    // The user's subtitle size (SubtitleSize: 0 small .. 3 extra large;
    // medium while the setting loads), for the HDR surface's subtitle view.
    Q_PROPERTY(int subtitleSize READ subtitleSizeIndex NOTIFY subtitleSizeChanged)
    Q_PROPERTY(bool statsShown READ statsShown NOTIFY statsChanged)
    Q_PROPERTY(QVariantMap stats READ stats NOTIFY statsChanged)
    // Up next and skippable segments: previous and next items, the prompt
    // ({pillLabel, eyebrow, secondaryLine, cardTitle}, empty when none) and
    // its countdown, the segment at the position ({key, type, startMs,
    // endMs, label}, empty when none).
    Q_PROPERTY(bool hasNext READ hasNext NOTIFY upNextChanged)
    Q_PROPERTY(bool hasPrevious READ hasPrevious NOTIFY upNextChanged)
    Q_PROPERTY(bool upNextShown READ upNextShown NOTIFY upNextChanged)
    Q_PROPERTY(QVariantMap upNextPrompt READ upNextPrompt NOTIFY upNextChanged)
    Q_PROPERTY(tavro::UpNextCountdown* upNextCountdown READ upNextCountdown NOTIFY upNextChanged)
    Q_PROPERTY(QVariantMap skipSegment READ skipSegment NOTIFY upNextChanged)
    // Casting: the cast button (only where the source casts and the device
    // can), its connection state (CastConnection) and tooltip; while a
    // receiver plays the screen shows a placeholder with the receiver's
    // status, and the segment at the receiver's position.
    Q_PROPERTY(bool castButtonShown READ castButtonShown NOTIFY castChanged)
    Q_PROPERTY(int castConnection READ castConnectionIndex NOTIFY castChanged)
    Q_PROPERTY(QString castTooltip READ castTooltip NOTIFY castChanged)
    Q_PROPERTY(bool casting READ castPlaceholderShown NOTIFY castChanged)
    Q_PROPERTY(bool castLost READ castLost NOTIFY castChanged)
    Q_PROPERTY(QString castStatus READ castStatus NOTIFY castChanged)
    Q_PROPERTY(QString castTitle READ castTitle NOTIFY castChanged)
    Q_PROPERTY(QVariantMap castSkipSegment READ castSkipSegment NOTIFY castChanged)

public:
    using Micros = std::chrono::microseconds;

    PlayerScreenState(ProviderContainer& container, PlayerScreenParams params, QQuickItem* host = nullptr);
    ~PlayerScreenState() override;

    // The lifecycle: start once after creation, new parameters (another file
    // in the same screen), end once when the screen goes.
    void start();
    void didUpdateParams(PlayerScreenParams params);
    void end();

    bool mounted() const { return mounted_; }
    const PlayerScreenParams& params() const { return params_; }

    bool isLoading() const { return isLoading_; }
    QString loadingText() const;
    bool hasError() const { return static_cast<bool>(errorText_); }
    QString errorText() const;
    VideoPlayer* videoPlayer() const { return player_.get(); }
    const VideoPlayerPtr& player() const { return player_; }
    ChromePlayer* chromePlayer() const { return chromePlayer_.get(); }
    QString title() const;
    qint64 startOffsetMs() const { return timeline_.startOffset.count() / 1000; }
    qint64 totalDurationMs() const { return timeline_.totalDuration ? timeline_.totalDuration->count() / 1000 : 0; }

    // What tests and the other parts of the screen read.
    const std::optional<PlaybackPlan>& plan() const { return plan_; }
    const StreamTimeline& timeline() const { return timeline_; }
    bool playingLocalFile() const { return playingLocalFile_; }
    bool directPlay() const { return directPlay_; }
    std::optional<Micros> realDuration() const { return realDuration_; }
    std::optional<int> savedPositionSeconds() const { return savedPositionSeconds_; }
    const std::optional<QualityRung>& qualityRung() const { return qualityRung_; }
    const std::vector<QualityRung>& qualityLadder() const { return qualityLadder_; }
    std::uint64_t loadGeneration() const { return loads_.value(); }
    Micros realPosition() const;
    // Health verification of the current stream and the last fallback that
    // switched (reason and the policy's detail).
    bool verifying() const { return static_cast<bool>(adaptation_); }
    const std::optional<FallbackToTranscode>& statsFallback() const { return statsFallback_; }
    std::optional<Micros> lastRealPosition() const { return lastRealPosition_; }
    bool reopening() const { return reopenGeneration_ && *reopenGeneration_ == loads_.value(); }
    // The media's real duration: the known total, else the timeline's start
    // plus what the engine reports (zero without a player).
    Micros realMediaDuration() const;

    // Tracks as offered and shown.
    const std::vector<AudioTrack>& audioTracks() const { return audioTracks_; }
    const std::optional<AudioTrack>& selectedAudio() const { return selectedAudio_; }
    const std::vector<SubtitleTrack>& subtitleTracks() const { return subtitleTracks_; }
    const std::optional<SubtitleTrack>& selectedSubtitle() const { return selectedSubtitle_; }
    const std::optional<SubtitleIntent>& subtitleIntent() const { return subtitleIntent_; }
    int audioTrackCount() const { return int(audioTracks_.size()); }
    QString audioLabel() const;
    QString subtitleLabel() const;
    bool hasQuality() const;
    QString qualityLabel() const;
    VideoScaling scaling() const { return scaling_; }
    int scalingIndex() const { return scaling_ == VideoScaling::fill ? 1 : 0; }
    bool alwaysOnTop() const { return alwaysOnTop_; }
    bool isFullscreen() const { return fullscreen_ && fullscreen_->isFullscreen(); }
    bool fullscreenAvailable() const { return fullscreen_ && fullscreen_->available(); }
    SubtitleDelayController& subtitleDelay();
    SubtitleSize subtitleSize() const { return subtitleSize_; }
    int subtitleSizeIndex() const { return int(subtitleSize_); }
    bool statsShown() const { return static_cast<bool>(statsCollector_); }
    QVariantMap stats() const;
    StatsContext statsContext() const;
    Q_INVOKABLE void copyStats();
    Q_INVOKABLE void hideStats();
    UpNextController& upNext();
    SegmentSkipper& segments() { return segments_; }
    bool hasNext() const;
    bool hasPrevious() const;
    bool upNextShown() const;
    QVariantMap upNextPrompt() const;
    UpNextCountdown* upNextCountdown() const;
    QVariantMap skipSegment() const;
    Q_INVOKABLE void playNext();
    Q_INVOKABLE void playPrevious();
    Q_INVOKABLE void cancelUpNext();
    Q_INVOKABLE void setUpNextEngaged(bool engaged);
    // Pointer or key activity in the chrome.
    Q_INVOKABLE void noteInput();

    // The one seek of the screen, in real media time.
    QCoro::Task<void> seekToReal(Micros target);
    Q_INVOKABLE void seekToRealMs(qint64 target);
    Q_INVOKABLE void togglePlayPause();
    // The error view's Retry: a new load of the same file; a press while
    // one runs joins it.
    Q_INVOKABLE void retry();
    QCoro::Task<void> retryTask();

    // A key press on the playing screen (Qt key, modifiers, auto-repeat);
    // true when the screen handled it.
    Q_INVOKABLE bool handleKey(int key, int modifiers, bool autoRepeat);
    // A relative seek from the real position, clamped to the media.
    void skipBy(std::chrono::milliseconds delta);
    Q_INVOKABLE void toggleFullscreen();
    Q_INVOKABLE void toggleAlwaysOnTop();
    Q_INVOKABLE void toggleScaling();
    void setScaling(VideoScaling scaling);

    // The chrome's choosers.
    Q_INVOKABLE void showQualitySelector();
    QCoro::Task<void> showQualitySelectorTask();
    Q_INVOKABLE void showAudioSelector();
    Q_INVOKABLE void showSubtitleSelector();
    QCoro::Task<void> showAudioSelectorTask();
    QCoro::Task<void> showSubtitleSelectorTask();
    // A track picked elsewhere (remote control, the route): audio by id,
    // subtitles by id or none for off.
    QCoro::Task<void> selectTrack(TrackKind kind, std::optional<QString> id);
    // What remote control sees of the screen (sequence as the controller counts).
    BridgePlaybackSnapshot describe(quint64 sequence) const;
    // A user's subtitle pick (none: off).
    QCoro::Task<void> pickSubtitle(std::optional<SubtitleTrack> track);

    // Casting.
    bool castSupported() const;
    bool castButtonShown() const;
    bool castPlaceholderShown() const;
    int castConnectionIndex() const;
    QString castTooltip() const;
    bool castLost() const;
    QString castStatus() const;
    QString castTitle() const;
    QVariantMap castSkipSegment() const;
    // The chrome's cast button: pick a device and hand the item to it.
    Q_INVOKABLE void showCastDevicePicker();
    QCoro::Task<void> showCastDevicePickerTask();
    // The placeholder's skip button: seek the receiver.
    Q_INVOKABLE void castSkipToMs(qint64 target);

Q_SIGNALS:
    void changed();
    // Keys and media keys ask the chrome to show.
    void revealChrome();
    void statsChanged();
    void subtitleSizeChanged();
    void upNextChanged();
    void castChanged();

private:
    using Ticket = Generation::Ticket;

    void redraw() { Q_EMIT changed(); }
    bool isCurrentLoad(const Ticket& g) const { return mounted_ && g.isCurrent(); }

    // ---- load pipeline
    QCoro::Task<void> initializePlayer();
    QCoro::Task<void> runLoad(Ticket g);
    void setLoadingStep(const LoadingStep& step);
    std::optional<int> consumeResumeOverride();
    QCoro::Task<void> fetchProgressAndEpisodes(Ticket g);
    QCoro::Task<void> fetchDetail(Ticket g);
    QCoro::Task<void> resolveQualityForFile(std::optional<PlaybackOffer> offer, Ticket g);
    QCoro::Task<QualityRung> storedDefaultQuality();
    QCoro::Task<std::shared_ptr<PlaybackMemory>> openPlaybackMemory();
    QCoro::Task<std::shared_ptr<PlaybackProgressStore>> openProgressStore();
    std::optional<Micros> resolveRealDuration(const std::optional<PlaybackOffer>& offer) const;
    std::optional<LinkPath> currentLinkPath() const;
    // A downloaded file: where it was stored, else under the documents
    // folder's "downloads" by its name, else the stored path below the
    // documents folder. Regular files only.
    static QCoro::Task<std::optional<QString>> resolveDownloadedFilePath(QString path);
    QCoro::Task<std::optional<ResumePlan>> resumePlanFor(Ticket g, std::optional<Micros> duration);
    void applySource(const PlaybackSource& source);
    void showError(std::function<QString(const AppLocalizations&)> text);
    // An engine error in the words that name its cause (the open failure
    // of a file that is still there is one that cannot be played).
    void showEngineError(const QString& text);
    QCoro::Task<void> nameOpenFailure(QString text, Ticket g);
    void resetPerFileState();
    QCoro::Task<void> playDownloadedCopy(Ticket g, QString path, bool withReporter);

    // ---- engine open
    // `verifying`: the plan of a stream whose delivery is still being
    // verified (none for a downloaded copy).
    QCoro::Task<VideoPlayerPtr> openPlayerAndStart(QString url, QMap<QString, QString> headers, Ticket g,
                                                   ResumePlan resume, std::optional<PlaybackPlan> verifying);
    QCoro::Task<bool> bailIfPlayerSuperseded(VideoPlayerPtr player, Ticket g);
    void setPlayer(VideoPlayerPtr player);
    void subscribePlayer(const VideoPlayerPtr& player);
    void cancelPlayerSubscriptions();
    void onPlaybackProgress();
    void onEngineDuration(std::chrono::milliseconds duration);
    QCoro::Task<void> adoptEngineDuration(Micros measured, Ticket g);
    void onPlaybackCompleted();
    QCoro::Task<void> judgeEnd(Ticket g);
    void onPlaybackError(const QString& text);

    // ---- audio and subtitle tracks
    QCoro::Task<void> selectTrackTask(TrackKind kind, std::optional<QString> id);
    void onTracksChanged();
    void syncSelectedAudioTrack();
    QCoro::Task<void> setAudioTrack(VideoPlayerPtr player, EngineAudioTrack track);
    QCoro::Task<bool> rememberAudioLanguage(QString language);
    void applySubtitleTracks(const QList<EngineSubtitleTrack>& engineTracks);
    void refreshSubtitleTracks();
    void syncSelectedSubtitleTrack();
    std::optional<SubtitleSelectionTarget> appliedSubtitleTarget() const;
    void resetPendingSubtitleSelection(int generation);
    bool canApplySubtitleSelection(int generation) const;
    QCoro::Task<int> applySubtitleSelection(std::optional<SubtitleTrack> track, bool keepNudge = false,
                                            SubtitleNotice loadFailedNotice = SubtitleNotice::loadFailed);
    QCoro::Task<bool> setSubtitleTrack(int generation, EngineSubtitleTrack track, std::optional<QString> serverId);
    struct ResolvedSubtitle {
        std::optional<SubtitleNotice> failure;
        std::optional<EngineSubtitleTrack> track;
    };
    QCoro::Task<ResolvedSubtitle> resolveEngineSubtitleTrack(SubtitleTrack track, int generation);
    QCoro::Task<std::optional<EngineSubtitleTrack>> fetchTextSubtitleTrack(SubtitleTrack track);
    QCoro::Task<void> rememberSubtitlePreference(std::optional<SubtitleTrack> track, int generation);
    QCoro::Task<void> loadSubtitleOffsets(Ticket g);
    void resetTracksForFile();
    // The toast's id, none when the screen shows no toasts (unmounted, or no
    // toast layer above it).
    std::optional<int> showToast(const QString& text, ToastKind kind = ToastKind::info);
    // Closes that toast if it still shows.
    void closeToast(std::optional<int> id);

    // ---- the automatic subtitle choice: the stored preference, the choice
    // carried over a change of stream
    QCoro::Task<void> fetchSubtitlePreference(Ticket g);
    QCoro::Task<void> applySubtitlePreference();
    QCoro::Task<std::optional<SubtitleTrack>> preferenceTrackTarget(PreferTrack preference, VideoPlayerPtr player);
    bool preferenceWaitsForMpv(const SubtitleTrack& track);
    bool preferenceMatchWaitsForMpv();
    void resumePreferenceWaitingForMpv();
    void armEmbeddedPreferenceBackstop(const VideoPlayerPtr& player, int settleGeneration);
    void cancelEmbeddedPreferenceBackstop();
    int beginTracksSettle();
    bool settleTracks(int round, const VideoPlayerPtr& player);
    // Reads the engine's stream indices through the switch gate while
    // `check` holds; none when the gate did not let it run.
    QCoro::Task<std::optional<SubtitleStreamIndices>> streamIndicesThroughGate(VideoPlayerPtr player,
                                                                               std::function<bool()> check);
    QCoro::Task<std::optional<SubtitleIntent>> captureSubtitleIntent(VideoPlayerPtr player);
    QCoro::Task<void> restoreSubtitleIntent();
    void holdSubtitleIntent(std::optional<SubtitleIntent> intent);
    QCoro::Task<ResolvedSubtitle> fetchImageSubtitleTrack(SubtitleTrack track, int generation);
    void discardSidecars();

    // ---- health verification, fallback and recovery
    void startVerification(const PlaybackPlan& plan);
    void stopVerification();
    void onHealthSample(const HealthSample& sample, const std::shared_ptr<AdaptationPolicy>& policy);
    QCoro::Task<void> fallbackToTranscode(FallbackToTranscode action);
    void reopenLostSource(const QString& reason, bool keepPaused = false,
                          std::optional<PlaybackIssue> issue = std::nullopt);
    QCoro::Task<void> runReopen(Ticket g, QString reason, bool keepPaused, std::optional<PlaybackIssue> issue,
                                Micros at);
    void onProxyHeal(ProxyHeal heal);
    void showLostSourceError(const QString& reason, std::exception_ptr error = nullptr,
                             std::optional<PlaybackIssue> issue = std::nullopt);
    QCoro::Task<void> runRetry(std::uint64_t generation);

    // ---- casting
    void attachCast();
    void detachCast();
    void onCastingChanged(bool casting);
    void onCastSession(const std::optional<CastSession>& session);
    QCoro::Task<void> restartLocalPlayback();
    // True when the load was handed to the chosen cast target.
    QCoro::Task<bool> castToTargetIfSet(ResumePlan resume, QString fileId, Ticket g);
    QCoro::Task<bool> handOffToCastTarget(ResumePlan resume, QString fileId, Ticket g);
    // This screen's film went to a receiver: the screen steps aside for the cast.
    void stepAsideForCast();
    // A cast that took this film over while it was still loading here ends
    // that load (and the server's session for it).
    void endLocalLoadForCast();
    // This screen's film plays here while another is cast.
    void playHereBesideCast();
    CastContent castContent(const QString& fileId) const;
    // The own server's receivers get the screen's subtitle tracks; other
    // sources give their receivers their own.
    bool castsOwnSubtitles() const;
    std::vector<CastSubtitleTrack> castSubtitleTracks() const;
    std::optional<Micros> knownCastDuration() const;
    std::optional<Micros> castPosition() const;
    QCoro::Task<void> castSeekToReal(Micros target);
    void showCastFailure(std::exception_ptr error, const CastDevice& device);

    // ---- remote control
    void attachRemoteTarget();
    void detachRemoteTarget();
    void notifyRemote();

    // ---- services held while the screen lives, and while a player plays
    void attachServices();
    void detachServices();
    void attachWindowSizer();
    void detachWindowSizer();
    void publishNowPlaying();
    void attachPlayerServices(const VideoPlayerPtr& player);
    void detachPlayerServices();
    void syncStatsCollector();
    void stopStatsCollector();
    void onAudioUndecodable(const QString& codec);
    // The subtitle size setting, followed while the screen lives and handed
    // to every engine it plays on.
    void followSubtitleSize();
    void noteSubtitleSize(const AsyncValue<SubtitleSize>& value);
    void applyEngineSubtitleSize();

    // ---- source switch and quality
    bool switchingSource() const;
    // True when the engine now plays the new source; false when the switch
    // did not run or was overtaken; fails with the transport's error.
    QCoro::Task<bool> switchSource(PlaybackPlan plan, Micros startAt);
    QCoro::Task<PositionFeed> attachSource(VideoPlayerPtr player, PlaybackSource source, Micros startAt);
    QString autoDeliverySubtitle() const;
    OriginalDelivery originalDelivery() const;
    std::optional<QString> qualityClampNote() const;

    // ---- up next and segments
    // A segment as the skip buttons read it ({key, type, startMs, endMs, label}).
    static QVariantMap segmentView(const MediaSegment& segment);
    void resetUpNextForLoad();
    QCoro::Task<void> fetchUpNextAndSegments(Ticket g);
    QCoro::Task<void> loadAutoSkipPreference();
    void trackEnd(bool measured);
    void onUpNextProgress();
    void onUpNextCompleted();
    void noteSeekBack();
    void replacePlayerRoute(const QString& location);
    QCoro::Task<void> navigateToEpisode(QString episodeId, QString fileId, QString title, int season);
    QCoro::Task<void> navigateToSequence(SequenceNeighbour neighbour);

    // ---- commands
    void runKeyCommand(const PlayerKeyCommand& command);
    QCoro::Task<void> loadScaling();
    QCoro::Task<void> applyScaling();
    void attachFullscreen();

    // ---- lifecycle
    QCoro::Task<void> disposePlayer();
    QCoro::Task<void> disposePlayerNow();
    QCoro::Task<void> terminateHlsSession();
    QCoro::Task<void> switchToFile();
    QCoro::Task<void> saveProgress();
    static QCoro::Task<void> releasePlayer(VideoPlayerPtr player);

    ProviderContainer& container_;
    QPointer<QQuickItem> host_;
    PlayerScreenParams params_;
    bool mounted_ = false;
    bool started_ = false;
    bool ended_ = false;
    Clock& clock_;
    TimerFactory& timers_;

    // Load state.
    Generation loads_;
    bool isLoading_ = true;
    std::function<QString(const AppLocalizations&)> errorText_;
    std::optional<LoadingStep> loadingStep_;
    std::shared_ptr<PlaybackSession> session_;
    std::shared_ptr<ProgressReporter> progress_;
    std::shared_ptr<PlaybackProgressStore> progressStore_;
    bool playingLocalFile_ = false;
    bool directPlay_ = false;
    std::optional<int> resumeOverride_;
    // The last position a receiver reported for this screen's cast.
    std::optional<Micros> castReachedAt_;
    std::optional<int> savedPositionSeconds_;
    std::optional<int> savedDurationSeconds_;
    std::optional<QDateTime> lastWatchedAt_;
    std::optional<int> runtimeMinutes_;
    std::optional<PlaybackDetail> detail_;
    std::optional<QString> showId_;
    std::optional<int> seasonNumber_;
    std::optional<Micros> realDuration_;
    // The file's size as its source lists it (a file source's from its
    // scan, a server's from its media record).
    std::optional<qint64> fileBytes_;
    StreamTimeline timeline_;
    std::shared_ptr<PlaybackTransport> transport_;
    std::optional<PlaybackPlan> plan_;
    std::optional<PlanInputs> planInputs_;
    std::optional<QString> fileId_;
    std::shared_ptr<PlaybackMemory> memory_;
    std::optional<QString> serverKey_;
    bool viaPeer_ = false;
    bool fullPlaylist_ = false;
    std::optional<QualityRung> qualityRung_;
    std::optional<QualityRung> effectiveRung_;
    std::vector<QualityRung> qualityLadder_;
    QStringList preferredAudioLanguages_;

    // Engine open.
    VideoPlayerPtr player_;
    // The player as the progress reporter reads it. Reporters only watch it
    // (they never keep a player alive), so it lives here, as long as the
    // player is the screen's.
    std::shared_ptr<ProgressSubject> progressSubject_;
    std::unique_ptr<ChromePlayer> chromePlayer_;
    std::unique_ptr<MpvLogForwarder> logForwarder_;
    std::vector<QMetaObject::Connection> playerConnections_;
    std::shared_ptr<PlayerExitGuard::Registration> exitRegistration_;
    Micros furthestPosition_{0};
    bool playbackAdvanced_ = false;
    bool watchedReported_ = false;

    // Tracks.
    SourceSwitchGate switchGate_;
    std::vector<AudioTrack> audioTracks_;
    QMap<QString, EngineAudioTrack> audioTracksById_;
    std::optional<AudioTrack> selectedAudio_;
    std::vector<SubtitleTrack> serverSubtitleTracks_;
    std::vector<SubtitleTrack> subtitleTracks_;
    std::optional<SubtitleTrack> selectedSubtitle_;
    std::optional<SubtitleSelectionTarget> subtitleTarget_;
    int subtitleSelectionGeneration_ = 0;
    bool engineListsSubtitles_ = false;
    bool userChoseSubtitles_ = false;
    QMap<QString, EngineSubtitleTrack> engineSubtitleTracks_;
    std::vector<SubAddedTrack> subAddedTracks_;
    struct TextFetch {
        std::optional<EngineSubtitleTrack> body;
        Completer done;
    };
    std::map<QString, std::shared_ptr<TextFetch>> textFetches_;
    std::unique_ptr<SerialChain> preferenceWrites_ = std::make_unique<SerialChain>();
    std::unique_ptr<SubtitleDelayController> subtitleDelay_;

    // The automatic subtitle choice.
    std::optional<SubtitlePreference> subtitlePreference_;
    bool preferenceApplied_ = false;
    int preferenceRetries_ = 0;
    std::optional<SubtitleIntent> subtitleIntent_;
    bool restoreWaitingForEngine_ = false;
    bool loggedWaitingForEngine_ = false;
    bool backstopFired_ = false;
    QMetaObject::Connection backstopSubscription_;
    std::unique_ptr<Timer> backstopTimer_;
    bool tracksSettled_ = false;
    int tracksSettleGeneration_ = 0;
    std::vector<QString> sidecarPaths_;

    // Health verification and recovery.
    std::unique_ptr<PlaybackMonitor> monitor_;
    std::shared_ptr<AdaptationPolicy> adaptation_;
    QMetaObject::Connection monitorSubscription_;
    std::optional<FallbackToTranscode> statsFallback_;
    // The engine said it could not open the stream while the delivery was
    // being verified: the file's shape is not to blame for it.
    bool openFailedWhileVerifying_ = false;
    // The first engine error held back for the verification's verdict.
    std::optional<QString> deferredError_;
    std::optional<std::uint64_t> reopenGeneration_;
    bool healPending_ = false;
    std::optional<QDateTime> lastReopenAt_;
    std::optional<Micros> lastRealPosition_;
    QMetaObject::Connection proxyHealSubscription_;
    std::shared_ptr<Completer> retryDone_;

    // Window and picture.
    VideoScaling scaling_ = VideoScaling::fit;
    bool scalingChosen_ = false;
    bool alwaysOnTop_ = false;
    std::unique_ptr<FullscreenController> fullscreen_;

    // Services.
    bool localPlaybackAcquired_ = false;
    ProviderSubscription<std::optional<bool>> statsSubscription_;
    ProviderSubscription<AsyncValue<SubtitleSize>> subtitleSizeSubscription_;
    SubtitleSize subtitleSize_ = SubtitleSize::medium;
    std::shared_ptr<PlaybackStatsCollector> statsCollector_;
    const VideoPlayer* statsPlayer_ = nullptr;
    // The engine's hardware decoder in use, for the statistics.
    std::unique_ptr<PropertyObservation> hardwareDecoderObservation_;
    std::optional<QString> hardwareDecoder_;
    // The engine's word that it cannot decode the audio, said once per engine.
    bool audioUndecodableSaid_ = false;
    std::unique_ptr<lumaplane::PlaybackSessionPolicy> sessionPolicy_;
    std::vector<QMetaObject::Connection> playerServiceConnections_;
    // Shared with its detach, which may end after the screen.
    std::shared_ptr<PlayerWindowSizer> windowSizer_;
    std::unique_ptr<VideoParamsStream> videoParams_;

    // Remote control.
    std::shared_ptr<RemotePlaybackTarget> remoteTarget_;

    // Casting.
    bool casting_ = false;
    std::optional<CastSession> castSession_;
    // Whether a receiver plays (or buffers) what is cast: a cast that comes
    // back to playing (a lost one reconnected) pauses a film playing here.
    bool castPlaysThere_ = false;
    CastConnection castConnection_ = CastConnection::none;
    ProviderSubscription<bool> castingSubscription_;
    ProviderSubscription<std::optional<CastSession>> castSessionSubscription_;
    ProviderSubscription<CastConnection> castConnectionSubscription_;

    // Up next and segments.
    std::unique_ptr<UpNextController> upNext_;
    SegmentSkipper segments_;
    QString currentSegmentKey_;
    int sequenceNavigation_ = 0;
};

}  // namespace tavro
