/*
 * Gives QML one object for the playback chrome's arithmetic: the invokables turn plain doubles
 * into the C++ rules' types, call the rule and hand back numbers, strings or maps. Times arrive as
 * milliseconds, are worked on in microseconds and leave as whole milliseconds. The reduced-motion
 * state lives outside the object, in one process-wide flag that its instances relay. Registration
 * publishes the types to QML, copies the theme kit's motion setting into that flag and keeps it
 * following.
 */
#include "player/presentation/widgets/video_controls/chrome_math.h"

#include "packages/vitreon/src/core/motion.h"
#include "packages/vitreon/src/core/vitreon_types.h"

#include "player/core/playback/playback_time.h"
#include "player/presentation/widgets/toast/toaster.h"
#include "player/presentation/widgets/video_controls/chrome_controls.h"
#include "player/presentation/widgets/video_controls/chrome_metrics.h"
#include "player/presentation/widgets/video_controls/chrome_scrim.h"
#include "player/presentation/widgets/video_controls/chrome_subtitle_lift_item.h"
#include "player/presentation/widgets/video_controls/chrome_visibility.h"
#include "player/presentation/widgets/video_controls/up_next_countdown.h"

#include <QQmlEngine>

#include <cmath>

namespace tavro {

namespace {

// NaN and infinity become zero, because converting them to an integer is undefined in C++; QML
// yields NaN when a property it reads is not set yet.
Micros micros(double ms) {
    if (!std::isfinite(ms)) return Micros(0);
    // The fraction of a millisecond is dropped before scaling, so 1500.9 gives 1500000
    // microseconds, not 1500900.
    return Micros(qint64(ms) * 1000);
}

}  // namespace

namespace {

// The process-wide reduced-motion flag and its change signal.
class MotionFlag : public QObject {
public:
    bool reduced = false;
};

// Allocated once and never deleted, so the flag outlives every object connected to it, even during
// static destruction at exit.
MotionFlag& motionFlag() {
    static MotionFlag* flag = new MotionFlag;
    return *flag;
}

}  // namespace

ChromeMath::ChromeMath(QObject* parent) : QObject(parent) {
    // The flag class declares no signal of its own, so QObject's name-change signal carries the
    // news.
    connect(&motionFlag(), &QObject::objectNameChanged, this, &ChromeMath::reducedMotionChanged);
}

bool ChromeMath::reducedMotion() const {
    return motionFlag().reduced;
}

void ChromeMath::setReducedMotion(bool reduced) {
    setReducedMotionForAll(reduced);
}

void ChromeMath::setReducedMotionForAll(bool reduced) {
    if (motionFlag().reduced == reduced) return;
    // The value must be stored before the rename: setObjectName emits at once, and directly
    // connected listeners read the flag back through reducedMotion(). The two names differ, and
    // the early return above stops repeats, so each real change emits exactly once.
    motionFlag().reduced = reduced;
    motionFlag().setObjectName(reduced ? QStringLiteral("reduced") : QStringLiteral("full"));
}

namespace {

// The keys are the property names QML reads; a renamed key makes the lookup there undefined
// instead of failing to build. The last three values are computed here, from the fields as they
// stand at the call.
QVariantMap metricsMap(const ChromeMetrics& m) {
    return {{QStringLiteral("showVolume"), m.showVolume},
            {QStringLiteral("tallScrubber"), m.tallScrubber},
            {QStringLiteral("compactTransport"), m.compactTransport},
            {QStringLiteral("showAlwaysOnTop"), m.showAlwaysOnTop},
            {QStringLiteral("clusterGap"), m.clusterGap},
            {QStringLiteral("gutter"), m.gutter},
            {QStringLiteral("compact"), m.compact},
            {QStringLiteral("barHeight"), m.barHeight()},
            {QStringLiteral("titleBlockExtent"), m.titleBlockExtent()},
            {QStringLiteral("cornerInsetBottom"), m.cornerInsetBottom()}};
}

}  // namespace

QVariantMap ChromeMath::metrics(double width) const {
    return metricsMap(ChromeMetrics::resolve(width));
}

QVariantMap ChromeMath::compactMetrics(double width) const {
    auto m = ChromeMetrics::resolve(width);
    // Set before the map is built, so the derived heights follow it: barHeight becomes 94 and
    // titleBlockExtent 38, while gutter, gaps and button choices still come from the width.
    m.compact = true;
    return metricsMap(m);
}

double ChromeMath::scrimFade(double height, double titleExtent) const {
    return ChromeScrimMath::extentAbovePlateau(height, titleExtent);
}

QVariantMap ChromeMath::progress(double positionMs, double durationMs, double bufferMs) const {
    const auto f = ProgressFractions::compute(micros(positionMs), micros(durationMs), micros(bufferMs));
    return {{QStringLiteral("played"), f.played},
            {QStringLiteral("buffered"), f.buffered},
            {QStringLiteral("durationMs"), f.durationMs}};
}

double ChromeMath::timeAt(double fraction, double durationMs) const {
    ProgressFractions f;
    // Floored to match the whole milliseconds that progress() works with; an unknown duration
    // counts as zero.
    f.durationMs = std::isfinite(durationMs) ? std::floor(durationMs) : 0;
    return double(f.timeAt(fraction).count() / 1000);
}

double ChromeMath::pointerFraction(double x, double width) const {
    // The namespace qualifier is needed: unqualified, the name would find this method and recurse.
    return tavro::pointerFraction(x, width);
}

double ChromeMath::seekTarget(double positionMs, double durationMs, double deltaMs) const {
    // Integer division cuts the result to whole milliseconds, so 1234567 microseconds returns
    // 1234.
    return double(tavro::seekTarget(micros(positionMs), micros(durationMs), micros(deltaMs)).count() / 1000);
}

QString ChromeMath::volumeGlyph(double volume) const {
    switch (tavro::volumeGlyph(volume)) {
    case VolumeGlyph::off: return QStringLiteral("volume-off");
    case VolumeGlyph::down: return QStringLiteral("volume-down");
    case VolumeGlyph::up: return QStringLiteral("volume-up");
    }
    // Reached only for a value outside the three enumerators; the views then get an empty name.
    return {};
}

QString ChromeMath::timecode(double ms) const {
    return formatPlaybackTime(std::chrono::milliseconds(std::isfinite(ms) ? qint64(ms) : 0));
}

bool ChromeMath::skipShown(int type, double startMs, double endMs, double positionMs) const {
    // QML passes the segment type as a number, which must match SegmentType's numbering. The
    // segment's bounds stay in milliseconds while the position goes in as microseconds.
    const MediaSegment segment{static_cast<SegmentType>(type), qint64(startMs), qint64(endMs)};
    return skipSegmentShown(segment, micros(positionMs));
}

void registerVideoControlsQmlTypes() {
    // The static initialiser runs once per process, so repeated calls neither register twice nor
    // add a second motion connection.
    static const bool registered = [] {
        // The chrome publishes its fade through Vitreon's ChromeAnimation.
        vitreon::registerQmlTypes();
        // The bottom bar claims its place from the toasts.
        registerToastQmlTypes();
        const char* uri = "Tavro.VideoControls";
        // The factory runs once per engine, and the engine owns the object it returns.
        qmlRegisterSingletonType<ChromeMath>(uri, 1, 0, "ChromeMath",
                                             [](QQmlEngine*, QJSEngine*) -> QObject* { return new ChromeMath; });
        qmlRegisterType<ChromeVisibility>(uri, 1, 0, "ChromeVisibility");
        qmlRegisterType<ChromeVisibilityController>(uri, 1, 0, "ChromeVisibilityController");
        qmlRegisterType<ChromeScrimItem>(uri, 1, 0, "ChromeScrimBand");
        qmlRegisterType<ChromeSubtitleLiftItem>(uri, 1, 0, "ChromeSubtitleLift");
        qmlRegisterType<ChromeFade>(uri, 1, 0, "ChromeFade");
        qmlRegisterUncreatableType<SubtitleLiftHandle>(uri, 1, 0, "SubtitleLiftHandle", QStringLiteral("made in C++"));
        qmlRegisterUncreatableType<UpNextCountdown>(uri, 1, 0, "UpNextCountdown", QStringLiteral("made in C++"));
        // The chrome moves as little as the rest of the interface.
        ChromeMath::setReducedMotionForAll(vitreon::Motion::reduced());
        // The signal reports only later changes, which is why the current value is copied first.
        QObject::connect(vitreon::Motion::instance(), &vitreon::Motion::reducedChanged,
                         [] { ChromeMath::setReducedMotionForAll(vitreon::Motion::reduced()); });
        return true;
    }();
    Q_UNUSED(registered);
}

}  // namespace tavro
