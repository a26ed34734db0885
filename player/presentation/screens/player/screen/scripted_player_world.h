/*
 * Builds a PlayerScreenState on a provider container whose clock, timers, memory, settings and
 * players are replaced, so a test drives the screen by hand. The world's session and the test
 * share one transport: open() gives the session to the screen, prepareStreaming answers with a
 * factory for that transport, and the sources asked for land in its list. The container is built
 * once, on first use, so overrides have to be in place before that. Players come from the world's
 * factory and are kept in order, the newest being the one that player() and tick() act on.
 */
#pragma once

// A player screen over doubles, on a fake clock: a playback session whose
// answers the test sets, a transport that records what it opens and
// switches, and engine players without an engine. Health samples, the
// backstop and every other timer of the screen run when the test advances
// the clock.
#include "player/core/playback/playback_memory.h"
#include "player/core/downloads/download_providers.h"
#include "player/core/downloads/download_service.h"
#include "player/core/settings/playback_settings.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "player/foundation/state/clock_providers.h"
#include "player/presentation/screens/player/screen/player_screen_state.h"
#include "tests/fakes/fake_video_player.h"
#include "tests/support/run_task.h"

#include <memory>
#include <optional>
#include <vector>

namespace tavro::test {

// Opens what it is asked to at "https://media.test/<n>" and switches by
// opening the new source on the running player; a switch can be held
// until the test lets it go.
class ScriptedTransport : public PlaybackTransport {
public:
    // One request, in order of arrival. It is recorded before any hold or failure, so a held or
    // failed switch is in the list too.
    struct Opened {
        PlaybackPlan plan;
        std::chrono::microseconds startAt{0};
        bool switched = false;
    };
    std::vector<Opened> opened;
    // Counts endSession calls. Ending closes nothing here, so the transport still answers an open
    // that follows.
    int ends = 0;
    // Held switches wait for this (when set) after attaching.
    std::shared_ptr<Completer> holdSwitch;
    // Opens wait for this (when set): the server still starting the stream.
    std::shared_ptr<Completer> holdOpen;
    // The next switch fails after attaching with this text.
    std::optional<QString> failSwitch;
    // Given for whatever file id is asked.
    std::optional<ResolvedSource> sessionFileAnswer;
    // Every stream opens at this address when set (a real file or URL).
    std::optional<QString> url;

    // The request is recorded before the wait, so a test that holds the open can already see what
    // was asked.
    QCoro::Task<PlaybackSource> open(PlaybackPlan plan, QString, SetLoadingStep, std::chrono::microseconds startAt,
                                     std::optional<std::chrono::microseconds> total) override {
        opened.push_back({plan, startAt, false});
        // The local copy keeps the completer alive through the wait, even if the test clears or
        // replaces holdOpen meanwhile.
        if (auto hold = holdOpen) {
            auto waiter = hold->wait();
            co_await waiter;
        }
        co_return sourceFor(plan, total);
    }

    // Attaches first, then waits, then fails if told to, so the new source has already been handed
    // over when a switch is held or breaks.
    QCoro::Task<PlaybackSource> replaceSource(PlaybackPlan plan, AttachSource attach, QString, SetLoadingStep,
                                              std::chrono::microseconds startAt,
                                              std::optional<std::chrono::microseconds> total) override {
        // Stays true through the attach and the hold, which is how the screen sees a switch in
        // progress.
        switching_ = true;
        opened.push_back({plan, startAt, true});
        const PlaybackSource source = sourceFor(plan, total);
        // The exception is carried out of the try block so that switching_ is cleared on both
        // paths before the caller sees the failure.
        std::exception_ptr failure;
        try {
            co_await attach(source);
            if (auto hold = holdSwitch) {
                auto waiter = hold->wait();
                co_await waiter;
            }
            // The exchange empties failSwitch as it reads it, so one switch fails and a retry goes
            // through. If attach itself throws, this line is not reached and the text waits for a
            // later switch.
            if (auto text = std::exchange(failSwitch, std::nullopt)) throw std::runtime_error(text->toStdString());
        } catch (...) {
            failure = std::current_exception();
        }
        switching_ = false;
        if (failure) std::rethrow_exception(failure);
        co_return source;
    }

    QCoro::Task<void> endSession() override {
        ++ends;
        co_return;
    }
    std::optional<ResolvedSource> sessionFile(const QString&) override { return sessionFileAnswer; }
    bool switching() const override { return switching_; }

    // Counts requested switches, not finished ones: an open followed by two switches gives 2, even
    // if one of them failed.
    int switches() const {
        return int(std::count_if(opened.begin(), opened.end(), [](const Opened& o) { return o.switched; }));
    }

private:
    // Runs after the request is recorded, because the list's length numbers the address: a first
    // open gets /1 and a switch after it /2. A set url replaces the numbered address.
    PlaybackSource sourceFor(const PlaybackPlan& plan, std::optional<std::chrono::microseconds> total) {
        PlaybackSource source;
        source.url = url.value_or(QStringLiteral("https://media.test/%1").arg(opened.size()));
        // The stream covers the whole item from zero, whatever startAt was asked; an unknown total
        // stays empty.
        source.timeline = StreamTimeline{std::chrono::microseconds(0), total};
        source.fullPlaylist = std::holds_alternative<HlsPlan>(plan);
        return source;
    }

    bool switching_ = false;
};

// Answers from its public fields at the moment it is asked, so a test can change an answer between
// two calls.
class ScriptedPlaybackSession : public PlaybackSession {
public:
    explicit ScriptedPlaybackSession(std::shared_ptr<ScriptedTransport> transport)
        : PlaybackSession(nullptr, ItemRef{SourceId{QStringLiteral("scripted")}, ItemKind::movie, QStringLiteral("m1")},
                          QStringLiteral("f1")),
          transport_(std::move(transport)) {
        offer.fileId = QStringLiteral("f1");
        // Two ways to play the same h264 video, so a plan can be direct or transcoded without
        // further setup.
        offer.strategies = {{QStringLiteral("DIRECT_PLAY"), QStringLiteral("video/mp4"), QStringLiteral("h264")},
                            {QStringLiteral("TRANSCODE"), QStringLiteral("application/x-mpegURL"), QStringLiteral("h264")}};
        // 7200 seconds are the two hours that detail() and the world's fake players also report,
        // so the durations agree.
        offer.duration = 7200;
        offer.height = 1080;
        offer.bitrate = 8'000'000;
    }

    // What the test sets.
    PlaybackOffer offer;
    std::vector<SubtitleTrack> serverSubtitles;
    std::optional<FetchedSubtitlePreference> preference;
    QMap<QString, QString> subtitleTexts;
    bool failPreparation = false;
    // What playedFileIsThere answers.
    std::optional<bool> fileThere;
    // Preparation waits for this when set.
    std::shared_ptr<Completer> holdPreparation;
    // What the screen asked.
    int preparations = 0;
    // The file id with the chosen track's id, or with nothing when the write carries no track.
    std::vector<std::pair<QString, std::optional<QString>>> preferenceWrites;

    PlaybackFeatures featureSet;
    std::optional<std::vector<MediaSegment>> segmentList;

    bool reachable() const override { return true; }
    QCoro::Task<std::optional<bool>> playedFileIsThere() override { co_return fileThere; }
    PlaybackFeatures features() const override { return featureSet; }
    bool keepsSubtitleSettings() const override { return true; }
    // Counts the call before waiting, so a test can tell that preparation has begun while it is
    // held.
    QCoro::Task<StreamingPreparation> prepareStreaming(std::function<bool()>, SetLoadingStep, ProxyOwner) override {
        ++preparations;
        if (auto hold = holdPreparation) {
            auto waiter = hold->wait();
            co_await waiter;
        }
        // Read after the hold, so a test may decide on failure while preparation is still waiting.
        if (failPreparation) co_return StreamingUnavailable{PlaybackProblem::ofMessage(QStringLiteral("no server"))};
        StreamingSetup setup;
        setup.serverKey = QStringLiteral("srv");
        // The factory captures its own shared pointer instead of the session, so it stays valid
        // after the session is gone. It hands out the same transport on each call, so requests
        // from repeated preparations gather in one list.
        auto transport = transport_;
        setup.createTransport = [transport](bool) -> std::shared_ptr<PlaybackTransport> { return transport; };
        co_return StreamingReady{setup};
    }
    QCoro::Task<CandidatesAnswer> candidates(CandidateScope) override { co_return CandidatesAnswer{offer, false}; }
    QCoro::Task<std::shared_ptr<ProgressReporter>> openProgress() override {
        co_return std::shared_ptr<ProgressReporter>();
    }
    QCoro::Task<std::optional<PlaybackDetail>> detail() override {
        PlaybackDetail detail;
        detail.durationSeconds = 7200;
        // With no server subtitles the field stays unset, which differs from an empty list.
        if (!serverSubtitles.empty()) detail.subtitles = serverSubtitles;
        co_return detail;
    }
    QCoro::Task<std::optional<std::vector<PlaybackEpisode>>> seasonEpisodes(int) override { co_return std::nullopt; }
    QString episodeLocation(const QString&, const std::optional<QString>&, int, const std::optional<QString>&,
                            const QString&) override {
        return {};
    }
    QString sequenceLocation(const SequenceNeighbour&) override { return {}; }
    QCoro::Task<std::optional<SequenceNeighbours>> sequenceNeighbours() override { co_return std::nullopt; }
    QCoro::Task<std::optional<std::vector<MediaSegment>>> segments() override { co_return segmentList; }
    QCoro::Task<std::optional<FetchedSubtitlePreference>> subtitlePreference() override { co_return preference; }
    QCoro::Task<void> writeSubtitlePreference(QString fileId, std::optional<SubtitleTrack> track) override {
        preferenceWrites.emplace_back(fileId, track ? std::optional<QString>(track->trackId) : std::nullopt);
        co_return;
    }
    QCoro::Task<std::optional<QMap<QString, int>>> subtitleOffsets() override { co_return std::nullopt; }
    QCoro::Task<WriteOutcome> saveSubtitleOffset(int, QString) override { co_return WriteOutcome::unavailable; }
    QCoro::Task<std::optional<QString>> subtitleContent(QString trackId) override {
        // A missing id gives no answer, while an id stored with empty text gives that empty text.
        if (!subtitleTexts.contains(trackId)) co_return std::nullopt;
        co_return subtitleTexts.value(trackId);
    }
    QCoro::Task<SubtitleSearchOutcome> searchSubtitles(QStringList) override { co_return SubtitleSearchOutcome{}; }
    QCoro::Task<SubtitleTrack> downloadSubtitle(SubtitleCandidate) override {
        throw SubtitleActionException(QStringLiteral("not here"));
        // Not reached, but it makes the function a coroutine, so the exception is kept in the task
        // and surfaces where the task is awaited.
        co_return SubtitleTrack{};
    }
    QCoro::Task<std::optional<QStringList>> rememberAudioLanguage(QString, QString) override { co_return std::nullopt; }

private:
    std::shared_ptr<ScriptedTransport> transport_;
};

class ScriptedPlayerWorld {
public:
    FakeClock clock;
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
    // Needs the transport above it: members are initialized in the order they are declared.
    std::shared_ptr<ScriptedPlaybackSession> session = std::make_shared<ScriptedPlaybackSession>(transport);
    std::shared_ptr<InMemoryPlaybackMemory> memory = std::make_shared<InMemoryPlaybackMemory>();
    std::shared_ptr<PlaybackSettings> settings =
        std::make_shared<PlaybackSettings>(NativeAuthStorage(std::make_shared<InMemorySecureStorage>()));
    // The engine tracks each new player lists from the start.
    EngineTracks tracks = defaultTracks();
    std::vector<std::shared_ptr<FakeVideoPlayer>> players;
    // More providers the test installs (before the first open).
    std::vector<Override> extraOverrides;

    // One video track and one English audio track, with no subtitle added.
    static EngineTracks defaultTracks() {
        EngineTracks tracks;
        EngineVideoTrack video;
        video.id = QStringLiteral("1");
        tracks.video.append(video);
        EngineAudioTrack audio;
        audio.id = QStringLiteral("1");
        audio.language = QStringLiteral("eng");
        tracks.audio.append(audio);
        return tracks;
    }

    ProviderContainer& container() {
        if (!container_) {
            // Held as the base type for the override, yet it is the same object as memory, so a
            // test can read what the screen stored.
            const std::shared_ptr<PlaybackMemory> playbackMemory = memory;
            std::vector<Override> overrides{
                clockProvider.overrideWithValue(&clock),
                timerFactoryProvider.overrideWithValue(&clock),
                playbackMemoryProvider.overrideWithValue(playbackMemory),
                playbackSettingsProvider.overrideWithValue(settings),
                downloadManagerProvider.overrideWithValue(std::shared_ptr<DownloadService>()),
                playbackPlayerFactoryProvider.overrideWithValue(PlayerFactory([this](PlayerConfiguration) {
                    // Tracks and duration are published before the player is handed over, so the
                    // screen need not wait for them. The world's tracks are read here, so changing
                    // them affects players made later, not existing ones. The lambda captures the
                    // world, which must stay where it is.
                    auto player = std::make_shared<FakeVideoPlayer>();
                    player->publishTracks(tracks);
                    player->publishDuration(std::chrono::hours(2));
                    players.push_back(player);
                    return VideoPlayerPtr(player);
                })),
            };
            for (auto& extra : extraOverrides) overrides.push_back(extra);
            container_ = std::make_unique<ProviderContainer>(std::move(overrides));
        }
        return *container_;
    }

    // The ids match those the scripted session was built with. The state is started but may still
    // be loading on return, so wait with playing() before using the player.
    std::shared_ptr<PlayerScreenState> open() {
        PlayerScreenParams params;
        params.itemId = QStringLiteral("m1");
        params.fileId = QStringLiteral("f1");
        params.title = QStringLiteral("Scripted");
        params.session = session;
        auto state = std::make_shared<PlayerScreenState>(container(), params);
        state->start();
        return state;
    }

    // Null until the factory has made a player; earlier players stay in the list.
    std::shared_ptr<FakeVideoPlayer> player() const { return players.empty() ? nullptr : players.back(); }

    // Until the screen plays (its loading view gone, a player there).
    bool playing(const PlayerScreenState& state) {
        // Waiting here does not move the fake clock, so anything that hangs on a timer needs
        // tick() or clock.advance().
        return spinUntil([&] { return !state.isLoading() && state.player() && state.player()->isPlaying(); });
    }

    // Moves the engine on to `at` and lets the clock pass a second, so the
    // health monitor takes a sample.
    void tick(std::chrono::milliseconds at) {
        // Needs a player to exist. The position goes first, so timers fired by the advance see the
        // new value. Passing the same position twice gives a second in which playback did not
        // move.
        player()->publishPosition(at);
        clock.advance(std::chrono::seconds(1));
        QCoreApplication::processEvents();
    }

private:
    // Declared last and so destroyed first, while the clock and the player list it points to are
    // still alive.
    std::unique_ptr<ProviderContainer> container_;
};

}  // namespace tavro::test
