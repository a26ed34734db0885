// HTTP dates in their three forms, and texts that are none of them.
#include "player/foundation/http/http_date.h"
#include "player/foundation/http/validators.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

// The same instant in three spellings must give one UTC time.
TEST(HttpDate, ThreeFormsAndRefusals) {
    const QDateTime expected(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC);
    EXPECT_EQ(parseHttpDate(QStringLiteral("Sun, 06 Nov 1994 08:49:37 GMT")), expected);
    EXPECT_EQ(parseHttpDate(QStringLiteral("Sunday, 06-Nov-94 08:49:37 GMT")), expected);
    EXPECT_EQ(parseHttpDate(QStringLiteral("Sun Nov  6 08:49:37 1994")), expected);
    EXPECT_EQ(parseHttpDate(QStringLiteral(" Tue, 15 Nov 1994 08:12:31 GMT ")),
              QDateTime(QDate(1994, 11, 15), QTime(8, 12, 31), Qt::UTC));
    // 25 is below the pivot of 70, so it is read as 2025 and not 1925.
    EXPECT_EQ(parseHttpDate(QStringLiteral("Wed, 01-Jan-25 00:00:00 GMT"))->date().year(), 2025);
    // The empty text, "yesterday" and the ISO form match no pattern; 31 Feb, hour 25 and the month
    // Foo match one and fail when the date is built.
    for (const char* text : {"", "yesterday", "Sun, 31 Feb 1994 08:49:37 GMT", "Sun, 06 Nov 1994 25:49:37 GMT",
                             "2024-01-01T00:00:00Z", "Sun, 06 Foo 1994 08:49:37 GMT"})
        EXPECT_EQ(parseHttpDate(QString::fromUtf8(text)), std::nullopt) << text;
}

TEST(FileValidators, TagsDatesAndIfRange) {
    // 1994-11-06 08:49:37.25 UTC, a file of 4096 bytes.
    const std::int64_t mtimeNs = 784111777'250'000'000;
    // The answer's time is 23 seconds after the change, so the date counts as strong.
    const FileValidators old = fileValidators(4096, mtimeNs, 784111800);
    // Size and nanosecond time are both in hex, so 4096 shows as 1000.
    EXPECT_EQ(old.etag, "\"1000-" + QByteArray::number(mtimeNs, 16).toStdString() + "\"");
    EXPECT_EQ(old.lastModified, "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(parseHttpDate(QString::fromStdString(old.lastModified)),
              QDateTime(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC));
    EXPECT_TRUE(old.dateIsStrong);
    // Changed within the second of the answer: the date may name two versions.
    const FileValidators fresh = fileValidators(4096, mtimeNs, 784111777);
    EXPECT_FALSE(fresh.dateIsStrong);
    // Another size or another time is another tag.
    EXPECT_NE(fileValidators(4097, mtimeNs, 0).etag, old.etag);
    // One nanosecond more leaves the date text as it was, so only the tag tells these two files
    // apart.
    EXPECT_NE(fileValidators(4096, mtimeNs + 1, 0).etag, old.etag);

    // Each row is an If-Range value and whether it still holds for the file. Blanks around the tag
    // are ignored, but the weak form of the same tag is refused.
    const std::pair<std::string, bool> rows[] = {
        {old.etag, true},
        {" \t" + old.etag + " ", true},
        {"W/" + old.etag, false},
        {"\"1000-0\"", false},
        {"\"", false},
        {"", false},
        {old.lastModified, true},
        {"Sun, 06 Nov 1994 08:49:38 GMT", false},
        {"Sunday, 06-Nov-94 08:49:37 GMT", false},  // a date must be the very text sent
    };
    for (const auto& [value, holds] : rows) EXPECT_EQ(ifRangeHolds(value, old), holds) << value;
    // The very text that held above is refused once the date is not strong.
    EXPECT_FALSE(ifRangeHolds(old.lastModified, FileValidators{old.etag, old.lastModified, false}));
}

TEST(HttpDateTest, FormatsTheImfFixedFormInGmt) {
    const QDateTime time(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC);
    EXPECT_EQ(formatHttpDate(time), "Sun, 06 Nov 1994 08:49:37 GMT");
    // This is the same instant, read as 09:49:37 at +01:00, and it must still come out in GMT.
    EXPECT_EQ(formatHttpDate(time.toOffsetFromUtc(3600)), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(parseHttpDate(QString::fromLatin1(formatHttpDate(QDateTime(QDate(2026, 1, 5), QTime(0, 0), Qt::UTC)))),
              QDateTime(QDate(2026, 1, 5), QTime(0, 0), Qt::UTC));
}

}  // namespace
}  // namespace tavro
