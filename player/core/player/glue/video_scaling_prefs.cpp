/*
 * Stores one fit-or-fill choice as text in a static box that open or use must set first. A failure
 * is caught and logged in each method, so load answers fit and save leaves the stored value alone.
 */
#include "player/core/player/glue/video_scaling_prefs.h"

#include "player/foundation/async/spawn.h"

#include <QDebug>

namespace tavro {

namespace {
const QString kScalingKey = QStringLiteral("scaling");

void requireOpen(const std::shared_ptr<Box>& box) {
    if (!box) throw std::logic_error("video_scaling is not open");
}
}  // namespace

// Every value other than fill is written as "fit", which matches how load reads unknown text.
QString toName(VideoScaling scaling) {
    return scaling == VideoScaling::fill ? QStringLiteral("fill") : QStringLiteral("fit");
}

void VideoScalingPrefs::open(BoxStore& store) {
    try {
        box_ = store.open(QString::fromLatin1(boxName));
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[VideoScalingPrefs] Box did not open: ") +
                                    describeException(std::current_exception());
    }
}

void VideoScalingPrefs::use(std::shared_ptr<Box> box) { box_ = std::move(box); }

QCoro::Task<VideoScaling> VideoScalingPrefs::load() {
    try {
        requireOpen(box_);
        const auto stored = box_->get<QString>(kScalingKey);
        // The stored value is optional: a missing one compares unequal to "fill" and so reads as
        // fit, as does any other text.
        co_return stored == QLatin1String("fill") ? VideoScaling::fill : VideoScaling::fit;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[VideoScalingPrefs] Box unavailable, using fit: ") +
                                    describeException(std::current_exception());
    }
    co_return VideoScaling::fit;
}

QCoro::Task<void> VideoScalingPrefs::save(VideoScaling scaling) {
    try {
        requireOpen(box_);
        // Goes through toName so that the text written is the one load compares with.
        box_->put(kScalingKey, toName(scaling));
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[VideoScalingPrefs] Box unavailable, not persisting: ") +
                                    describeException(std::current_exception());
    }
    co_return;
}

}  // namespace tavro
