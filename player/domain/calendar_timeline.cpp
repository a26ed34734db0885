/*
 * Sorts dated library entries into calendar days and lays them out as one scrolling column.
 * calendarDay reduces an entry's air date to a local midnight, groupByDay gathers entries by that
 * day, and buildTimeline turns the groups into day rows with month dividers between them.
 * TimelineGeometry then adds up the row heights from TimelineLayout to convert between dates and
 * scroll offsets. Groups keep the order of the input and nothing here sorts them, so the placing
 * of today and the search by date need entries in ascending order of day.
 */
#include "player/domain/calendar_timeline.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>

namespace tavro {

namespace {

QDateTime localMidnight(const QDate& date) {
    return QDateTime(date, QTime(0, 0), Qt::LocalTime);
}

// Gives null for a month divider. The pointer leads into `row` and is good only as long as that
// row is.
const QDateTime* dayOf(const TimelineItem& row) {
    if (const auto* day = std::get_if<TimelineDay>(&row)) return &day->day;
    return nullptr;
}

}  // namespace

QDateTime truncateToDay(const QDateTime& t) {
    return localMidnight(t.date());
}

// Each date is read in its value's own time zone, with no conversion between the two.
bool isSameDay(const QDateTime& a, const QDateTime& b) {
    return a.date() == b.date();
}

// For 5 March 2025 the window runs from 3 February to 3 June.
std::pair<QDateTime, QDateTime> calendarWindow(const QDate& day) {
    return {QDateTime(day.addDays(-30), QTime(0, 0), QTimeZone::systemTimeZone()),
            QDateTime(day.addDays(90), QTime(0, 0), QTimeZone::systemTimeZone())};
}

std::vector<QDateTime> monthsInWindow(const QDateTime& start, const QDateTime& end) {
    std::vector<QDateTime> months;
    // Starting on the first of the month keeps addMonths from clipping a day such as the 31st.
    // Both end months are included, and a start in a later month than the end gives an empty list.
    QDate month(start.date().year(), start.date().month(), 1);
    const QDate last(end.date().year(), end.date().month(), 1);
    while (month <= last) {
        months.push_back(localMidnight(month));
        month = month.addMonths(1);
    }
    return months;
}

std::optional<QDateTime> calendarDay(const ItemSummary& entry) {
    if (!entry.airDate) return std::nullopt;
    QString text = entry.airDate->trimmed();
    if (text.isEmpty()) return std::nullopt;
    const QDate plain = QDate::fromString(text, Qt::ISODate);
    // The length check is needed because Qt also accepts a date followed by more text, and the
    // time and zone would be lost here.
    if (plain.isValid() && text.size() == 10) return localMidnight(plain);
    // "2025-03-05 20:00" reads like "2025-03-05T20:00".
    static const QRegularExpression spaced(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}) (\\d)"));
    text.replace(spaced, QStringLiteral("\\1T\\2"));
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid()) return std::nullopt;
    // A zoned time is an instant: its UTC date counts.
    const QDate date = parsed.timeSpec() == Qt::LocalTime ? parsed.date() : parsed.toUTC().date();
    // "2025-03-05T23:30:00-05:00" is 04:30 UTC on the 6th, so it lands on 6 March, expressed as
    // local midnight.
    return localMidnight(date);
}

std::optional<QString> calendarEpisodeCode(const ItemSummary& entry) {
    if (entry.ref.kind == ItemKind::movie) return std::nullopt;
    // Two digits is the least width, not a limit: 1 and 123 give S01E123. A missing number becomes
    // 00.
    return QStringLiteral("S%1E%2")
        .arg(entry.parentIndex.value_or(0), 2, 10, QChar(u'0'))
        .arg(entry.index.value_or(0), 2, 10, QChar(u'0'));
}

std::vector<CalendarDayGroup> groupByDay(const std::vector<ItemSummary>& entries) {
    std::vector<CalendarDayGroup> groups;
    // Holds positions, not pointers, because push_back may move the groups.
    QHash<QDate, std::size_t> at;
    for (const ItemSummary& entry : entries) {
        const auto day = calendarDay(entry);
        if (!day) continue;
        const auto it = at.constFind(day->date());
        if (it == at.cend()) {
            // The size before push_back is the index the new group will get, so this line must
            // come first.
            at.insert(day->date(), groups.size());
            groups.push_back({*day, {entry}});
        } else {
            groups[*it].entries.push_back(entry);
        }
    }
    return groups;
}

// True when at least one entry of the day has a defaultVersionId; days without entries are absent.
QHash<QDateTime, bool> daySummaries(const std::vector<ItemSummary>& entries) {
    QHash<QDateTime, bool> out;
    for (const CalendarDayGroup& group : groupByDay(entries))
        out.insert(group.day, std::any_of(group.entries.begin(), group.entries.end(),
                                          [](const ItemSummary& e) { return e.defaultVersionId.has_value(); }));
    return out;
}

std::vector<TimelineItem> buildTimeline(const std::vector<ItemSummary>& entries, const QDateTime& now) {
    const QDateTime today = truncateToDay(now);
    std::vector<CalendarDayGroup> groups = groupByDay(entries);
    if (std::none_of(groups.begin(), groups.end(), [&](const auto& g) { return isSameDay(g.day, today); })) {
        // An empty today goes before the first later day, or at the end if there is none.
        const auto after = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.day > today; });
        groups.insert(after, CalendarDayGroup{today, {}});
    }
    std::vector<TimelineItem> rows;
    std::optional<QDate> previous;
    for (CalendarDayGroup& group : groups) {
        const QDate date = group.day.date();
        // The first group gets no divider, and months without a group get none either.
        if (previous && (previous->year() != date.year() || previous->month() != date.month()))
            rows.emplace_back(MonthDivider{localMidnight(QDate(date.year(), date.month(), 1))});
        rows.emplace_back(TimelineDay{group.day, std::move(group.entries)});
        previous = date;
    }
    return rows;
}

double TimelineLayout::rowHeight() const {
    // At scale 1 this is 43; the floor of 36 holds it at 40 for small text.
    return std::max(36.0, 39.0 * textScale) + 4;
}

double TimelineLayout::cardImageHeight() const {
    // A width of 299 gives 100; widths below 99 give 0, not a negative height.
    return std::max(0.0, width - 99) / 2;
}

double TimelineLayout::cardHeight() const {
    return cardImageHeight() + 10 + 20 * textScale + 2 + 17 * textScale + 11;
}

double TimelineLayout::entryHeight(const ItemSummary& entry) const {
    return entry.defaultVersionId ? cardHeight() : rowHeight();
}

double TimelineLayout::heightOf(const TimelineItem& row) const {
    if (std::holds_alternative<MonthDivider>(row)) return 14 * textScale + 20;
    const auto& day = std::get<TimelineDay>(row);
    double entries = rowHeight();
    // For an empty day, size() - 1 would wrap around. Two plain rows at scale 1 take 10 + 2 * 43 =
    // 96, and 114 with the margin.
    if (!day.entries.empty()) {
        entries = 10.0 * static_cast<double>(day.entries.size() - 1);
        for (const ItemSummary& e : day.entries) entries += entryHeight(e);
    }
    return std::max(44 * textScale, entries) + 18;
}

TimelineGeometry::TimelineGeometry(std::vector<TimelineItem> items, TimelineLayout layout)
    : items_(std::move(items)), layout_(layout) {
    offsets_.reserve(items_.size());
    double sum = 0;
    for (const TimelineItem& row : items_) {
        // Stored before the height is added, so each offset is the top of its row: heights 62, 34
        // and 114 give 0, 62 and 96.
        offsets_.push_back(sum);
        sum += layout_.heightOf(row);
    }
}

double TimelineGeometry::extentAt(std::size_t index) const {
    return layout_.heightOf(items_.at(index));
}

double TimelineGeometry::totalExtent() const {
    if (items_.empty()) return 0;
    return offsets_.back() + extentAt(items_.size() - 1);
}

// Finds the first day on or after the date, else the last day, else 0. With days 1, 5 and 9,
// asking for 6 or 12 gives the 9th.
double TimelineGeometry::offsetOf(const QDateTime& date) const {
    const QDate wanted = truncateToDay(date).date();
    std::optional<double> last;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const QDateTime* day = dayOf(items_[i]);
        if (!day) continue;
        if (day->date() >= wanted) return offsets_[i];
        last = offsets_[i];
    }
    return last.value_or(0);
}

std::optional<QDateTime> TimelineGeometry::dayAt(double offset) const {
    std::optional<QDateTime> lastDay;
    for (const TimelineItem& row : items_)
        if (const QDateTime* day = dayOf(row)) lastDay = *day;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // A row's lower edge belongs to the next row. An offset on a divider yields the day below
        // it, and one past the end yields the last day.
        if (offset >= offsets_[i] + extentAt(i)) continue;
        for (std::size_t j = i; j < items_.size(); ++j)
            if (const QDateTime* day = dayOf(items_[j])) return *day;
        return lastDay;
    }
    return lastDay;
}

}  // namespace tavro
