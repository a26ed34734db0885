/*
 * Formats numbers, dates and durations in the language of the catalogue. ICU supplies decimal
 * marks, month and weekday names and field order, chosen by the catalogue's locale name, while the
 * words around counts come from catalogue messages. The public date methods choose a skeleton and
 * share datePattern, and the decimal methods share formatFixed. If ICU reports an error, both
 * helpers fall back to a plain Qt format.
 */
#include "player/l10n/domain_formatters.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/timezone.h>

#include <cmath>
#include <memory>

namespace tavro {

namespace {

// Copies by length, so the ICU buffer needs no terminator and may go away afterwards.
QString fromIcu(const icu::UnicodeString& s)
{
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

icu::Locale icuLocale(const QString& localeName)
{
    return icu::Locale(localeName.toUtf8().constData());
}

// Half-up is set explicitly because ICU rounds halves to even by default: 2.25 with one digit
// gives 2.3, not 2.2, and -2.25 gives -2.3.
QString formatFixed(double value, int fractionDigits, const QString& localeName)
{
    UErrorCode status = U_ZERO_ERROR;
    const auto formatted =
        icu::number::NumberFormatter::withLocale(icuLocale(localeName))
            .precision(icu::number::Precision::fixedFraction(fractionDigits))
            .roundingMode(UNUM_ROUND_HALFUP)
            .grouping(UNUM_GROUPING_OFF)
            .formatDouble(value, status);
    const icu::UnicodeString text = formatted.toString(status);
    // ICU calls leave an error already in status in place, so one check covers both formatting and
    // conversion.
    if (U_FAILURE(status))
        return QString::number(value, 'f', fractionDigits);
    return fromIcu(text);
}

}  // namespace

QString DomainFormatters::decimal1(double value) const
{
    return formatFixed(value, 1, m_l10n.localeName());
}

QString DomainFormatters::decimal0(double value) const
{
    return formatFixed(value, 0, m_l10n.localeName());
}

QString DomainFormatters::relativeTime(const QDateTime& date, const QDateTime& now) const
{
    const qint64 micros = date.msecsTo(now) * 1000;
    const qint64 minutes = micros / 60'000'000;
    // A date later than now gives a negative count and also reads as "just now".
    if (minutes < 1)
        return m_l10n.timeJustNow();
    if (minutes < 60)
        return m_l10n.timeMinutesAgo(minutes);
    const qint64 hours = micros / 3'600'000'000LL;
    if (hours < 24)
        return m_l10n.timeHoursAgo(hours);
    const qint64 days = micros / 86'400'000'000LL;
    if (days < 30)
        return m_l10n.timeDaysAgo(days);
    // Tested before months, so 365 days give 1 year and 364 give 364 / 30 = 12 months; the year
    // count is never 0.
    if (days > 364)
        return m_l10n.timeYearsAgo(days / 365);
    return m_l10n.timeMonthsAgo(days / 30);
}

// The skeleton names only the wanted fields; ICU arranges them in the locale's order.
QString DomainFormatters::datePattern(const QDateTime& date, const char* skeleton) const
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createInstanceForSkeleton(
        icu::UnicodeString(skeleton), icuLocale(m_l10n.localeName()), status));
    if (U_FAILURE(status) || !format)
        return date.toLocalTime().toString(Qt::ISODate);
    // The wall-clock fields of the local date, formatted as if in UTC, so the
    // result does not depend on ICU's idea of the default time zone.
    const QDateTime local = date.toLocalTime();
    // At UTC+2, 00:30 on 1 January is still December in UTC; relabelling the local fields as UTC
    // keeps January.
    const QDateTime wall(local.date(), local.time(), Qt::UTC);
    format->setTimeZone(*icu::TimeZone::getGMT());
    icu::UnicodeString out;
    format->format(UDate(wall.toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

QString DomainFormatters::monthName(const QDateTime& date) const
{
    return datePattern(date, "MMMM");
}

QString DomainFormatters::monthYear(const QDateTime& date) const
{
    return datePattern(date, "yMMMM");
}

QString DomainFormatters::monthLabel(const QDateTime& date, const QDateTime& reference) const
{
    return date.toLocalTime().date().year() == reference.toLocalTime().date().year()
               ? monthName(date)
               : monthYear(date);
}

QString DomainFormatters::weekdayShort(const QDateTime& date) const
{
    return datePattern(date, "E");
}

QString DomainFormatters::weekdayNarrow(const QDateTime& date) const
{
    return datePattern(date, "EEEEE");
}

QString DomainFormatters::watchedDate(const QDateTime& date, const QDateTime& now) const
{
    return date.toLocalTime().date().year() == now.date().year() ? datePattern(date, "MMMd")
                                                                  : datePattern(date, "yMMMd");
}

// Seconds are dropped: 7,500,000,000 microseconds are 125 minutes, so h is 2 and m is 5. Exactly
// 60 minutes leaves m at 0 and shows hours alone.
QString DomainFormatters::runtime(qint64 microseconds) const
{
    const qint64 totalMinutes = microseconds / 60'000'000;
    const qint64 m = std::abs(totalMinutes % 60);
    const qint64 h = microseconds / 3'600'000'000LL;
    if (h == 0)
        return m_l10n.durationMinutes(m);
    if (m == 0)
        return m_l10n.durationHours(h);
    return m_l10n.durationHoursMinutes(h, m);
}

QString DomainFormatters::calendarNumbering(const std::optional<QString>& episodeCode) const
{
    return episodeCode ? *episodeCode : m_l10n.calendarMovie();
}

QString DomainFormatters::calendarSubtitle(const QString& title,
                                        const std::optional<QString>& episodeCode) const
{
    // With an empty title the code stands alone, without a dangling separator. Without a code the
    // title is not used and the film text is returned.
    if (episodeCode && !title.isEmpty())
        return *episodeCode + QStringLiteral(" · ") + title;
    return calendarNumbering(episodeCode);
}

}  // namespace tavro
