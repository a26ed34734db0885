#include "player/core/cast/cast_contracts.h"

#include <QRegularExpression>

namespace tavro {

bool CastSubtitleTrack::isServableTrackId(const QString& id) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9]+|[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}")));
    return pattern.match(id).hasMatch();
}

}  // namespace tavro
