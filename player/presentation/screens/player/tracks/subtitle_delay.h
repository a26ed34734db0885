#pragma once

// The delay of the current subtitle track: the offset stored per track on
// the server plus an unsaved shift (the nudge) the user adds with the sheet
// or the keys. The server builds a track's stored offset into the text it
// delivers, so the engine is only told what changed since that text came:
// stored + nudge - baked.
#include "player/core/playback/subtitle_preference.h"
#include "player/core/player/player_notices.h"
#include "player/domain/media_track.h"
#include "player/presentation/widgets/pickers/subtitle_sheet_model.h"
#include "player/presentation/widgets/toast/toast_controller.h"

#include <QCoro/QCoroTask>
#include <QMap>

#include <functional>
#include <memory>
#include <optional>

namespace tavro {

// Not for a track the engine lists itself ("eng_"), nor without a track.
bool canSaveSubtitleDelay(const std::optional<QString>& trackId);
// What the delivered text of the track already holds: its stored offset,
// 0 for no track, an engine track or a bitmap track.
int bakedSubtitleOffsetMs(const QMap<QString, int>& offsets, const std::optional<SubtitleTrack>& track);
SubtitleDelayNotice subtitleDelayNudgeNotice(int milliseconds);
SubtitleDelayNotice subtitleDelaySavedNotice();

class SubtitleDelayController {
public:
    struct Hooks {
        std::function<std::optional<SubtitleTrack>()> currentTrack;
        // Seconds are the engine's business: milliseconds in, nothing out.
        std::function<QCoro::Task<void>(int delayMs)> applyDelay;
        std::function<QCoro::Task<WriteOutcome>(int offsetMs, QString trackRef)> saveOffset;
        std::function<bool()> canSave;
        std::function<void(SubtitleDelayNotice notice, ToastKind kind)> notify;
        std::function<bool()> isMounted;
        std::function<void()> changed;
    };

    explicit SubtitleDelayController(Hooks hooks);
    ~SubtitleDelayController();

    void setOffsets(QMap<QString, int> offsets);
    void clear();
    QCoro::Task<void> sync();
    QCoro::Task<void> onTrackChanged(bool keepNudge = false);
    QCoro::Task<void> nudge(int deltaMs);
    QCoro::Task<void> resetNudge();
    QCoro::Task<void> save();
    void dispose();

    // Stored offset plus nudge while a track is selected and offsets are
    // loaded, else none; the sheet shows it.
    SubtitleDelayValue* delayValue() const { return value_.get(); }
    bool loaded() const { return state_->loaded; }
    int pendingNudge() const { return state_->pendingNudge; }
    int baked() const { return state_->baked; }
    const QMap<QString, int>& offsets() const { return state_->offsets; }

private:
    struct State {
        QMap<QString, int> offsets;
        bool loaded = false;
        int pendingNudge = 0;
        int baked = 0;
        bool disposed = false;
    };
    int savedOffsetOf(const std::optional<SubtitleTrack>& track) const;

    Hooks hooks_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::unique_ptr<SubtitleDelayValue> value_ = std::make_unique<SubtitleDelayValue>();
};

}  // namespace tavro
