/*
 * Holds the file the smart play button would play. New files or a new width start a detection,
 * whose answer lands in best_ and emits changed(); a choice in the version picker sets best_ the
 * same way and also plays it.
 */
#include "player/presentation/widgets/play_buttons/smart_play_model.h"

#include "player/core/playback/media_file_selector.h"
#include "player/foundation/async/spawn.h"
#include "player/presentation/widgets/pickers/choosers.h"

namespace tavro {

SmartPlayModel::SmartPlayModel(BestFileDetector::Picker picker, Play play, QObject* parent)
    : QObject(parent), play_(std::move(play)), detector_(std::move(picker), [this](std::optional<MediaFile> best) {
          best_ = std::move(best);
          Q_EMIT changed();
      }) {}

SmartPlayModel::SmartPlayModel(Play play, QObject* parent)
    : SmartPlayModel([](std::vector<MediaFile> files, double width) { return pickBestFile(std::move(files), int(width)); },
                     std::move(play), parent) {}

// Lists are compared by pointer, so an equal list in a new object is detected again.
void SmartPlayModel::setFiles(std::shared_ptr<const std::vector<MediaFile>> files, double screenWidth) {
    // The same list object and width: nothing new to detect.
    if (files == files_ && screenWidth == screenWidth_) return;
    files_ = std::move(files);
    screenWidth_ = screenWidth;
    // hasVersions depends on files_ alone, so views hear of it before any detection answers.
    Q_EMIT changed();
    detect();
}

void SmartPlayModel::setScreenWidth(double width) {
    if (width == screenWidth_) return;
    screenWidth_ = width;
    detect();
}

void SmartPlayModel::detect() {
    // Without a list a new width is only stored; setFiles starts the first detection.
    if (files_) detector_.detect(*files_, screenWidth_);
}

void SmartPlayModel::play() {
    if (best_ && play_) play_(*best_);
}

void SmartPlayModel::pickVersion(QQuickItem* context) {
    if (!files_) return;
    // Lets the task notice, after the wait, that the model is gone before it touches a member.
    std::weak_ptr<bool> alive = alive_;
    QPointer<QQuickItem> where(context);
    auto files = *files_;
    spawnGuarded(QStringLiteral("version picker"), [this, alive, where, files]() -> QCoro::Task<void> {
        auto picked = co_await showQualitySelector(where.data(), files);
        auto a = alive.lock();
        if (!a || !*a || !picked) co_return;
        best_ = *picked;
        Q_EMIT changed();
        if (play_) play_(*picked);
    });
}

}  // namespace tavro
