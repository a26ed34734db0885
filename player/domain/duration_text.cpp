/*
 * Writes a duration as text, splitting off the sign first so that the divisions work on the
 * magnitude.
 */
#include "player/domain/duration_text.h"

namespace tavro {

QString durationText(std::chrono::microseconds duration) {
    const qint64 us = duration.count();
    const bool negative = us < 0;
    const qint64 magnitude = negative ? -us : us;
    const qint64 totalSeconds = magnitude / 1'000'000;
    // For -90,500,000 µs this gives "-0:01:30.500000". Hours are not padded and do not wrap at 24.
    return QStringLiteral("%1%2:%3:%4.%5")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(totalSeconds / 3600)
        .arg(totalSeconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(totalSeconds % 60, 2, 10, QLatin1Char('0'))
        .arg(magnitude % 1'000'000, 6, 10, QLatin1Char('0'));
}

}  // namespace tavro
