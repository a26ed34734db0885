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

class ChromeSubtitleLiftItem : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QQuickItem* reference READ reference WRITE setReference NOTIFY referenceChanged)
    Q_PROPERTY(bool chromeShown READ chromeShown WRITE setChromeShown NOTIFY chromeShownChanged)
    Q_PROPERTY(double gap READ gap WRITE setGap NOTIFY gapChanged)
    Q_PROPERTY(tavro::SubtitleLiftHandle* lift READ lift WRITE setLift NOTIFY liftChanged)

public:
    explicit ChromeSubtitleLiftItem(QQuickItem* parent = nullptr);
    ~ChromeSubtitleLiftItem() override;

    QQuickItem* reference() const { return reference_; }
    void setReference(QQuickItem* reference);
    bool chromeShown() const { return chromeShown_; }
    void setChromeShown(bool shown);
    double gap() const { return gap_; }
    void setGap(double gap);
    SubtitleLiftHandle* lift() const { return lift_; }
    void setLift(SubtitleLiftHandle* lift);

Q_SIGNALS:
    void referenceChanged();
    void chromeShownChanged();
    void gapChanged();
    void liftChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void measure();

    ChromeSubtitleLiftSync sync_;
    QPointer<QQuickItem> reference_;
    QPointer<SubtitleLiftHandle> lift_;
    bool chromeShown_ = true;
    double gap_ = 12;
    QMetaObject::Connection frameConnection_;
};

}  // namespace tavro
