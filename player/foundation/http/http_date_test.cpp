// HTTP dates in their three forms, and texts that are none of them.
#include "player/foundation/http/http_date.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

TEST(HttpDate, ThreeFormsAndRefusals) {
    const QDateTime expected(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC);
    EXPECT_EQ(parseHttpDate(QStringLiteral("Sun, 06 Nov 1994 08:49:37 GMT")), expected);
    EXPECT_EQ(parseHttpDate(QStringLiteral("Sunday, 06-Nov-94 08:49:37 GMT")), expected);
    EXPECT_EQ(parseHttpDate(QStringLiteral("Sun Nov  6 08:49:37 1994")), expected);
    EXPECT_EQ(parseHttpDate(QStringLiteral(" Tue, 15 Nov 1994 08:12:31 GMT ")),
              QDateTime(QDate(1994, 11, 15), QTime(8, 12, 31), Qt::UTC));
    EXPECT_EQ(parseHttpDate(QStringLiteral("Wed, 01-Jan-25 00:00:00 GMT"))->date().year(), 2025);
    for (const char* text : {"", "yesterday", "Sun, 31 Feb 1994 08:49:37 GMT", "Sun, 06 Nov 1994 25:49:37 GMT",
                             "2024-01-01T00:00:00Z", "Sun, 06 Foo 1994 08:49:37 GMT"})
        EXPECT_EQ(parseHttpDate(QString::fromUtf8(text)), std::nullopt) << text;
}

TEST(HttpDateTest, FormatsTheImfFixedFormInGmt) {
    const QDateTime time(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC);
    EXPECT_EQ(formatHttpDate(time), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(formatHttpDate(time.toOffsetFromUtc(3600)), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(parseHttpDate(QString::fromLatin1(formatHttpDate(QDateTime(QDate(2026, 1, 5), QTime(0, 0), Qt::UTC)))),
              QDateTime(QDate(2026, 1, 5), QTime(0, 0), Qt::UTC));
}

}  // namespace
}  // namespace tavro
