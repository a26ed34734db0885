/*
 * Turns HTTP date texts into UTC times and back. Parsing tries three anchored patterns in turn and
 * passes the captured numbers to one builder that checks their ranges, while writing leaves the
 * text to httpDateText.
 */
#include "player/foundation/http/http_date.h"

#include "player/foundation/http/validators.h"

#include <QRegularExpression>

namespace tavro {

namespace {

// An unknown name gives 0, which makes the QDate invalid, so "06 Foo 1994" ends as no date.
int monthOf(QStringView name) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i)
        if (name.compare(QLatin1String(months[i]), Qt::CaseInsensitive) == 0) return i + 1;
    return 0;
}

// The patterns only count digits, so the ranges are checked here: 31 Feb or hour 25 gives none,
// and so does a second written as 60.
std::optional<QDateTime> make(int year, int month, int day, int hour, int minute, int second) {
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

}  // namespace

QByteArray formatHttpDate(const QDateTime& time) {
    // Seconds since the epoch don't depend on the zone, so a time held at +01:00 needs no
    // conversion first.
    return QByteArray::fromStdString(httpDateText(time.toSecsSinceEpoch()));
}

// The weekday must be there but isn't compared with the date, so a wrong day name still parses.
std::optional<QDateTime> parseHttpDate(const QString& input) {
    static const QRegularExpression imf(QStringLiteral(
        R"(^[A-Za-z]{3}, (\d{1,2}) ([A-Za-z]{3}) (\d{4}) (\d{2}):(\d{2}):(\d{2}) GMT$)"));
    static const QRegularExpression rfc850(QStringLiteral(
        R"(^[A-Za-z]+, (\d{2})-([A-Za-z]{3})-(\d{2}) (\d{2}):(\d{2}):(\d{2}) GMT$)"));
    static const QRegularExpression asctime(QStringLiteral(
        R"(^[A-Za-z]{3} ([A-Za-z]{3}) +(\d{1,2}) (\d{2}):(\d{2}):(\d{2}) (\d{4})$)"));
    const QString text = input.trimmed();
    auto n = [](const QRegularExpressionMatch& m, int group) { return m.captured(group).toInt(); };
    if (auto m = imf.match(text); m.hasMatch())
        return make(n(m, 3), monthOf(m.capturedView(2)), n(m, 1), n(m, 4), n(m, 5), n(m, 6));
    if (auto m = rfc850.match(text); m.hasMatch()) {
        // Two-digit years: 70-99 are the 1900s, the rest this century.
        const int yy = n(m, 3);
        return make(yy >= 70 ? 1900 + yy : 2000 + yy, monthOf(m.capturedView(2)), n(m, 1), n(m, 4), n(m, 5), n(m, 6));
    }
    if (auto m = asctime.match(text); m.hasMatch())
        return make(n(m, 6), monthOf(m.capturedView(1)), n(m, 2), n(m, 3), n(m, 4), n(m, 5));
    return std::nullopt;
}

}  // namespace tavro
