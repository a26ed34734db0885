/*
 * Checks which subtitle track ids can be served and turns cast failures into readable text.
 */
#include "player/core/cast/cast_contracts.h"

#include <QRegularExpression>

namespace tavro {

bool CastSubtitleTrack::isServableTrackId(const QString& id) {
    // Anchoring makes the whole id match one alternative: "12" passes, while "12a" fails although
    // it starts with digits.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9]+|[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}")));
    return pattern.match(id).hasMatch();
}

QString toName(CastFailureKind kind) {
    // Indexed by the enum's value, so the order must match CastFailureKind: targetRefused is 8 and
    // reads the ninth name. A kind added to the enum needs its name at the same position here, or
    // later kinds get wrong names or read past the end.
    static const char* const names[] = {"unreachable",   "mediaLoadFailed",    "connectionLost", "discoveryDenied",
                                        "localNetworkDenied", "notAuthorized", "notPlaying",     "airplayUnsupported",
                                        "targetRefused", "tavroItemsOnly",     "noSessionToReconnect", "commandRefused", "unknown"};
    return QString::fromLatin1(names[static_cast<int>(kind)]);
}

QString CastBackendException::toString() const {
    return QStringLiteral("CastBackendException(CastFailureKind.") + toName(kind_) + QStringLiteral("): ") + message_;
}

}  // namespace tavro
