#pragma once

// The chrome's computations as QML sees them: one singleton of invokables
// over the C++ rules, so the views hold no arithmetic of their own.
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace tavro {

class ChromeMath : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool reducedMotion READ reducedMotion WRITE setReducedMotion NOTIFY reducedMotionChanged)

public:
    explicit ChromeMath(QObject* parent = nullptr);

    // Whether transitions take no time: one flag for the process (the theme
    // kit's reduced-motion setting feeds it); every engine's singleton follows.
    bool reducedMotion() const;
    void setReducedMotion(bool reduced);
    static void setReducedMotionForAll(bool reduced);

    // ChromeMetrics of a width: showVolume, tallScrubber, compactTransport,
    // showAlwaysOnTop, clusterGap, gutter, compact, barHeight,
    // titleBlockExtent, cornerInsetBottom.
    Q_INVOKABLE QVariantMap metrics(double width) const;
    // The same with the compact layout set (no width selects it by itself).
    Q_INVOKABLE QVariantMap compactMetrics(double width) const;
    Q_INVOKABLE double scrimFade(double height, double titleExtent) const;
    // played, buffered, durationMs for real times in milliseconds.
    Q_INVOKABLE QVariantMap progress(double positionMs, double durationMs, double bufferMs) const;
    // The seek target of a fraction of the bar, in whole milliseconds.
    Q_INVOKABLE double timeAt(double fraction, double durationMs) const;
    Q_INVOKABLE double pointerFraction(double x, double width) const;
    Q_INVOKABLE double seekTarget(double positionMs, double durationMs, double deltaMs) const;
    // "volume-off", "volume-down" or "volume-up".
    Q_INVOKABLE QString volumeGlyph(double volume) const;
    Q_INVOKABLE QString timecode(double ms) const;
    Q_INVOKABLE bool skipShown(int type, double startMs, double endMs, double positionMs) const;

Q_SIGNALS:
    void reducedMotionChanged();

};

// Registers the chrome's C++ types under "Tavro.VideoControls" 1.0.
void registerVideoControlsQmlTypes();

}  // namespace tavro
