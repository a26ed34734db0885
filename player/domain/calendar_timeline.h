#pragma once

// The release calendar without its screen: the days of the window, an
// entry's day and episode code, entries grouped by day, the timeline's rows
// (days, with month headings between months and today always present) and
// their geometry, so the view places rows by offset and never measures them.
// Dates are local midnights unless said otherwise.
//
//   auto rows = buildTimeline(entries, QDateTime::currentDateTime());
//   TimelineGeometry geometry(rows, TimelineLayout{720, 1.0});
//   view.contentY = geometry.offsetOf(today);
#include "player/domain/item_detail.h"

#include <QDateTime>
#include <QHash>

#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace tavro {

// Local midnight of t's calendar date as t holds it (a UTC value gives its
// UTC date).
QDateTime truncateToDay(const QDateTime& t);
bool isSameDay(const QDateTime& a, const QDateTime& b);
// The days the calendar asks its source for: local midnight 30 days before
// `day` to local midnight 90 days after, in the system's time zone.
std::pair<QDateTime, QDateTime> calendarWindow(const QDate& day);
// The first day of every month the window touches, in order.
std::vector<QDateTime> monthsInWindow(const QDateTime& start, const QDateTime& end);

// The local midnight of the entry's air date; a zoned time counts by its UTC
// date. None without a readable date.
std::optional<QDateTime> calendarDay(const ItemSummary& entry);
// "S01E05"; none for a film.
std::optional<QString> calendarEpisodeCode(const ItemSummary& entry);

struct CalendarDayGroup {
    QDateTime day;
    std::vector<ItemSummary> entries;
};
// In the order days are first met (the source lists by air date); entries
// without a day are left out.
std::vector<CalendarDayGroup> groupByDay(const std::vector<ItemSummary>& entries);
// Per day: whether any entry of it can be played.
QHash<QDateTime, bool> daySummaries(const std::vector<ItemSummary>& entries);

struct TimelineDay {
    QDateTime day;
    std::vector<ItemSummary> entries;  // empty only for today
};
struct MonthDivider {
    QDateTime month;  // its first day
};
using TimelineItem = std::variant<TimelineDay, MonthDivider>;

std::vector<TimelineItem> buildTimeline(const std::vector<ItemSummary>& entries, const QDateTime& now);

// Row heights from the content width (at most 720) and the text scale.
struct TimelineLayout {
    double width = 720;
    double textScale = 1.0;

    double rowHeight() const;
    double cardImageHeight() const;
    double cardHeight() const;
    // A playable entry is a card, any other a compact row.
    double entryHeight(const ItemSummary& entry) const;
    double heightOf(const TimelineItem& row) const;
};

class TimelineGeometry {
public:
    TimelineGeometry(std::vector<TimelineItem> items, TimelineLayout layout);

    const std::vector<TimelineItem>& items() const { return items_; }
    const std::vector<double>& offsets() const { return offsets_; }
    double extentAt(std::size_t index) const;
    double totalExtent() const;
    // The first day at or after the date's day; the last day after the end.
    double offsetOf(const QDateTime& date) const;
    // The day at that scroll offset (a heading reports the month it opens).
    std::optional<QDateTime> dayAt(double offset) const;

private:
    std::vector<TimelineItem> items_;
    TimelineLayout layout_;
    std::vector<double> offsets_;
};

}  // namespace tavro
