/*
 * Keeps the engine's subtitle delay in step with the stored offset, the unsaved nudge and the
 * offset already in the text. A nudge, its reset, a track change and a successful save of the
 * current track end in sync(), which publishes the total and sends the engine the difference.
 * setOffsets() only changes the state, so sync() or onTrackChanged() has to follow before the
 * engine hears of it. Nudging and saving do nothing until offsets are loaded.
 */
#include "player/presentation/screens/player/tracks/subtitle_delay.h"

#include "player/foundation/async/spawn.h"
#include "player/presentation/screens/player/tracks/subtitle_tracks.h"

#include <QDebug>

namespace tavro {

bool canSaveSubtitleDelay(const std::optional<QString>& trackId) {
    return trackId && !isMpvNativeSubtitleTrackId(*trackId);
}

// For example, a "pgs" track with a stored offset of 50 gives 0 here, so sync() sends the engine
// all 50.
int bakedSubtitleOffsetMs(const QMap<QString, int>& offsets, const std::optional<SubtitleTrack>& track) {
    if (!track || isMpvNativeSubtitleTrackId(track->trackId) || isImageSubtitleTrack(*track)) return 0;
    return offsets.value(track->trackId, 0);
}

SubtitleDelayNotice subtitleDelayNudgeNotice(int milliseconds) {
    return SubtitleDelayNotice{SubtitleDelayNoticeKind::adjusted, milliseconds};
}

SubtitleDelayNotice subtitleDelaySavedNotice() { return SubtitleDelayNotice{SubtitleDelayNoticeKind::saved, 0}; }

SubtitleDelayController::SubtitleDelayController(Hooks hooks) : hooks_(std::move(hooks)) {}

SubtitleDelayController::~SubtitleDelayController() { dispose(); }

int SubtitleDelayController::savedOffsetOf(const std::optional<SubtitleTrack>& track) const {
    return track ? state_->offsets.value(track->trackId, 0) : 0;
}

void SubtitleDelayController::setOffsets(QMap<QString, int> offsets) {
    state_->offsets = std::move(offsets);
    state_->loaded = true;
    // Without a current track the old value stays until onTrackChanged() computes it afresh.
    if (const auto track = hooks_.currentTrack()) state_->baked = bakedSubtitleOffsetMs(state_->offsets, track);
}

// The nudge and the baked offset stay; dropping the loaded flag is what blocks nudge() and save()
// until the next setOffsets().
void SubtitleDelayController::clear() {
    state_->offsets.clear();
    state_->loaded = false;
}

QCoro::Task<void> SubtitleDelayController::sync() {
    auto state = state_;
    if (state->disposed) co_return;
    const auto track = hooks_.currentTrack();
    const int saved = savedOffsetOf(track);
    if (hooks_.isMounted()) {
        // None and 0 differ for the reader of the value: none means no track or no loaded offsets,
        // 0 a track without any shift.
        value_->set(track && state->loaded ? std::optional<qint64>(saved + state->pendingNudge) : std::nullopt);
    }
    // With 200 stored, a nudge of 100 and 200 baked, the engine gets 100, while the value above
    // shows 300.
    const int delay = saved + state->pendingNudge - state->baked;
    co_await hooks_.applyDelay(delay);
}

QCoro::Task<void> SubtitleDelayController::onTrackChanged(bool keepNudge) {
    if (!keepNudge) state_->pendingNudge = 0;
    // Must precede sync(), which would otherwise subtract what the previous track's text held.
    state_->baked = bakedSubtitleOffsetMs(state_->offsets, hooks_.currentTrack());
    co_await sync();
}

QCoro::Task<void> SubtitleDelayController::nudge(int deltaMs) {
    const auto track = hooks_.currentTrack();
    if (!track || !state_->loaded) co_return;
    state_->pendingNudge += deltaMs;
    hooks_.changed();
    // Taken before the wait, so the notice reports the total this nudge produced. It shows the
    // total, not the smaller delay the engine receives.
    const int total = savedOffsetOf(track) + state_->pendingNudge;
    co_await sync();
    hooks_.notify(subtitleDelayNudgeNotice(total), ToastKind::info);
}

QCoro::Task<void> SubtitleDelayController::resetNudge() {
    if (!hooks_.currentTrack() || !state_->loaded || state_->pendingNudge == 0) co_return;
    state_->pendingNudge = 0;
    hooks_.changed();
    co_await sync();
}

QCoro::Task<void> SubtitleDelayController::save() {
    // The coroutine holds its own reference to the state, so the disposed flag can still be read
    // after the wait even if the controller has been destroyed.
    auto state = state_;
    const auto track = hooks_.currentTrack();
    if (!track || !state->loaded) co_return;
    const QString ref = track->trackId;
    if (!canSaveSubtitleDelay(ref) || !hooks_.canSave()) co_return;
    // The total and the id are fixed before the wait, so the result is stored under the track it
    // was computed for even if the selection changes meanwhile.
    const int total = savedOffsetOf(track) + state->pendingNudge;
    const WriteOutcome outcome = co_await hooks_.saveOffset(total, ref);
    // Has to come before any use of hooks_, which is gone once the controller is destroyed; the
    // destructor sets this flag.
    if (state->disposed) co_return;
    switch (outcome) {
    case WriteOutcome::done:
        if (!hooks_.isMounted()) co_return;
        try {
            auto offsets = state->offsets;
            offsets.insert(ref, total);
            state->offsets = offsets;
            hooks_.changed();
            const auto current = hooks_.currentTrack();
            // The baked offset is left alone because the loaded text has not changed. Saving 200 -
            // 350 = -150 over a text that holds 200 still sends -150 - 200 = -350. If another
            // track is now current, its nudge is kept.
            if (current && current->trackId == ref) {
                state->pendingNudge = 0;
                hooks_.changed();
                co_await sync();
            }
            hooks_.notify(subtitleDelaySavedNotice(), ToastKind::success);
        } catch (const std::exception& error) {
            qWarning().noquote() << QStringLiteral("[PlayerScreen] Could not save subtitle delay: ") +
                                        QString::fromUtf8(error.what());
            hooks_.notify(SubtitleDelayNotice{SubtitleDelayNoticeKind::saveFailed, 0}, ToastKind::error);
        }
        break;
    case WriteOutcome::failed:
        hooks_.notify(SubtitleDelayNotice{SubtitleDelayNoticeKind::saveFailed, 0}, ToastKind::error);
        break;
    // Nothing is stored or announced, and the nudge remains.
    case WriteOutcome::unavailable: break;
    }
}

void SubtitleDelayController::dispose() { state_->disposed = true; }

}  // namespace tavro
