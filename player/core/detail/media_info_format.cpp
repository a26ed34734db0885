/*
 * Turns raw media numbers into short display texts. The formatters are independent and keep no
 * state: each settles unusable input first, so the arithmetic below it needs no further checks,
 * and then picks a unit and a precision. Only frame rates go through the helper that strips zeros;
 * the others print whole numbers or one fixed decimal.
 */
#include "player/core/detail/media_info_format.h"

#include <cmath>

namespace tavro {

namespace {

QString trimmedDecimals(double value, int decimals) {
    QString text = QString::number(value, 'f', decimals);
    // Zeros may go only behind a decimal point: with no decimals asked for, "10" would otherwise
    // shrink to "1".
    if (text.contains(u'.')) {
        while (text.endsWith(u'0')) text.chop(1);
        // 25 arrives as "25.000" and is "25." after the loop, so the bare point has to go too.
        if (text.endsWith(u'.')) text.chop(1);
    }
    return text;
}

}  // namespace

std::optional<QString> formatBitsPerSecond(std::optional<qint64> b) {
    if (!b || *b < 0) return std::nullopt;
    // Dividing by a double keeps the fraction for the rounding: 1500 becomes 1.5 and then "2
    // kbps", where integer division would give 1.
    if (*b < 1'000'000) return QString::number(std::llround(*b / 1000.0)) + QStringLiteral(" kbps");
    return QString::number(*b / 1'000'000.0, 'f', 1) + QStringLiteral(" Mbps");
}

std::optional<QString> formatDuration(std::optional<double> s) {
    if (!s || !std::isfinite(*s) || *s < 0) return std::nullopt;
    // Rounding before the split lets a carry reach the minutes: 59.6 becomes 60 and prints "1m
    // 0s".
    const qint64 seconds = std::llround(*s);
    const qint64 h = seconds / 3600;
    const qint64 m = (seconds % 3600) / 60;
    // A clip's length in whole minutes says little ("0m" for 30 s): short
    // files keep their seconds.
    if (seconds < 60) return QString::number(seconds) + u's';
    if (seconds < 600) return QString::number(m) + QStringLiteral("m ") + QString::number(seconds % 60) + u's';
    if (h == 0) return QString::number(m) + u'm';
    return QString::number(h) + QStringLiteral("h ") + QString::number(m) + u'm';
}

std::optional<QString> formatBytes(std::optional<qint64> n) {
    if (!n || *n < 0) return std::nullopt;
    static const char* units[] = {"B", "KB", "MB", "GB", "TB"};
    double v = static_cast<double>(*n);
    int unit = 0;
    // The bound is the last index of the unit table, so a huge value stays in TB with a large
    // number instead of reading past the end.
    while (v >= 1024 && unit < 4) {
        v /= 1024;
        ++unit;
    }
    const QString number = unit == 0 ? QString::number(static_cast<qint64>(v)) : QString::number(v, 'f', 1);
    return number + u' ' + QLatin1String(units[unit]);
}

std::optional<QString> formatChannels(std::optional<int> count, const std::optional<QString>& layout) {
    // An empty layout counts as a missing one; otherwise the text could start with a blank before
    // the count.
    const bool hasLayout = layout && !layout->isEmpty();
    const bool hasCount = count && *count > 0;
    if (hasLayout && hasCount) return *layout + QStringLiteral(" (") + QString::number(*count) + QStringLiteral(" ch)");
    if (hasLayout) return *layout;
    if (hasCount) return QString::number(*count) + QStringLiteral(" ch");
    return std::nullopt;
}

std::optional<QString> formatFrameRate(std::optional<double> f) {
    if (!f || !std::isfinite(*f) || *f < 0) return std::nullopt;
    return trimmedDecimals(*f, 3) + QStringLiteral(" fps");
}

std::optional<QString> formatSampleRate(std::optional<int> hz) {
    if (!hz || *hz < 0) return std::nullopt;
    const double k = *hz / 1000.0;
    // 48000 leaves no remainder and prints as 48; 44100 leaves 100 and so gets a decimal, 44.1.
    const QString number = *hz % 1000 == 0 ? QString::number(*hz / 1000) : QString::number(k, 'f', 1);
    return number + QStringLiteral(" kHz");
}

}  // namespace tavro
