#pragma once

// The view side of the subtitle lift: an item around the chrome's bottom bar
// that reports where the bar is laid out, in the chrome's coordinates, and
// lifts the current output's subtitles above it while the chrome is shown.
#include "player/presentation/widgets/video_controls/subtitle_lift.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace tavro {

// A SubtitleLift as QML passes it around; remembers the last lift applied.
class SubtitleLiftHandle : public QObject {
    Q_OBJECT
    Q_PROPERTY(double lastLift READ lastLift NOTIFY applied)
    Q_PROPERTY(int lastDurationMs READ lastDurationMs NOTIFY applied)

public:
    explicit SubtitleLiftHandle(std::shared_ptr<SubtitleLift> lift, QObject* parent = nullptr);
    std::shared_ptr<SubtitleLift> lift() const { return recorder_; }
    double lastLift() const { return lastLift_; }
    int lastDurationMs() const { return lastDurationMs_; }

Q_SIGNALS:
    void applied();

private:
    class Recorder;
    std::shared_ptr<SubtitleLift> recorder_;
    double lastLift_ = SubtitleLift::restLift;
    int lastDurationMs_ = 0;
};

// The chrome's show/hide animation as the chrome publishes it to the views
// that move with it (`ChromeAnimation.animation`): `value` runs from 0
// (hidden) to 1 (shown); `forward` is the way it runs. Its status is
// forward or completed while the chrome shows or fades in, reverse or
// dismissed while it fades out or is hidden.
class ChromeFade : public QObject {
    Q_OBJECT
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(bool forward READ forward WRITE setForward NOTIFY statusChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)

public:
    enum Status { Dismissed, Forward, Reverse, Completed };
    Q_ENUM(Status)

    using QObject::QObject;
    double value() const { return value_; }
    void setValue(double value);
    bool forward() const { return forward_; }
    void setForward(bool forward);
    Status status() const;
    // Shown or fading in.
    bool shows() const { return forward_; }

Q_SIGNALS:
    void valueChanged();
    void statusChanged();

private:
    double value_ = 1;
    bool forward_ = true;
};

// Around the chrome's bottom bar: follows the chrome animation published
// above it (none counts as shown) and lifts the subtitles while it shows.
class ChromeSubtitleLiftItem : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QQuickItem* reference READ reference WRITE setReference NOTIFY referenceChanged)
    // Whether the chrome counts as shown, as last read from its animation.
    Q_PROPERTY(bool chromeShown READ chromeShown NOTIFY chromeShownChanged)
    Q_PROPERTY(double gap READ gap WRITE setGap NOTIFY gapChanged)
    // Room kept free below the bar by what floats over the page (the cast
    // bar): subtitles at rest keep above it too.
    Q_PROPERTY(double restRoom READ restRoom WRITE setRestRoom NOTIFY restRoomChanged)
    Q_PROPERTY(tavro::SubtitleLiftHandle* lift READ lift WRITE setLift NOTIFY liftChanged)

public:
    explicit ChromeSubtitleLiftItem(QQuickItem* parent = nullptr);
    ~ChromeSubtitleLiftItem() override;

    QQuickItem* reference() const { return reference_; }
    void setReference(QQuickItem* reference);
    bool chromeShown() const { return chromeShown_; }
    double gap() const { return gap_; }
    void setGap(double gap);
    double restRoom() const { return restRoom_; }
    void setRestRoom(double room);
    SubtitleLiftHandle* lift() const { return lift_; }
    void setLift(SubtitleLiftHandle* lift);

Q_SIGNALS:
    void referenceChanged();
    void chromeShownChanged();
    void gapChanged();
    void restRoomChanged();
    void liftChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void measure();
    // Follows the nearest published chrome animation.
    void watchAnimation();
    void syncShown();

    ChromeSubtitleLiftSync sync_;
    QPointer<QQuickItem> reference_;
    QPointer<SubtitleLiftHandle> lift_;
    bool chromeShown_ = true;
    double gap_ = 12;
    double restRoom_ = 0;
    QMetaObject::Connection frameConnection_;
    QPointer<QObject> scope_;
    QPointer<QObject> animation_;
    QMetaObject::Connection statusConnection_;
};

}  // namespace tavro
