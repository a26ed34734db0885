#pragma once

// The player's stored fit-or-fill choice, in the box "video_scaling" under
// "scaling" ("fit" or "fill"). Opened once at start-up; every call degrades
// to `fit` or to not persisting, with a log line, and never fails.
#include "player/core/playback/subtitle_size.h"
#include "player/foundation/boxes/box.h"
#include "player/foundation/boxes/box_store.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace tavro {

QString toName(VideoScaling scaling);

class VideoScalingPrefs {
public:
    static constexpr auto boxName = "video_scaling";

    static void open(BoxStore& store);
    // Uses an already opened box (tests, and start-up when it opened it
    // itself); none closes it.
    static void use(std::shared_ptr<Box> box);
    static QCoro::Task<VideoScaling> load();
    static QCoro::Task<void> save(VideoScaling scaling);

private:
    static inline std::shared_ptr<Box> box_;
};

}  // namespace tavro
