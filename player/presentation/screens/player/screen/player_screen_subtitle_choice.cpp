// The subtitles the player shows without being asked: the file's stored
// preference (applied once per file, to the engine's own stream when the
// file carries it), the choice carried over a change of stream, and the
// bitmap tracks of a server stream fetched as a sidecar file.
#include "player/presentation/screens/player/screen/player_screen_state.h"

#include "player/core/logging/log_line.h"
#include "player/core/player/glue/image_sidecar.h"
#include "player/core/player/glue/subtitle_glue.h"
#include "player/foundation/async/spawn.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/player/tracks/subtitle_selection.h"

#include <QDebug>

namespace tavro {

namespace {

// Counted from the first frame that has a width, not from opening the file. The backstop's log
// text spells out 5s by hand, so change both together.
constexpr std::chrono::seconds kBackstopDelay{5};

// An empty title counts as missing and falls back to the language. A track with neither gives an
// empty string, so the log lines show no name.
QString shownName(const SubtitleTrack& track) {
    if (track.title && !track.title->isEmpty()) return *track.title;
    return track.language.value_or(QString());
}

// Two empty optionals compare equal, so a request for no subtitles counts as landed when nothing
// is selected.
std::optional<QString> idOf(const std::optional<SubtitleTrack>& track) {
    return track ? std::optional<QString>(track->trackId) : std::nullopt;
}

HttpHeaders httpHeadersOf(const QMap<QString, QString>& map) {
    HttpHeaders headers;
    for (auto it = map.cbegin(); it != map.cend(); ++it) headers.add(it.key().toUtf8(), it.value().toUtf8());
    return headers;
}

}  // namespace

// ---- settle rounds

int PlayerScreenState::beginTracksSettle() {
    // Starts a new round and makes every earlier one stale. With rounds 4 and 5 begun in turn, a
    // late settleTracks(4, ...) returns false and leaves tracksSettled_ alone. The waiting flags
    // are cleared too, so a wait from the previous round cannot carry into this one.
    tracksSettled_ = false;
    cancelEmbeddedPreferenceBackstop();
    backstopFired_ = false;
    loggedWaitingForEngine_ = false;
    restoreWaitingForEngine_ = false;
    return ++tracksSettleGeneration_;
}

// Returns true only for the latest round on the current player; the caller learns from false that
// its work has been overtaken.
bool PlayerScreenState::settleTracks(int round, const VideoPlayerPtr& player) {
    if (!mounted_ || player != player_ || round != tracksSettleGeneration_) return false;
    tracksSettled_ = true;
    return true;
}

// ---- the stored preference

QCoro::Task<void> PlayerScreenState::fetchSubtitlePreference(Ticket g) {
    // Holds the object alive across every suspension below. The other coroutines here do the same,
    // since a coroutine frame keeps only a raw this.
    auto self = shared_from_this();
    std::shared_ptr<PlaybackSession> session = session_;
    const auto fetched = co_await session->subtitlePreference();
    // The load may have been replaced while the request was out, and an answer for the old one
    // must not overwrite the preference of the new one.
    if (!fetched || !isCurrentLoad(g)) co_return;
    subtitlePreference_ = fetched->preference;
    try {
        co_await applySubtitlePreference();
    } catch (...) {
        logLine(QStringLiteral("[PlayerScreen] Error fetching subtitle preference: ") +
                describeException(std::current_exception()));
    }
}

QCoro::Task<void> PlayerScreenState::applySubtitlePreference() {
    auto self = shared_from_this();
    // Safe to call at any time, as each unmet condition simply ends the call. A choice by the user
    // or a held intent outranks the stored preference, and direct play must first have its tracks
    // settled.
    if (!subtitlePreference_ || userChoseSubtitles_ || switchingSource() || subtitleIntent_ || preferenceApplied_ ||
        subtitleTracks_.empty() || (directPlay_ && !tracksSettled_) || !player_)
        co_return;
    // Set before the first co_await, so a second call arriving during the suspension stops at the
    // check above. Paths that want another attempt must clear it again.
    preferenceApplied_ = true;
    const SubtitlePreference preference = *subtitlePreference_;
    std::optional<SubtitleTrack> target;
    // A preference that is not a PreferTrack leaves target empty, which below means subtitles off.
    // Inside this branch an empty target means no usable match, and the call ends without
    // selecting anything.
    if (const auto* wanted = std::get_if<PreferTrack>(&preference)) {
        const PreferTrack track = *wanted;
        const VideoPlayerPtr player = player_;
        target = co_await preferenceTrackTarget(track, player);
        if (!target || preferenceWaitsForMpv(*target)) {
            // The next change of the engine's list, or the backstop, asks again.
            preferenceApplied_ = false;
            co_return;
        }
    }
    const int generation = co_await applySubtitleSelection(target);
    // The selection can be overtaken while it is awaited. If a newer one started but the wanted
    // track is selected anyway, there is nothing to redo. Only an overtaken selection that also
    // missed its track is retried.
    const bool current = generation == subtitleSelectionGeneration_;
    const bool landed = idOf(selectedSubtitle_) == idOf(target);
    if (!current && !landed) {
        // Counting from 0, the values 0, 1 and 2 each allow another try and 3 gives up.
        // preferenceApplied_ then stays true, which stops later calls from starting again.
        if (preferenceRetries_ > 2) {
            logLine(QStringLiteral("[PlayerScreen] Gave up re-applying the subtitle preference after ") +
                    QString::number(preferenceRetries_) + QStringLiteral(" retries"));
            co_return;
        }
        ++preferenceRetries_;
        preferenceApplied_ = false;
        // The nested call repeats all the entry checks, so a choice the user made in the meantime
        // ends the retries.
        co_await applySubtitlePreference();
        co_return;
    }
    if (current && landed) {
        if (!target) {
            logLine(QStringLiteral("[PlayerScreen] Subtitle preference applied: Off"));
        } else {
            logLine(QStringLiteral("[PlayerScreen] Subtitle preference applied: ") + shownName(*target) +
                    QStringLiteral(" via ") +
                    (isMpvNativeSubtitleTrackId(target->trackId) ? QStringLiteral("mpv") : QStringLiteral("server")));
        }
    }
}

// Reads the engine's stream indices through switchGate_, with check deciding whether the read
// still makes sense. Returns nullopt when the gate reports that the read did not run, which
// callers must tell apart from an empty result.
QCoro::Task<std::optional<SubtitleStreamIndices>> PlayerScreenState::streamIndicesThroughGate(
    VideoPlayerPtr player, std::function<bool()> check) {
    auto self = shared_from_this();
    auto indices = std::make_shared<SubtitleStreamIndices>();
    // The captures of a coroutine lambda live in the lambda object, not in the coroutine's frame.
    // Keeping it in a named local holds player and indices valid until the gate is done.
    const std::function<QCoro::Task<void>()> read = [player, indices]() -> QCoro::Task<void> {
        *indices = co_await subtitleStreamIndices(*player);
    };
    const bool ran = co_await switchGate_.pass(check, read);
    if (!ran) co_return std::nullopt;
    const SubtitleStreamIndices copy = *indices;
    co_return copy;
}

QCoro::Task<std::optional<SubtitleTrack>> PlayerScreenState::preferenceTrackTarget(PreferTrack preference,
                                                                                   VideoPlayerPtr player) {
    auto self = shared_from_this();
    SubtitleStreamIndices indices;
    const bool anyNative = std::any_of(subtitleTracks_.begin(), subtitleTracks_.end(), [](const SubtitleTrack& t) {
        return isMpvNativeSubtitleTrackId(t.trackId);
    });
    // Indices are needed only to match tracks listed by the engine. With server tracks alone the
    // gate is skipped and matching runs with an empty index map.
    if (anyNative) {
        const std::function<bool()> check = [this, player] {
            return mounted_ && player == player_ && !userChoseSubtitles_;
        };
        const auto read = co_await streamIndicesThroughGate(player, check);
        // State is checked again because the gate may have suspended for a while. The nullopt
        // returned here looks the same to the caller as no match, so preferenceApplied_ is cleared
        // and a later call can retry.
        if (!read || !mounted_ || player != player_) co_return std::nullopt;
        if (userChoseSubtitles_ || (directPlay_ && !tracksSettled_) || switchingSource()) co_return std::nullopt;
        indices = *read;
    }
    co_return preferenceTarget(preference, serverSubtitleTracks_, indices, subtitleTracks_);
}

bool PlayerScreenState::preferenceWaitsForMpv(const SubtitleTrack& track) {
    // The tavro:: qualifier is required: inside the class the unqualified name finds this member
    // and hides the free function.
    const bool waits = tavro::preferenceWaitsForMpv(backstopFired_, engineListsSubtitles_, directPlay_, track);
    if (waits && !loggedWaitingForEngine_)
        logLine(QStringLiteral("[PlayerScreen] Subtitle preference waits for mpv to list embedded ") + shownName(track));
    // Storing the result keeps repeated checks during one wait from logging again, and a finished
    // wait lets the next one log. The backstop also reads this flag to decide whether to log.
    loggedWaitingForEngine_ = waits;
    return waits;
}

bool PlayerScreenState::preferenceMatchWaitsForMpv() {
    // Counterpart for a preference with no matching track yet. On direct play a missing match may
    // only mean that the engine has not listed its subtitles, so it is final only once they are
    // listed or the backstop has fired.
    const bool waits = directPlay_ && !engineListsSubtitles_ && !backstopFired_;
    if (waits && !loggedWaitingForEngine_)
        logLine(QStringLiteral(
                "[PlayerScreen] Carried subtitle preference matches nothing yet; waiting for mpv to list subtitles"));
    loggedWaitingForEngine_ = waits;
    return waits;
}

void PlayerScreenState::resumePreferenceWaitingForMpv() {
    // The flag is cleared first because the restore may set it again if it still has to wait.
    // While an intent is held, the preference call below returns at its own checks.
    if (restoreWaitingForEngine_) {
        restoreWaitingForEngine_ = false;
        spawnGuarded(QStringLiteral("subtitle restore"), restoreSubtitleIntent());
    }
    spawnGuarded(QStringLiteral("subtitle preference"), applySubtitlePreference());
}

// ---- the backstop: an engine that never lists the file's subtitles

void PlayerScreenState::armEmbeddedPreferenceBackstop(const VideoPlayerPtr& player, int settleGeneration) {
    // Arming again replaces the earlier watch, so at most one subscription or timer is pending.
    cancelEmbeddedPreferenceBackstop();
    const QPointer<PlayerScreenState> guard(this);
    // The callbacks hold the player weakly, so a pending backstop does not keep a replaced player
    // alive.
    const std::weak_ptr<VideoPlayer> weak = player;
    const auto fire = [guard, weak, settleGeneration] {
        if (!guard) return;
        guard->backstopTimer_.reset();
        if (!guard->mounted_ || weak.lock() != guard->player_ || settleGeneration != guard->tracksSettleGeneration_)
            return;
        // Must be set before resuming, since the waiting checks read it and would otherwise go on
        // waiting for the engine.
        guard->backstopFired_ = true;
        if (guard->loggedWaitingForEngine_)
            logLine(QStringLiteral(
                    "[PlayerScreen] mpv listed no subtitles 5s after the first frame; applying the subtitle preference from "
                    "the server"));
        guard->resumePreferenceWaitingForMpv();
    };
    const auto firstFrame = [guard, fire](std::optional<int> width, std::optional<int>) {
        // Sizes with no width or a width below 1 are not a frame yet. For widths of none, 0 and
        // 1920 only the last starts the timer, and later size changes do not restart it.
        if (!guard || !width || *width < 1 || guard->backstopTimer_) return;
        disconnect(guard->backstopSubscription_);
        guard->backstopTimer_ = guard->timers_.singleShot(kBackstopDelay, fire);
    };
    // The size may already be known, in which case no further change signal can be relied on, so
    // the countdown starts at once.
    if (player->videoWidth() > 0) {
        firstFrame(player->videoWidth(), std::nullopt);
        return;
    }
    backstopSubscription_ = connect(player.get(), &VideoPlayer::videoSizeChanged, this, firstFrame);
}

void PlayerScreenState::cancelEmbeddedPreferenceBackstop() {
    // The backstop is either waiting for a frame or counting down, so both stages have to be
    // stopped.
    disconnect(backstopSubscription_);
    backstopTimer_.reset();
}

// ---- the choice carried over a change of stream

QCoro::Task<std::optional<SubtitleIntent>> PlayerScreenState::captureSubtitleIntent(VideoPlayerPtr player) {
    auto self = shared_from_this();
    std::optional<SubtitleTrack> track;
    if (subtitleTarget_)
        if (const auto* target = std::get_if<TargetTrack>(&*subtitleTarget_)) track = target->track;
    std::optional<int> streamIndex;
    // An engine track id is translated into the file's stream index while the old player can still
    // be asked. If the id is not listed, the index stays empty.
    if (track && isMpvNativeSubtitleTrackId(track->trackId) && player) {
        const auto indices = co_await subtitleStreamIndices(*player);
        const auto found = indices.find(mpvIdOfSubtitleTrack(track->trackId).value_or(QString()));
        if (found != indices.end()) streamIndex = found->second;
    }
    co_return subtitleIntentBeforeSwitch(track, streamIndex, serverSubtitleTracks_, userChoseSubtitles_,
                                         preferenceApplied_);
}

void PlayerScreenState::holdSubtitleIntent(std::optional<SubtitleIntent> intent) {
    subtitleIntent_ = std::move(intent);
    // A selection still on its way is overtaken by the carried choice.
    if (subtitleIntent_) ++subtitleSelectionGeneration_;
}

QCoro::Task<void> PlayerScreenState::restoreSubtitleIntent() {
    auto self = shared_from_this();
    if (!subtitleIntent_ || !player_ || !mounted_) co_return;
    // Taken before any suspension, so a selection started later, or a newly held intent, makes
    // this restore give up.
    const int generation = subtitleSelectionGeneration_;
    const VideoPlayerPtr player = player_;
    SubtitleStreamIndices indices;
    if (directPlay_) {
        const std::function<bool()> check = [this, generation] {
            return mounted_ && generation == subtitleSelectionGeneration_ && player_;
        };
        const auto read = co_await streamIndicesThroughGate(player, check);
        if (!read) co_return;
        indices = *read;
    }
    if (!mounted_ || generation != subtitleSelectionGeneration_ || !player_ || !subtitleIntent_) co_return;
    const SubtitleIntent intent = *subtitleIntent_;
    const bool carriedPreference = std::holds_alternative<IntentPreference>(intent);
    const SubtitleRestore restore =
        carriedPreference ? carriedPreferenceRestore(subtitlePreference_, serverSubtitleTracks_, indices, subtitleTracks_)
                          : resolveSubtitleIntent(intent, indices, subtitleTracks_);
    if (carriedPreference) {
        const auto* track = std::get_if<RestoreTrack>(&restore);
        // Either the matched track is one the engine must list first, or nothing matches yet. The
        // intent stays held, and resumePreferenceWaitingForMpv runs this method again.
        if ((track && preferenceWaitsForMpv(track->track)) ||
            (std::holds_alternative<RestoreUnavailable>(restore) && preferenceMatchWaitsForMpv())) {
            restoreWaitingForEngine_ = true;
            co_return;
        }
    }
    std::optional<SubtitleTrack> target;
    // When the restore names no track, target stays empty and the selection below turns subtitles
    // off, also in the unavailable case.
    if (const auto* track = std::get_if<RestoreTrack>(&restore)) target = track->track;
    const SubtitleNotice notice = carriedPreference ? SubtitleNotice::notCarried : SubtitleNotice::loadFailed;
    const int applied = co_await applySubtitleSelection(target, true, notice);
    if (applied != subtitleSelectionGeneration_ || !mounted_) co_return;
    // The user is told why the choice was not carried. Returning here leaves the intent held,
    // unlike a consumed restore.
    if (const auto* unavailable = std::get_if<RestoreUnavailable>(&restore)) {
        const auto l10n = currentAppLocalizations();
        showToast(AppFormatters(*l10n).subtitleNoticeText(unavailable->notice));
        co_return;
    }
    if (subtitleRestoreConsumed(restore, selectedSubtitle_)) subtitleIntent_.reset();
}

// ---- bitmap tracks of a server stream

QCoro::Task<PlayerScreenState::ResolvedSubtitle> PlayerScreenState::fetchImageSubtitleTrack(SubtitleTrack track,
                                                                                            int generation) {
    auto self = shared_from_this();
    const std::shared_ptr<PlaybackTransport> transport = transport_;
    // A missing transport and a session without such a file end alike, with the notice that image
    // subtitles need the original stream.
    const std::optional<ResolvedSource> location =
        transport ? transport->sessionFile(imageSidecarName(track.trackId)) : std::nullopt;
    if (!location) co_return ResolvedSubtitle{SubtitleNotice::imageOnlyAtOriginal, std::nullopt};
    const QPointer<PlayerScreenState> guard(this);
    // Polling stops once the screen is gone or the selection that asked for this track may no
    // longer be applied.
    const std::function<bool()> cancelled = [guard, generation] {
        return !guard || !guard->canApplySubtitleSelection(generation);
    };
    const HttpHeaders headers = httpHeadersOf(location->probeHeaders.isEmpty() ? location->headers : location->probeHeaders);
    const QUrl url(location->url);
    SidecarEnvironment environment;
    environment.clock = &clock_;
    environment.timers = &timers_;
    const SidecarFetch fetched = co_await pollImageSidecar(cancelled, headers, url, environment);
    // Cancelled means neither a notice nor a track, so an overtaken request shows no error.
    if (std::holds_alternative<SidecarCancelled>(fetched)) co_return ResolvedSubtitle{};
    if (const auto* ready = std::get_if<SidecarReady>(&fetched)) {
        // Recorded so that discardSidecars can clean the file up later.
        sidecarPaths_.push_back(ready->path);
        const EngineSubtitleTrack engine = EngineSubtitleTrack::fromFile(ready->path, track.title, track.language);
        engineSubtitleTracks_.insert(track.trackId, engine);
        co_return ResolvedSubtitle{std::nullopt, engine};
    }
    logLine(QStringLiteral("[PlayerScreen] Bitmap subtitle ") + track.trackId + QStringLiteral(" unavailable: ") +
            describeSidecarFetch(fetched));
    const SubtitleNotice notice = std::holds_alternative<SidecarUnsupported>(fetched) ? SubtitleNotice::imageOnlyAtOriginal
                                                                                       : SubtitleNotice::loadFailed;
    co_return ResolvedSubtitle{notice, std::nullopt};
}

void PlayerScreenState::discardSidecars() {
    // The list is emptied before the cleanups start, so a second call does not discard the same
    // files twice.
    for (const QString& path : std::exchange(sidecarPaths_, {})) {
        const QString copy = path;
        spawnGuarded(QStringLiteral("subtitle sidecar"), discardImageSidecar(copy));
    }
}

}  // namespace tavro
