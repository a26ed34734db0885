/*
 * Connects the bottom bar's measured place and the chrome's fade to the object that lifts
 * subtitles. The item looks up the published animation above it, reduces it to shown or hidden,
 * and feeds that, the bar's rectangle and its settings into sync_. Lifts go out through the
 * handle's recorder, which passes them on and lets QML read the last one.
 */
#include "player/presentation/widgets/video_controls/chrome_subtitle_lift_item.h"

#include "packages/vitreon/src/surface/glass_scopes.h"

#include <QMetaObject>
#include <QQuickWindow>

namespace tavro {

// Wraps the real lift so that a call reaches the output first and is then noted on the handle.
// Other owners may keep the recorder after the handle is gone, so it holds the handle weakly; the
// output is still lifted then, only the noting stops.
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
          // Queued, so a step runs from the event loop instead of inside the caller, and Qt drops
          // it if the item is destroyed first.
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

void ChromeFade::setValue(double value) {
    if (value_ == value) return;
    // Taken before the value changes, so statusChanged fires only when an end is reached or left:
    // going forward, 0.5 to 0.8 stays Forward, while 0.8 to 1 becomes Completed.
    const Status before = status();
    value_ = value;
    Q_EMIT valueChanged();
    if (status() != before) Q_EMIT statusChanged();
}

void ChromeFade::setForward(bool forward) {
    if (forward_ == forward) return;
    forward_ = forward;
    // No comparison is needed: the two directions have no status in common, so a flip always
    // changes it.
    Q_EMIT statusChanged();
}

ChromeFade::Status ChromeFade::status() const {
    if (forward_) return value_ >= 1 ? Completed : Forward;
    return value_ <= 0 ? Dismissed : Reverse;
}

void ChromeSubtitleLiftItem::watchAnimation() {
    // Passing true creates the attached scope if this item has none yet.
    QObject* scope = qmlAttachedPropertiesObject<vitreon::ChromeAnimationScope>(this, true);
    if (scope != scope_) {
        // The old scope must be cut off, or its changes would keep calling this method after the
        // item has moved elsewhere.
        if (scope_) disconnect(scope_, nullptr, this, nullptr);
        scope_ = scope;
        if (auto* typed = qobject_cast<vitreon::ChromeAnimationScope*>(scope))
            connect(typed, &vitreon::ChromeAnimationScope::changed, this, &ChromeSubtitleLiftItem::watchAnimation);
    }
    auto* typed = qobject_cast<vitreon::ChromeAnimationScope*>(scope_.data());
    QObject* animation = typed ? typed->animation() : nullptr;
    if (animation != animation_) {
        disconnect(statusConnection_);
        animation_ = animation;
        if (auto* fade = qobject_cast<ChromeFade*>(animation))
            statusConnection_ = connect(fade, &ChromeFade::statusChanged, this, &ChromeSubtitleLiftItem::syncShown);
    }
    syncShown();
}

void ChromeSubtitleLiftItem::syncShown() {
    // Without an animation (or with one that is not the chrome's fade) the
    // chrome counts as shown.
    auto* fade = qobject_cast<ChromeFade*>(animation_.data());
    const bool shown = !fade || fade->shows();
    // The fade also signals when it merely finishes, Forward to Completed, which leaves the chrome
    // shown; such repeats stop here.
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

void ChromeSubtitleLiftItem::setRestRoom(double room) {
    if (restRoom_ == room) return;
    restRoom_ = room;
    Q_EMIT restRoomChanged();
    sync_.setRestRoom(room);
}

void ChromeSubtitleLiftItem::setLift(SubtitleLiftHandle* lift) {
    if (lift_ == lift) return;
    lift_ = lift;
    Q_EMIT liftChanged();
    // The recorder is handed over, not the bare output, so lifts made through sync_ show up in
    // lastLift. A null handle clears the target.
    sync_.setLift(lift ? lift->lift() : nullptr);
}

void ChromeSubtitleLiftItem::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    // The scope is looked up through the item's surroundings, so a new parent or window can bring
    // a different animation.
    if (change == ItemParentHasChanged || change == ItemSceneChange) watchAnimation();
    if (change != ItemSceneChange) return;
    QObject::disconnect(frameConnection_);
    // Measured on every frame, because an ancestor that moves shifts the bar without calling this
    // item's geometryChange. The old window's connection is dropped first, also when the item
    // leaves its window.
    if (value.window)
        frameConnection_ = connect(value.window, &QQuickWindow::afterAnimating, this, &ChromeSubtitleLiftItem::measure);
}

void ChromeSubtitleLiftItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    measure();
}

void ChromeSubtitleLiftItem::measure() {
    if (!reference_ || reference_->height() <= 0 || !isVisible()) {
        // Without a visible bar and a reference of positive height there is nothing to measure
        // against, so the height is cleared and no rectangle is reported.
        sync_.setReferenceHeight(std::nullopt);
        return;
    }
    // The height goes in before the rectangle, so the report is paired with the reference it was
    // measured in.
    sync_.setReferenceHeight(reference_->height());
    const QPointF topLeft = mapToItem(reference_, QPointF(0, 0));
    sync_.report(QRectF(topLeft, size()));
}

}  // namespace tavro
