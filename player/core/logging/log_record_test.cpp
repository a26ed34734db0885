/*
 * Pins the exact text a log record is written as, and the edges of the helpers that fill one:
 * level names read from JSON, tags split off a line, and messages cut to the length limit. Each
 * test builds its own input and shares no state with the others.
 */
#include "player/core/logging/log_record.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

TEST(LogRecord, JsonKeysInOrderAndNdjsonLine) {
    LogRecord record{1700000000123456, LogLevel::warn, QStringLiteral("LocalProxy"), QStringLiteral("Stopped \"now\"\n"),
                     QStringLiteral("0aff0007"), LogSource::libcode};
    // 1700000000123456 / 1000 gives 1700000000123, and the remainder 456 is not negative, so
    // nothing is subtracted. The newline inside the message comes out escaped, which leaves the
    // final one as the line's only raw newline.
    EXPECT_EQ(record.toNdjsonLine().toStdString(),
              "{\"t\":1700000000123,\"l\":\"warn\",\"tag\":\"LocalProxy\",\"msg\":\"Stopped \\\"now\\\"\\n\","
              "\"sid\":\"0aff0007\",\"src\":\"libcode\"}\n");
    // Non-ASCII is written as it is, in UTF-8.
    record.msg = QStringLiteral("čaša ☕");
    EXPECT_NE(record.toNdjsonLine().indexOf("čaša ☕"), -1);
}

TEST(LogRecord, LevelFromWire) {
    EXPECT_EQ(logLevelFromWire("error"), LogLevel::error);
    EXPECT_EQ(logLevelFromWire("debug"), LogLevel::debug);
    EXPECT_EQ(logLevelFromWire("trace"), std::nullopt);
    // A number or null has to be turned away by the is_string() check, since get_ref to a string
    // throws on other types.
    EXPECT_EQ(logLevelFromWire(3), std::nullopt);
    EXPECT_EQ(logLevelFromWire(nullptr), std::nullopt);
}

TEST(LogRecord, SplitTagTable) {
    // The two sides of the length limit: the 65th character makes splitTag give up, while 64 still
    // form a tag.
    const QString tag65(65, QLatin1Char('a'));
    const QString tag64(64, QLatin1Char('a'));
    struct Row {
        QString line, tag, message;
    } rows[] = {
        {"[LocalProxy] Stopped", "LocalProxy", "Stopped"},
        {"[LocalProxy]Stopped", "LocalProxy", "Stopped"},
        {"[LocalProxy]  two spaces", "LocalProxy", " two spaces"},
        {"[Startup]", "Startup", ""},
        {"[Two words] x", "app", "[Two words] x"},
        {" [Lead] x", "app", " [Lead] x"},
        {"[] x", "app", "[] x"},
        {"[" + tag65 + "] x", "app", "[" + tag65 + "] x"},
        {"[" + tag64 + "] x", tag64, "x"},
        {"plain line", "app", "plain line"},
        {"", "app", ""},
    };
    for (const Row& row : rows) {
        const TagSplit split = splitTag(row.line);
        EXPECT_EQ(split.tag, row.tag) << row.line.toStdString();
        EXPECT_EQ(split.message, row.message) << row.line.toStdString();
    }
}

TEST(LogRecord, TruncateKeepsSurrogatePairsWhole) {
    EXPECT_EQ(LogRecord::truncate(QString(8192, 'x')), QString(8192, 'x'));
    const QString cut = LogRecord::truncate(QString(9000, 'x'));
    EXPECT_EQ(cut, QString(8192, 'x') + "...[truncated]");

    // An emoji whose halves would sit at 8191 and 8192.
    QString text = QString(8191, 'x') + QStringLiteral("\U0001F600") + QString(10, 'y');
    // Of 8203 units, index 8191 holds the high half and 8192 the low one, so the cut moves back
    // from 8192 to 8191.
    const QString safe = LogRecord::truncate(text);
    EXPECT_EQ(safe, QString(8191, 'x') + "...[truncated]");
    // These bytes are U+FFFD in UTF-8, which a lone surrogate half would turn into.
    EXPECT_FALSE(safe.toUtf8().contains("\xEF\xBF\xBD"));
}

}  // namespace
}  // namespace tavro
