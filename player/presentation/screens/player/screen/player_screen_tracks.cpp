// The player screen's audio and subtitle tracks: what the engine reports,
// the choosers of the chrome, a selection handed to the engine (engine
// tracks directly, server text tracks by their fetched text), the user's
// subtitle pick remembered by the source, and the subtitle delay.
#include "player/presentation/screens/player/screen/player_screen_state.h"

#include "player/core/logging/log_line.h"
#include "player/core/player/glue/subtitle_glue.h"
#include "player/core/player/glue/subtitle_language_prefs.h"
#include "player/core/settings/setting_notifiers.h"
#include "player/foundation/async/spawn.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/player/tracks/engine_track_lists.h"
#include "player/presentation/screens/player/tracks/subtitle_selection.h"
#include "player/presentation/widgets/pickers/choosers.h"
#include "player/presentation/widgets/toast/toaster.h"

#include <QDebug>
#include <QQmlEngine>

namespace tavro {

namespace {

// Falls back from a non-empty title to the language, then to an empty string, so a log line can be
// built for a track that has neither.
QString trackName(const SubtitleTrack& track) {
    if (track.title && !track.title->isEmpty()) return *track.title;
    return track.language.value_or(QString());
}

QString audioName(const AudioTrack& track) { return track.title && !track.title->isEmpty() ? *track.title : track.language; }

}  // namespace

// ---- what the chrome shows

QString PlayerScreenState::audioLabel() const {
    // No selected track gives an empty label, and so does a track the formatter can't name.
    if (!selectedAudio_) return {};
    const auto l10n = currentAppLocalizations();
    return AppFormatters(*l10n).audioTrackName(*selectedAudio_).value_or(QString());
}

QString PlayerScreenState::subtitleLabel() const {
    if (!selectedSubtitle_) return {};
    // The track's own title wins over its language. "Commentary" in English shows as "Commentary",
    // while an untitled track shows the localized language name.
    if (selectedSubtitle_->title && !selectedSubtitle_->title->isEmpty()) return *selectedSubtitle_->title;
    const auto l10n = currentAppLocalizations();
    return AppFormatters(*l10n).languageName(selectedSubtitle_->language).value_or(QString());
}

namespace {

// Finds the toast controller through the attached ToasterScope of the host item. Passing true
// creates the attached object if the item has none yet. The result is null without a host or
// scope, so callers must test it.
ToastController* toasterOf(QQuickItem* host) {
    if (!host) return nullptr;
    auto* scope = qobject_cast<ToasterScope*>(qmlAttachedPropertiesObject<ToasterScope>(host, true));
    return scope ? scope->controller() : nullptr;
}

}  // namespace

// Returns the id that closeToast() needs later. An empty result means nothing was shown: the
// screen is unmounted, the host item is gone, or no toaster was found.
std::optional<int> PlayerScreenState::showToast(const QString& text, ToastKind kind) {
    if (!mounted_ || !host_) return std::nullopt;
    if (ToastController* toaster = toasterOf(host_.data())) return toaster->show(text, kind).id;
    return std::nullopt;
}

// Accepts the empty id that showToast() can return, so a caller may pass its result on unchecked.
// It doesn't ask for mounted_, which lets a progress toast still be closed after the screen has
// been unmounted while the host exists.
void PlayerScreenState::closeToast(std::optional<int> id) {
    if (!id) return;
    if (ToastController* toaster = toasterOf(host_.data())) toaster->close(*id);
}

// ---- the engine's tracks

void PlayerScreenState::onTracksChanged() {
    // Rebuilds both track lists from the engine's report, then brings the selection in line with
    // them. The selected id is noted before and after, because the subtitle sync and the resumed
    // preference may each change it.
    if (!mounted_ || !player_) return;
    const std::optional<QString> selectedId =
        selectedSubtitle_ ? std::optional<QString>(selectedSubtitle_->trackId) : std::nullopt;
    const EngineTracks& tracks = player_->state().tracks;
    AudioTrackDetection detection = detectAudioTracks(tracks.audio);
    audioTracks_ = std::move(detection.tracks);
    // Maps the ids used in audioTracks_ to the engine's own tracks. Both come from one detection
    // and must be replaced together, since a selection looks up its engine track here by the id
    // from the list.
    audioTracksById_ = std::move(detection.engineTracks);
    syncSelectedAudioTrack();
    applySubtitleTracks(tracks.subtitle);
    redraw();
    // Runs after the lists and the selection have been refreshed, so a preference that was waiting
    // works on the new tracks.
    resumePreferenceWaitingForMpv();
    const std::optional<QString> nowId =
        selectedSubtitle_ ? std::optional<QString>(selectedSubtitle_->trackId) : std::nullopt;
    // The delay is told about a change only when the selected id differs. A repeated report with
    // the same selection starts no new delay work, and going from a track to none counts as a
    // change.
    if (nowId != selectedId) spawnGuarded(QStringLiteral("subtitle delay"), subtitleDelay().onTrackChanged());
    logLine(QStringLiteral("[PlayerScreen] Detected ") + QString::number(audioTracks_.size()) +
            QStringLiteral(" audio tracks, ") + QString::number(subtitleTracks_.size()) +
            QStringLiteral(" subtitle tracks (directPlay=") + (directPlay_ ? QStringLiteral("true") : QStringLiteral("false")) +
            u')');
}

// Adopts the engine's current audio track as the selection. When the engine reports a pseudo id,
// or a track that isn't in the list, the previous selection stays as it was.
void PlayerScreenState::syncSelectedAudioTrack() {
    if (!player_) return;
    const EngineAudioTrack& current = player_->state().track.audio;
    if (isPseudoTrackId(current.id)) return;
    for (const AudioTrack& track : audioTracks_) {
        if (audioTracksById_.value(track.id).id == current.id) {
            selectedAudio_ = track;
            return;
        }
    }
}

// Takes the player by shared pointer and the track by value, so both live in the coroutine's frame
// until the engine has answered, even if player_ is replaced meanwhile.
QCoro::Task<void> PlayerScreenState::setAudioTrack(VideoPlayerPtr player, EngineAudioTrack track) {
    co_await player->setAudioTrack(track);
}

void PlayerScreenState::showAudioSelector() {
    spawnGuarded(QStringLiteral("audio chooser"), showAudioSelectorTask());
}

QCoro::Task<void> PlayerScreenState::showAudioSelectorTask() {
    // Holds the screen alive while the chooser is open. Being alive doesn't mean being on screen,
    // hence the separate mounted_ test after the wait.
    auto self = shared_from_this();
    const auto picked = co_await showAudioTrackSelector(host_.data(), audioTracks_, selectedAudio_);
    if (!picked || !mounted_) co_return;
    // Choosing the same track again ends here, with no engine call and no preference write.
    // Language and title are compared as well as the id, so a track whose details changed under
    // the same id counts as a new pick.
    if (selectedAudio_ && picked->id == selectedAudio_->id && picked->language == selectedAudio_->language &&
        picked->title == selectedAudio_->title)
        co_return;
    // The selection changes before the engine is asked, so the label follows the pick at once.
    // selectTrackTask() does it the other way round and updates the selection after the engine
    // call has returned.
    selectedAudio_ = *picked;
    redraw();
    VideoPlayerPtr player = player_;
    if (!player) co_return;
    if (!audioTracksById_.contains(picked->id)) {
        logLine(QStringLiteral("[PlayerScreen] No engine audio track for id ") + picked->id);
    } else {
        const EngineAudioTrack engine = audioTracksById_.value(picked->id);
        co_await setAudioTrack(player, engine);
        logLine(QStringLiteral("[PlayerScreen] Set audio track: ") + audioName(*picked));
    }
    co_await rememberAudioLanguage(picked->language);
}

// Stores the language of an audio pick through the session and takes over the list of preferred
// languages it returns. Gives false when nothing was stored: an empty or "und" language, the
// offline file, or a session that returns no list.
QCoro::Task<bool> PlayerScreenState::rememberAudioLanguage(QString language) {
    auto self = shared_from_this();
    if (language.isEmpty() || language == QStringLiteral("und") || params_.fileId == kOfflineFileId) co_return false;
    // fileId_ wins once it is set; until then the id the screen was opened with is used.
    const QString fileId = fileId_.value_or(params_.fileId);
    const auto languages = co_await session_->rememberAudioLanguage(language, fileId);
    if (!languages) co_return false;
    preferredAudioLanguages_ = *languages;
    co_return true;
}

QCoro::Task<void> PlayerScreenState::selectTrack(TrackKind kind, std::optional<QString> id) {
    // Callers pass a QString for an id: the conversion must not become the
    // coroutine's argument (g++ 12 destroys such temporaries twice).
    return selectTrackTask(kind, id);
}

QCoro::Task<void> PlayerScreenState::selectTrackTask(TrackKind kind, std::optional<QString> id) {
    auto self = shared_from_this();
    // An audio pick by id sets the engine track and the selection but stores no language
    // preference. Audio has no "off", so a missing id is ignored, as is an id missing from either
    // the list or the engine map.
    if (kind == TrackKind::audio) {
        if (!id) co_return;
        const auto it = std::find_if(audioTracks_.begin(), audioTracks_.end(),
                                     [&](const AudioTrack& t) { return t.id == *id; });
        if (it == audioTracks_.end() || !audioTracksById_.contains(*id) || !player_) co_return;
        // Copies are taken before the wait, because a track report arriving during it replaces
        // audioTracks_ and audioTracksById_ and would leave the iterator dangling.
        const AudioTrack track = *it;
        const EngineAudioTrack engine = audioTracksById_.value(*id);
        co_await setAudioTrack(player_, engine);
        if (!mounted_) co_return;
        selectedAudio_ = track;
        redraw();
        co_return;
    }
    // While the gate is held a subtitle pick is dropped, not queued.
    if (switchGate_.isHeld()) co_return;
    // Stays empty when no id was given, which pickSubtitle() takes as "subtitles off". An id that
    // isn't in the list returns below, so a stale id can't turn subtitles off by accident.
    std::optional<SubtitleTrack> track;
    if (id) {
        const auto it = std::find_if(subtitleTracks_.begin(), subtitleTracks_.end(),
                                     [&](const SubtitleTrack& t) { return t.trackId == *id; });
        if (it == subtitleTracks_.end()) co_return;
        track = *it;
    }
    co_await pickSubtitle(track);
}

// ---- the subtitle list

void PlayerScreenState::applySubtitleTracks(const QList<EngineSubtitleTrack>& engineTracks) {
    NativeSubtitleTracks native = nativeSubtitleTracks(engineTracks);
    // Set before the early return below, so it is current even when the offered list stays the
    // same.
    engineListsSubtitles_ = !native.tracks.empty();
    const auto presented = presentSubAddedAsServerTracks(subAddedTracks_, native.tracks, serverSubtitleTracks_);
    auto list = resolveSubtitleTracks(directPlay_, presented, serverSubtitleTracks_);
    // The same ids as before leave the list, the engine map and the selection untouched, so
    // repeated reports don't disturb a selection.
    if (sameTrackIds(list, subtitleTracks_)) return;
    subtitleTracks_ = std::move(list);
    // engineSubtitleTracks_ holds two kinds of entry: the engine's native tracks and server tracks
    // made from fetched text. Only the native ones are replaced here; dropping the others would
    // force their text to be fetched again.
    engineSubtitleTracks_.removeIf([](const auto& it) { return isMpvNativeSubtitleTrackId(it.key()); });
    for (auto it = native.engineTracks.cbegin(); it != native.engineTracks.cend(); ++it)
        engineSubtitleTracks_.insert(it.key(), it.value());
    syncSelectedSubtitleTrack();
}

// Applies the list again after a change that didn't come from the engine, such as a downloaded
// server track or a newly recorded added track.
void PlayerScreenState::refreshSubtitleTracks() {
    if (!mounted_) return;
    applySubtitleTracks(player_ ? player_->state().tracks.subtitle : QList<EngineSubtitleTrack>{});
    redraw();
}

void PlayerScreenState::syncSelectedSubtitleTrack() {
    // A choice carried over a change of stream decides, not the engine.
    if (!player_ || switchGate_.isHeld() || subtitleIntent_) return;
    const EngineSubtitleTrack& current = player_->state().track.subtitle;
    // A pseudo id on a track that wasn't added means that no real track is current, so the
    // selection is cleared. An added track passes regardless of its id and is looked up below.
    if (!current.isAdded() && isPseudoTrackId(current.id)) {
        selectedSubtitle_.reset();
    } else {
        // The engine names its current track by id; an added track shows as
        // the server track it came from.
        const auto matches = [&](const SubtitleTrack& track) {
            const auto it = engineSubtitleTracks_.constFind(track.trackId);
            return it != engineSubtitleTracks_.cend() && it->id == current.id;
        };
        // First lookup: a track recorded when it was added. If the engine's current id is "3", the
        // entry whose mpvId is the engine prefix followed by "3" names the server track to show.
        const auto added = std::find_if(subAddedTracks_.begin(), subAddedTracks_.end(), [&](const SubAddedTrack& a) {
            return a.mpvId == kEngineSubtitlePrefix + current.id && a.serverId;
        });
        std::optional<SubtitleTrack> found;
        if (added != subAddedTracks_.end()) {
            for (const SubtitleTrack& track : serverSubtitleTracks_)
                if (track.trackId == *added->serverId) found = track;
        }
        // The next lookups compare the engine id through engineSubtitleTracks_, server tracks
        // first and then the offered list. This order lets a server track win over a native entry
        // that stands for the same engine track. With no match at all the selection becomes empty.
        if (!found)
            for (const SubtitleTrack& track : serverSubtitleTracks_)
                if (matches(track)) {
                    found = track;
                    break;
                }
        if (!found)
            for (const SubtitleTrack& track : subtitleTracks_)
                if (matches(track)) {
                    found = track;
                    break;
                }
        selectedSubtitle_ = found;
    }
    // The target follows the selection, so the next pick from the sheet is compared with what is
    // really in effect.
    subtitleTarget_ = appliedSubtitleTarget();
}

// Distinguishes three states: a selected track, "off" because the user has made a choice and no
// track is selected, and no value when nobody has decided yet.
std::optional<SubtitleSelectionTarget> PlayerScreenState::appliedSubtitleTarget() const {
    if (selectedSubtitle_) return SubtitleSelectionTarget{TargetTrack{*selectedSubtitle_}};
    if (userChoseSubtitles_) return SubtitleSelectionTarget{TargetOff{}};
    return std::nullopt;
}

// Puts the target back to what is in effect once a selection has ended, however it ended. An
// overtaken selection changes nothing here, because the target already belongs to the newer one.
void PlayerScreenState::resetPendingSubtitleSelection(int generation) {
    if (generation == subtitleSelectionGeneration_) subtitleTarget_ = appliedSubtitleTarget();
}

// Must be asked again after each wait in a selection: meanwhile a newer pick may have raised the
// generation, the screen may have been unmounted, or the player may be gone.
bool PlayerScreenState::canApplySubtitleSelection(int generation) const {
    return generation == subtitleSelectionGeneration_ && mounted_ && player_;
}

// ---- a selection

QCoro::Task<int> PlayerScreenState::applySubtitleSelection(std::optional<SubtitleTrack> track, bool keepNudge,
                                                           SubtitleNotice loadFailedNotice) {
    auto self = shared_from_this();
    // The target is set before any wait, so a second pick made during loading is compared with the
    // pending choice and not with the old track.
    subtitleTarget_ = track ? SubtitleSelectionTarget{TargetTrack{*track}} : SubtitleSelectionTarget{TargetOff{}};
    // Each selection takes a new number, which overtakes those still running. If pick A holds 5
    // and waits for its text while pick B takes 6, A finds 5 != 6, sets nothing, closes its own
    // toast and leaves B's target alone. A still returns 5, so its preference write is skipped
    // too.
    const int g = ++subtitleSelectionGeneration_;
    if (!player_) {
        resetPendingSubtitleSelection(g);
        co_return g;
    }
    // Kept instead of thrown on at once, so that the toast is closed and the target restored on
    // failure as well as on success.
    std::exception_ptr failure;
    // The progress toast of a track still to be fetched or added: it closes
    // once the track is set, has failed, or a newer pick took over.
    std::optional<int> loadingToast;
    try {
        if (!track) {
            const EngineSubtitleTrack off = EngineSubtitleTrack::noTrack();
            const std::optional<QString> noServerId;
            // Turning off goes through the same gate and generation check as a track. The
            // selection is cleared only after the engine call went through and the pick is still
            // the newest.
            const bool set = co_await setSubtitleTrack(g, off, noServerId);
            if (set && canApplySubtitleSelection(g)) {
                selectedSubtitle_.reset();
                redraw();
                co_await subtitleDelay().onTrackChanged(keepNudge);
                logLine(QStringLiteral("[PlayerScreen] Subtitles turned off"));
            }
        } else if (mounted_) {
            // A track the engine map already holds resolves without a fetch, so no progress toast
            // is needed.
            if (!engineSubtitleTracks_.contains(track->trackId)) {
                const auto l10n = currentAppLocalizations();
                if (!directPlay_ && isImageSubtitleTrack(*track))
                    loadingToast = showToast(AppFormatters(*l10n).subtitleNoticeText(SubtitleNotice::preparingImage),
                                             ToastKind::progress);
                else
                    loadingToast = showToast(l10n->playerLoadingSubtitle(), ToastKind::progress);
            }
            const SubtitleTrack wanted = *track;
            const ResolvedSubtitle resolved = co_await resolveEngineSubtitleTrack(wanted, g);
            // Tested before looking at the result, so an overtaken pick shows no error for a track
            // the user no longer wants.
            if (!canApplySubtitleSelection(g)) {
                // A newer pick or the screen's end took over.
            } else if (!resolved.track) {
                logLine(QStringLiteral("[PlayerScreen] No engine subtitle track for ") + track->trackId);
                if (mounted_ && resolved.failure) {
                    // The caller's notice replaces only the general load failure. A more specific
                    // reason from resolving the track is shown as it is.
                    const SubtitleNotice notice =
                        *resolved.failure == SubtitleNotice::loadFailed ? loadFailedNotice : *resolved.failure;
                    const auto l10n = currentAppLocalizations();
                    showToast(AppFormatters(*l10n).subtitleNoticeText(notice), ToastKind::error);
                }
            } else {
                // A native track has no server counterpart to record, so it passes no server id;
                // for other tracks the id is the server's own.
                const std::optional<QString> serverId =
                    isMpvNativeSubtitleTrackId(track->trackId) ? std::nullopt : std::optional<QString>(track->trackId);
                const bool set = co_await setSubtitleTrack(g, *resolved.track, serverId);
                if (set && canApplySubtitleSelection(g)) {
                    selectedSubtitle_ = *track;
                    redraw();
                    co_await subtitleDelay().onTrackChanged(keepNudge);
                    logLine(QStringLiteral("[PlayerScreen] Set subtitle track: ") + trackName(*track));
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    closeToast(loadingToast);
    resetPendingSubtitleSelection(g);
    if (failure) std::rethrow_exception(failure);
    co_return g;
}

// Sets the engine's track under the switch gate and returns the gate's result. For an added track
// it also finds out which id the engine gave it, so that later reports can be traced back to the
// server track.
QCoro::Task<bool> PlayerScreenState::setSubtitleTrack(int generation, EngineSubtitleTrack track,
                                                      std::optional<QString> serverId) {
    auto self = shared_from_this();
    const std::function<bool()> check = [this, generation] { return canApplySubtitleSelection(generation); };
    // Both functions are locals of this coroutine, and its frame lives until the gate's pass has
    // been awaited. The captured self keeps the screen alive for as long as the action runs.
    const std::function<QCoro::Task<void>()> action = [self, this, track, serverId, check]() -> QCoro::Task<void> {
        VideoPlayerPtr player = player_;
        if (!player) co_return;
        const bool added = track.isAdded();
        std::optional<QString> before;
        if (added) {
            // The id is read before and after the set to spot the new track. With "2" before and
            // "3" after, "3" is recorded with the server id. If the id is unchanged or missing,
            // nothing is recorded.
            before = co_await selectedMpvSubtitleId(*player);
            // The wait may have outlived the pick or the player. Going on would set an overtaken
            // track, or one on a player the screen no longer uses.
            if (!check() || player != player_) co_return;
        }
        co_await player->setSubtitleTrack(track);
        if (!added || !check() || player != player_) co_return;
        const auto now = co_await selectedMpvSubtitleId(*player);
        if (now && now != before && check()) {
            subAddedTracks_.push_back(SubAddedTrack{kEngineSubtitlePrefix + *now, serverId});
            // Recorded first, refreshed second: the refresh passes subAddedTracks_ on, so the new
            // engine track can be presented as its server track.
            refreshSubtitleTracks();
        }
    };
    co_return co_await switchGate_.pass(check, action);
}

// Turns a list entry into a track the engine can be given: from the map if known, otherwise by
// fetching an image or a text track. An empty track in the result means failure.
QCoro::Task<PlayerScreenState::ResolvedSubtitle> PlayerScreenState::resolveEngineSubtitleTrack(SubtitleTrack track,
                                                                                               int generation) {
    auto self = shared_from_this();
    if (const auto it = engineSubtitleTracks_.constFind(track.trackId); it != engineSubtitleTracks_.cend())
        co_return ResolvedSubtitle{std::nullopt, *it};
    // Bitmap tracks reach the engine inside the file it plays, or as a file
    // the server cuts from its streaming session.
    if (isImageSubtitleTrack(track)) co_return co_await fetchImageSubtitleTrack(track, generation);
    const auto engine = co_await fetchTextSubtitleTrack(track);
    // The notice is filled in even when the fetch succeeded. It counts only if the track is empty,
    // which is the order in which applySubtitleSelection() tests them.
    co_return ResolvedSubtitle{SubtitleNotice::loadFailed, engine};
}

QCoro::Task<std::optional<EngineSubtitleTrack>> PlayerScreenState::fetchTextSubtitleTrack(SubtitleTrack track) {
    auto self = shared_from_this();
    // One fetch per track and file: a second pick while the text is on its
    // way waits for the same answer.
    std::shared_ptr<TextFetch> fetch = textFetches_[track.trackId];
    if (!fetch) {
        fetch = std::make_shared<TextFetch>();
        textFetches_[track.trackId] = fetch;
        // The session is held by the fetch itself, so the request finishes on the session it began
        // with even if session_ changes.
        std::shared_ptr<PlaybackSession> session = session_;
        spawnGuarded(QStringLiteral("subtitle text"), [self, session, track, fetch]() -> QCoro::Task<void> {
            try {
                const auto text = co_await session->subtitleContent(track.trackId);
                if (text) {
                    fetch->body = EngineSubtitleTrack::fromText(*text, track.title, track.language);
                    // A fetch of an earlier file fills nothing of this one.
                    if (self->textFetches_[track.trackId] == fetch)
                        self->engineSubtitleTracks_.insert(track.trackId, *fetch->body);
                }
            } catch (...) {
                // A failure is logged and goes no further. The body stays empty, which waiters
                // receive as "no track" and the selection reports as a failed load.
                logLine(QStringLiteral("[PlayerScreen] Subtitle text unavailable: ") +
                        describeException(std::current_exception()));
            }
            // Removed whether it succeeded or not. After a failure the next pick starts a new
            // fetch; after a success the pick is served from engineSubtitleTracks_. The comparison
            // keeps an older fetch from removing the entry of a newer one.
            if (self->textFetches_[track.trackId] == fetch) self->textFetches_.erase(track.trackId);
            // Comes last and on both paths: waiters read the body as soon as they resume, and
            // without this call after a failure they would wait forever.
            fetch->done.complete();
        });
    }
    auto waiter = fetch->done.wait();
    co_await waiter;
    co_return fetch->body;
}

// ---- the subtitle sheet and the user's pick

void PlayerScreenState::showSubtitleSelector() {
    spawnGuarded(QStringLiteral("subtitle chooser"), showSubtitleSelectorTask());
}

QCoro::Task<void> PlayerScreenState::showSubtitleSelectorTask() {
    auto self = shared_from_this();
    if (switchGate_.isHeld()) co_return;
    // Search and download keep using the session that was current when the sheet opened, even if
    // the screen moves to another one.
    std::shared_ptr<PlaybackSession> session = session_;
    SubtitleDelayController& delay = subtitleDelay();
    SubtitleSheetInputs inputs;
    inputs.tracks = subtitleTracks_;
    inputs.current = selectedSubtitle_;
    inputs.canSaveDelay =
        canSaveSubtitleDelay(selectedSubtitle_ ? std::optional<QString>(selectedSubtitle_->trackId) : std::nullopt);
    inputs.onSearch = [session](QStringList languages) { return session->searchSubtitles(languages); };
    // The callbacks hold the screen weakly, so a copy of them that outlives the sheet doesn't keep
    // the screen alive. Each has to lock it again and does nothing to a screen that is gone.
    const std::weak_ptr<PlayerScreenState> weak = self;
    inputs.onDownload = [weak, session](SubtitleCandidate candidate) -> QCoro::Task<SubtitleTrack> {
        SubtitleTrack track = co_await session->downloadSubtitle(candidate);
        auto screen = weak.lock();
        if (screen && screen->mounted_) {
            // A download may return a track the server list already holds. It is matched by
            // trackId and added once, and the sheet receives the track either way, even after the
            // screen has gone.
            const bool known = std::any_of(screen->serverSubtitleTracks_.begin(), screen->serverSubtitleTracks_.end(),
                                           [&](const SubtitleTrack& t) { return t.trackId == track.trackId; });
            if (!known) {
                screen->serverSubtitleTracks_.push_back(track);
                screen->refreshSubtitleTracks();
            }
        }
        co_return track;
    };
    inputs.onNudge = [weak](int step) -> QCoro::Task<void> {
        if (auto screen = weak.lock()) co_await screen->subtitleDelay().nudge(step);
    };
    inputs.onResetNudge = [weak]() -> QCoro::Task<void> {
        if (auto screen = weak.lock()) co_await screen->subtitleDelay().resetNudge();
    };
    inputs.onSave = [weak]() -> QCoro::Task<void> {
        if (auto screen = weak.lock()) co_await screen->subtitleDelay().save();
    };
    inputs.delayMs = delay.delayValue();
    inputs.subtitleSize = subtitleSize_;
    ProviderContainer* container = &container_;
    inputs.onSubtitleSize = [weak, container](SubtitleSize size) {
        if (!weak.lock()) return;
        spawnGuarded(QStringLiteral("subtitle size setting"), container->notifier(subtitleSizeSettingProvider)->set(size));
    };
    SubtitleLanguageStore languages;
    languages.defaults = [] { return SubtitleLanguagePrefs::defaults(); };
    languages.load = [] { return SubtitleLanguagePrefs::load(); };
    languages.save = [](QStringList list) { spawnGuarded(QStringLiteral("subtitle languages"), SubtitleLanguagePrefs::save(list)); };
    const SubtitleTrackSelection answer = co_await showSubtitleTrackSelector(host_.data(), inputs, languages);
    if (std::holds_alternative<SubtitleTrackSelectionCancelled>(answer)) co_return;
    std::optional<SubtitleTrack> track;
    // Cancelling has already returned above, so an answer without a picked track means "off" and
    // leaves the track empty.
    if (const auto* picked = std::get_if<SubtitleTrackPicked>(&answer)) track = picked->track;
    const SubtitleSelectionTarget target =
        track ? SubtitleSelectionTarget{TargetTrack{*track}} : SubtitleSelectionTarget{TargetOff{}};
    // The gate is tested a second time because it may have been taken while the sheet was open.
    // The target is compared with the pending one, not just with the selected track.
    if (!shouldStartSubtitleSelection(mounted_, subtitleTarget_, target) || switchGate_.isHeld()) co_return;
    co_await pickSubtitle(track);
}

// The common path for picks from the sheet and by id: apply first, then remember. If applying
// throws, nothing is remembered.
QCoro::Task<void> PlayerScreenState::pickSubtitle(std::optional<SubtitleTrack> track) {
    auto self = shared_from_this();
    // From here on an empty selection counts as a deliberate "off" in appliedSubtitleTarget().
    userChoseSubtitles_ = true;
    // A carried-over choice would keep syncSelectedSubtitleTrack() from following the engine, so
    // the user's own pick ends it.
    subtitleIntent_.reset();
    const int generation = co_await applySubtitleSelection(track);
    co_await rememberSubtitlePreference(track, generation);
}

QCoro::Task<void> PlayerScreenState::rememberSubtitlePreference(std::optional<SubtitleTrack> track, int generation) {
    auto self = shared_from_this();
    // Media key and file id are taken now, since the write may run later, when the screen already
    // plays something else.
    const QString mediaKey = params_.mediaKey();
    const QString fileId = fileId_.value_or(params_.fileId);
    // Writes run one after another, in the order of the picks; a write
    // whose pick has been overtaken does nothing.
    const auto write = [self, track, generation, mediaKey, fileId]() -> QCoro::Task<void> {
        const auto stillCurrent = [&] {
            // Comparing the selection with the pick also filters out picks that failed: their
            // track was never selected, so it isn't stored.
            return self->selectedSubtitle_ == track && self->params_.mediaKey() == mediaKey &&
                   self->subtitleSelectionGeneration_ == generation;
        };
        try {
            if (!stillCurrent() || fileId == kOfflineFileId || !self->session_->keepsSubtitleSettings()) co_return;
            std::optional<SubtitleTrack> stored = track;
            // A native id means something only to the engine that listed it. The track's stream
            // index is used to look for a matching server track, which is stored instead; without
            // one the native track itself is kept.
            if (track && isMpvNativeSubtitleTrackId(track->trackId)) {
                VideoPlayerPtr player = self->player_;
                if (!player) co_return;
                const auto indices = co_await subtitleStreamIndices(*player);
                if (!stillCurrent()) co_return;
                const auto mpvId = mpvIdOfSubtitleTrack(track->trackId).value_or(QString());
                const auto found = indices.find(mpvId);
                const std::optional<int> index =
                    found != indices.end() ? std::optional<int>(found->second) : std::nullopt;
                const auto intent = subtitleIntentBeforeSwitch(track, index, self->serverSubtitleTracks_, true);
                if (intent && std::holds_alternative<IntentTrack>(*intent)) stored = std::get<IntentTrack>(*intent).track;
            }
            // A track without a usable language isn't stored: " Und " becomes "und" and ends here.
            // "Off" has no track, skips this test and is written.
            if (stored) {
                const QString language = stored->language.value_or(QString()).trimmed().toLower();
                if (language.isEmpty() || language == QStringLiteral("und")) co_return;
            }
            co_await self->session_->writeSubtitlePreference(fileId, stored);
        } catch (...) {
            // Caught here so that a failed write doesn't turn a selection that worked into an
            // error.
            logLine(QStringLiteral("[PlayerScreen] Could not remember subtitle preference: ") +
                    describeException(std::current_exception()));
        }
    };
    co_await preferenceWrites_->run(write);
}

// ---- the subtitle size

void PlayerScreenState::followSubtitleSize() {
    // The listener holds a guarded pointer, which turns null when the screen is destroyed, so a
    // late notification is ignored.
    const QPointer<PlayerScreenState> guard(this);
    subtitleSizeSubscription_ = container_.listen(
        subtitleSizeSettingProvider, [guard](const auto&, const AsyncValue<SubtitleSize>& next) {
            if (guard) guard->noteSubtitleSize(next);
        });
    // Reading it loads the stored size.
    noteSubtitleSize(container_.read(subtitleSizeSettingProvider));
}

void PlayerScreenState::noteSubtitleSize(const AsyncValue<SubtitleSize>& value) {
    const SubtitleSize* size = value.valueOrNull();
    // Without a value, as while loading or after an error, medium is assumed.
    const SubtitleSize next = size ? *size : SubtitleSize::medium;
    // An unchanged size stops here, so the listener and the first read may both report it without
    // a second signal or engine call.
    if (next == subtitleSize_) return;
    subtitleSize_ = next;
    logLine(QStringLiteral("[PlayerScreen] Subtitle size: ") + toName(next));
    Q_EMIT subtitleSizeChanged();
    if (mounted_) applyEngineSubtitleSize();
}

void PlayerScreenState::applyEngineSubtitleSize() {
    // The player and the size are copied for the spawned work, so it keeps a live player and the
    // size of this call even if the members change before it runs.
    VideoPlayerPtr player = player_;
    if (!player || player->isDisposed()) return;
    const SubtitleSize size = subtitleSize_;
    spawnGuarded(QStringLiteral("subtitle size"),
                 [player, size]() -> QCoro::Task<void> { co_await applySubtitleSize(*player, size); });
}

// ---- the subtitle delay

SubtitleDelayController& PlayerScreenState::subtitleDelay() {
    if (subtitleDelay_) return *subtitleDelay_;
    const QPointer<PlayerScreenState> guard(this);
    SubtitleDelayController::Hooks hooks;
    hooks.currentTrack = [guard]() -> std::optional<SubtitleTrack> {
        return guard ? guard->selectedSubtitle_ : std::nullopt;
    };
    hooks.applyDelay = [guard](int delayMs) -> QCoro::Task<void> {
        VideoPlayerPtr player = guard ? guard->player_ : nullptr;
        // With no player, or one already disposed, the delay is skipped without an error.
        if (player && !player->isDisposed()) co_await applySubtitleDelay(*player, delayMs);
    };
    hooks.saveOffset = [guard](int offsetMs, QString trackRef) -> QCoro::Task<WriteOutcome> {
        if (!guard) co_return WriteOutcome::unavailable;
        // A local copy keeps the session alive through the save, even if the screen goes away
        // during it.
        std::shared_ptr<PlaybackSession> session = guard->session_;
        co_return co_await session->saveSubtitleOffset(offsetMs, trackRef);
    };
    hooks.canSave = [guard] {
        return guard && guard->params_.fileId != kOfflineFileId && guard->session_->keepsSubtitleSettings();
    };
    hooks.notify = [guard](SubtitleDelayNotice notice, ToastKind kind) {
        if (!guard) return;
        const auto l10n = currentAppLocalizations();
        guard->showToast(AppFormatters(*l10n).subtitleDelayNoticeText(notice), kind);
    };
    hooks.isMounted = [guard] { return guard && guard->mounted_; };
    hooks.changed = [guard] {
        if (guard) guard->redraw();
    };
    subtitleDelay_ = std::make_unique<SubtitleDelayController>(std::move(hooks));
    return *subtitleDelay_;
}

QCoro::Task<void> PlayerScreenState::loadSubtitleOffsets(Ticket g) {
    auto self = shared_from_this();
    // Cleared before the request, so the offsets of the previous file aren't used while the new
    // ones load, and don't remain if loading fails.
    if (mounted_) subtitleDelay().clear();
    std::shared_ptr<PlaybackSession> session = session_;
    try {
        const auto offsets = co_await session->subtitleOffsets();
        // The ticket is checked after the wait. An answer for a load that is no longer current
        // must not overwrite the offsets of the newer one.
        if (!offsets || !isCurrentLoad(g)) co_return;
        subtitleDelay().setOffsets(*offsets);
        redraw();
        // Follows setOffsets(), so that the controller syncs with the new values.
        co_await subtitleDelay().sync();
    } catch (...) {
        logLine(QStringLiteral("[PlayerScreen] Subtitle offsets unavailable: ") +
                describeException(std::current_exception()));
    }
}

// Forgets what belonged to the previous file: its server tracks, the user's choice, the stored
// preference with its retry count, and the carried-over choice.
void PlayerScreenState::resetTracksForFile() {
    serverSubtitleTracks_.clear();
    userChoseSubtitles_ = false;
    subtitlePreference_.reset();
    preferenceApplied_ = false;
    preferenceRetries_ = 0;
    subtitleIntent_.reset();
    // Running fetches aren't stopped, but they no longer find themselves in the map, so their text
    // isn't entered for the new file. Whoever waits for them still gets an answer.
    textFetches_.clear();
    // Drops the entries made from server tracks. The native ones are replaced by
    // applySubtitleTracks() when the list of ids changes.
    engineSubtitleTracks_.removeIf([](const auto& it) { return !isMpvNativeSubtitleTrackId(it.key()); });
}

}  // namespace tavro
