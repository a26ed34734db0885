#include "player/presentation/widgets/video_controls/chrome_subtitle_lift_item.h"

#include <QMetaObject>
#include <QQuickWindow>

namespace tavro {

class SubtitleLiftHandle::Recorder : public SubtitleLift {
public:
    Recorder(SubtitleLiftHandle* handle, std::shared_ptr<SubtitleLift> inner) : handle_(handle), inner_(std::move(inner)) {}
    void apply(std::chrono::milliseconds duration, double lift) override {
        if (inner_) inner_->apply(duration, lift);
        if (!handle_) return;
        handle_->lastLift_ = lift;
        handle_->lastDurationMs_ = int(duration.count());
        Q_EMIT handle_->applied();
    }

private:
    QPointer<SubtitleLiftHandle> handle_;
    std::shared_ptr<SubtitleLift> inner_;
};

SubtitleLiftHandle::SubtitleLiftHandle(std::shared_ptr<SubtitleLift> lift, QObject* parent)
    : QObject(parent), recorder_(std::make_shared<Recorder>(this, std::move(lift))) {}

ChromeSubtitleLiftItem::ChromeSubtitleLiftItem(QQuickItem* parent)
    : QQuickItem(parent), sync_([this](std::function<void()> step) {
          QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
      }) {}

ChromeSubtitleLiftItem::~ChromeSubtitleLiftItem() {
    sync_.dispose();
}

void ChromeSubtitleLiftItem::setReference(QQuickItem* reference) {
    if (reference_ == reference) return;
    reference_ = reference;
    Q_EMIT referenceChanged();
    measure();
}

void ChromeSubtitleLiftItem::setChromeShown(bool shown) {
    if (chromeShown_ == shown) return;
    chromeShown_ = shown;
    Q_EMIT chromeShownChanged();
    sync_.setChromeShown(shown);
}

void ChromeSubtitleLiftItem::setGap(double gap) {
    if (gap_ == gap) return;
    gap_ = gap;
    Q_EMIT gapChanged();
    sync_.setGap(gap);
}

void ChromeSubtitleLiftItem::setLift(SubtitleLiftHandle* lift) {
    if (lift_ == lift) return;
    lift_ = lift;
    Q_EMIT liftChanged();
    sync_.setLift(lift ? lift->lift() : nullptr);
}

void ChromeSubtitleLiftItem::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change != ItemSceneChange) return;
    QObject::disconnect(frameConnection_);
    if (value.window)
        frameConnection_ = connect(value.window, &QQuickWindow::afterAnimating, this, &ChromeSubtitleLiftItem::measure);
}

void ChromeSubtitleLiftItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    measure();
}

void ChromeSubtitleLiftItem::measure() {
    if (!reference_ || reference_->height() <= 0 || !isVisible()) {
        sync_.setReferenceHeight(std::nullopt);
        return;
    }
    sync_.setReferenceHeight(reference_->height());
    const QPointF topLeft = mapToItem(reference_, QPointF(0, 0));
    sync_.report(QRectF(topLeft, size()));
}

}  // namespace tavro
