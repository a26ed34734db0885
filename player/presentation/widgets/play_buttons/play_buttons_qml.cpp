/*
 * Turns the loosely typed watch fields that QML passes into a WatchStatus, asks the play control
 * rules for an answer and returns it as a plain string or number. The registration at the end
 * makes these calls and the smart play model's type known to QML, and must run before a scene
 * importing them is loaded.
 */
#include "player/presentation/widgets/play_buttons/play_buttons_qml.h"

#include "player/presentation/widgets/play_buttons/play_controls.h"
#include "player/presentation/widgets/play_buttons/smart_play_model.h"

#include <QQmlEngine>

namespace tavro {

namespace {

// Undefined and null leave a field unset, which differs from false or 0: a converted null would
// read as a real value. The result itself is never empty.
std::optional<WatchStatus> statusOf(const QVariant& watched, const QVariant& progress, const QVariant& count) {
    WatchStatus s;
    if (watched.isValid() && !watched.isNull()) s.watched = watched.toBool();
    if (progress.isValid() && !progress.isNull()) s.percentage = progress.toDouble();
    if (count.isValid() && !count.isNull()) s.unwatchedCount = count.toInt();
    return s;
}

}  // namespace

QString PlayButtonsMath::watchMark(const QVariant& watched, const QVariant& progress, const QVariant& count) const {
    switch (watchMarkFor(statusOf(watched, progress, count))) {
    case WatchMark::countPill: return QStringLiteral("pill");
    case WatchMark::dot: return QStringLiteral("dot");
    case WatchMark::none: break;
    }
    return QStringLiteral("none");
}

double PlayButtonsMath::watchProgress(const QVariant& watched, const QVariant& progress, const QVariant& count) const {
    return watchProgressFor(statusOf(watched, progress, count)).value_or(-1);
}

double PlayButtonsMath::overlayFraction(double percent) const {
    return progressOverlayFraction(percent);
}

void registerPlayButtonsQmlTypes() {
    // A function-local static, so repeated calls register the types once.
    static const bool registered = [] {
        const char* uri = "Tavro.PlayButtons";
        qmlRegisterSingletonType<PlayButtonsMath>(uri, 1, 0, "PlayButtonsMath",
                                                  [](QQmlEngine*, QJSEngine*) -> QObject* { return new PlayButtonsMath; });
        qmlRegisterUncreatableType<SmartPlayModel>(uri, 1, 0, "SmartPlayModel", QStringLiteral("made by a view model"));
        return true;
    }();
    Q_UNUSED(registered);
}

}  // namespace tavro
