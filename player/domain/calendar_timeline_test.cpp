// The calendar's dates and timeline, in two time zones with a daylight-saving
// change inside the window.
#include "player/domain/calendar_timeline.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace tavro {
namespace {

// Builds the time in the process's current zone, so it must run after SetUp has set TZ: the same
// call names a different instant in each of the two zones. Without an hour it gives midnight, the
// form in which the functions under test return their days.
QDateTime local(int y, int m, int d, int h = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, 0), Qt::LocalTime);
}

// A null airDate leaves the field unset, while "" sets it to an empty string; the tests below need
// both. A playable entry is one with a defaultVersionId, whatever the id says.
ItemSummary entry(const QString& id, const char* airDate, bool playable = false, ItemKind kind = ItemKind::episode) {
    ItemSummary s;
    s.ref = ItemRef{SourceId{QStringLiteral("a:o:s")}, kind, id};
    s.title = id;
    if (airDate) s.airDate = QString::fromLatin1(airDate);
    if (playable) s.defaultVersionId = QStringLiteral("v");
    return s;
}

// Each test runs once per zone name. TZ belongs to the whole process, so the fixture has to change
// it around every test and put it back.
class CalendarTimeline : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        previous_ = qgetenv("TZ");
        qputenv("TZ", GetParam());
        // The C library may keep the zone it read earlier, so it is told to read TZ again before
        // any local time is made.
        tzset();
    }
    void TearDown() override {
        qputenv("TZ", previous_);
        tzset();
    }
    QByteArray previous_;
};

TEST_P(CalendarTimeline, WindowAndMonths) {
    struct Case {
        QDateTime now;
        QDate start;
        QDate end;
    };
    // The spans are counted in calendar days. 15 March less 30 days is 13 February in 2025 but 14
    // February in the leap year 2024; 31 January plus 90 days is 28 + 31 + 30 + 1, so 1 May. The
    // 23:00 start shows that the hour plays no part.
    const Case cases[] = {
        {local(2025, 3, 15, 13), QDate(2025, 2, 13), QDate(2025, 6, 13)},
        {local(2024, 3, 15, 13), QDate(2024, 2, 14), QDate(2024, 6, 13)},
        {local(2025, 1, 31, 23), QDate(2025, 1, 1), QDate(2025, 5, 1)},
    };
    for (const Case& c : cases) {
        const auto [start, end] = calendarWindow(c.now.date());
        EXPECT_EQ(start.date(), c.start);
        EXPECT_EQ(end.date(), c.end);
        // Midnight on both sides of the spring change.
        EXPECT_EQ(start.time(), QTime(0, 0));
        // Stepping by blocks of 24 hours would fail here: for the first case the start would fall
        // at 23:00 on 12 February in New York, and the end at 01:00 in Belgrade.
        EXPECT_EQ(end.time(), QTime(0, 0));
    }
    // Months touched only in part count too: 13 February to 13 June gives February, March, April,
    // May and June.
    const auto months = monthsInWindow(local(2025, 2, 13), local(2025, 6, 13));
    ASSERT_EQ(months.size(), 5u);
    EXPECT_EQ(months.front().date(), QDate(2025, 2, 1));
    EXPECT_EQ(months.back().date(), QDate(2025, 6, 1));
    // December to March checks the step over the year's end.
    EXPECT_EQ(monthsInWindow(local(2024, 12, 1), local(2025, 3, 31)).size(), 4u);
}

TEST_P(CalendarTimeline, EntryDaysAndCodes) {
    EXPECT_EQ(calendarDay(entry(QStringLiteral("a"), "2025-03-05")), local(2025, 3, 5));
    // A zoned time counts by its UTC date.
    EXPECT_EQ(calendarDay(entry(QStringLiteral("b"), "2025-03-05T23:30:00-05:00")), local(2025, 3, 6));
    // This instant is still the evening of 29 March in New York, so converting to local time
    // before taking the date would give the wrong day there.
    EXPECT_EQ(calendarDay(entry(QStringLiteral("c"), "2025-03-30T01:30:00Z")), local(2025, 3, 30));
    EXPECT_EQ(calendarDay(entry(QStringLiteral("d"), "2025-03-05 20:00")), local(2025, 3, 5));
    EXPECT_EQ(calendarDay(entry(QStringLiteral("e"), "")), std::nullopt);
    EXPECT_EQ(calendarDay(entry(QStringLiteral("f"), "soon")), std::nullopt);
    EXPECT_EQ(calendarDay(entry(QStringLiteral("g"), nullptr)), std::nullopt);

    ItemSummary e = entry(QStringLiteral("e"), "2025-03-05");
    // Neither index is set yet, and a missing number is written as 00.
    EXPECT_EQ(calendarEpisodeCode(e), QStringLiteral("S00E00"));
    e.parentIndex = 1;
    e.index = 5;
    EXPECT_EQ(calendarEpisodeCode(e), QStringLiteral("S01E05"));
    // Two digits are a minimum width: 100 is written in full.
    e.index = 100;
    EXPECT_EQ(calendarEpisodeCode(e), QStringLiteral("S01E100"));
    EXPECT_EQ(calendarEpisodeCode(entry(QStringLiteral("m"), "2025-03-05", false, ItemKind::movie)), std::nullopt);
}

TEST_P(CalendarTimeline, RowsOfTheTimeline) {
    const QDateTime now = local(2025, 3, 15, 9);
    // No entries: today alone.
    auto rows = buildTimeline({}, now);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::get<TimelineDay>(rows[0]).day, local(2025, 3, 15));

    // Past only: today last; future only: today first.
    rows = buildTimeline({entry(QStringLiteral("a"), "2025-03-01")}, now);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(std::get<TimelineDay>(rows[1]).day.date(), QDate(2025, 3, 15));
    rows = buildTimeline({entry(QStringLiteral("a"), "2025-03-20")}, now);
    EXPECT_EQ(std::get<TimelineDay>(rows[0]).day.date(), QDate(2025, 3, 15));

    // Today's own entry is today's row; January then March gives one heading,
    // for March; the same month a year later gets one as well.
    rows = buildTimeline({entry(QStringLiteral("jan"), "2025-01-20"), entry(QStringLiteral("t1"), "2025-03-15"),
                          entry(QStringLiteral("t2"), "2025-03-15", true), entry(QStringLiteral("bad"), "x"),
                          entry(QStringLiteral("dec"), "2025-12-02"), entry(QStringLiteral("dec2"), "2026-12-01")},
                         now);
    // The seven rows are 20 January, the March heading, 15 March, a December heading, 2 December
    // 2025, another December heading and 1 December 2026. February has no entry and so no heading,
    // and the unreadable date adds no row.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(std::get<MonthDivider>(rows[1]).month, local(2025, 3, 1));
    EXPECT_EQ(std::get<TimelineDay>(rows[2]).entries.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<MonthDivider>(rows[3]));
    EXPECT_TRUE(std::holds_alternative<MonthDivider>(rows[5]));

    const auto summaries = daySummaries({entry(QStringLiteral("t1"), "2025-03-15"),
                                         entry(QStringLiteral("t2"), "2025-03-15", true),
                                         entry(QStringLiteral("u"), "2025-03-16")});
    EXPECT_TRUE(summaries.value(local(2025, 3, 15)));
    // The default of true makes a missing key fail the check, so the day must be present and hold
    // false.
    EXPECT_FALSE(summaries.value(local(2025, 3, 16), true));
    EXPECT_FALSE(summaries.contains(local(2025, 3, 17)));
}

TEST_P(CalendarTimeline, LayoutAndGeometry) {
    const TimelineLayout one{720, 1.0};
    const TimelineDay empty{local(2025, 3, 15), {}};
    const TimelineDay withCard{local(2025, 3, 16), {entry(QStringLiteral("c"), "2025-03-16", true)}};
    const TimelineDay withRow{local(2025, 3, 17), {entry(QStringLiteral("r"), "2025-03-17")}};
    const MonthDivider divider{local(2025, 4, 1)};
    struct Case {
        double actual;
        double expected;
    };
    const TimelineLayout two{720, 2.0};
    const TimelineLayout narrow{99, 1.0};
    // At text scale 1 a card is its image plus 60, which is why width 99, where the image is 0
    // high, still gives 60. An empty day is as tall as a day with one compact row, 62.
    const Case cases[] = {
        {one.rowHeight(), 43},           {one.cardImageHeight(), 310.5}, {one.cardHeight(), 370.5},
        {one.heightOf(withCard), 388.5}, {one.heightOf(withRow), 62},    {one.heightOf(empty), 62},
        {one.heightOf(divider), 34},     {TimelineLayout{720, 0.9}.rowHeight(), 40},
        {narrow.cardImageHeight(), 0},   {narrow.cardHeight(), 60},      {two.rowHeight(), 82},
        {two.heightOf(divider), 48},     {two.heightOf(empty), 106},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_DOUBLE_EQ(cases[i].actual, cases[i].expected) << i;

    const TimelineGeometry geometry({empty, withCard, divider, withRow}, one);
    // Each offset is the sum of the heights before it: 62, then 62 + 388.5 = 450.5, then 450.5 +
    // 34 = 484.5. The last row's 62 brings the total to 546.5.
    EXPECT_EQ(geometry.offsets(), (std::vector<double>{0, 62, 450.5, 484.5}));
    EXPECT_DOUBLE_EQ(geometry.totalExtent(), 546.5);
    EXPECT_DOUBLE_EQ(geometry.offsetOf(local(2025, 3, 1)), 0);
    // The hour is ignored: 18:00 on 16 March finds that day's row, not the next one.
    EXPECT_DOUBLE_EQ(geometry.offsetOf(local(2025, 3, 16, 18)), 62);
    EXPECT_DOUBLE_EQ(geometry.offsetOf(local(2025, 5, 1)), 484.5);
    EXPECT_EQ(geometry.dayAt(-5), local(2025, 3, 15));
    // 460 lies inside the heading, which spans 450.5 to 484.5. The answer is the day of the row
    // after it, 17 March, and not the heading's own 1 April.
    EXPECT_EQ(geometry.dayAt(460), local(2025, 3, 17)) << "a heading reports the month it opens";
    EXPECT_EQ(geometry.dayAt(10'000), local(2025, 3, 17));
    EXPECT_EQ(TimelineGeometry({}, one).dayAt(0), std::nullopt);
}

// New York changes to summer time on 9 March 2025, Belgrade on 30 March.
INSTANTIATE_TEST_SUITE_P(Zones, CalendarTimeline, ::testing::Values("America/New_York", "Europe/Belgrade"));

}  // namespace
}  // namespace tavro
