#include "player/core/logging/log_sink.h"

#include "player/core/logging/log_store.h"

#include "tests/support/memory_log_store.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::MemoryLogStore;

struct SinkFixture {
    QStringList console;
    std::int64_t now = 1'700'000'000'123'456;
    LogSink sink{QStringLiteral("0aff0007"), [this](const QString& line) { console << line; }, [this] { return now; }};
};

TEST(LogSink, SessionIdIsEightLowerHexDigits) {
    for (int i = 0; i < 20; ++i) {
        const QString id = LogSink::newSessionId();
        ASSERT_EQ(id.size(), 8);
        for (QChar c : id) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id.toStdString();
    }
}

TEST(LogSink, LinesBecomeRedactedRecordsWithTheirTag) {
    SinkFixture f;
    f.sink.recordLine(QStringLiteral("[LocalProxy] Stopped token=abc"));
    f.sink.recordLine(QStringLiteral("no tag"), LogLevel::warn);
    const auto records = f.sink.pendingRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], (LogRecord{f.now, LogLevel::info, "LocalProxy", "Stopped token=[REDACTED]", "0aff0007",
                                     LogSource::appcode}));
    EXPECT_EQ(records[1].tag, "app");
    EXPECT_EQ(records[1].level, LogLevel::warn);
}

TEST(LogSink, LongMessagesAreCutTwice) {
    SinkFixture f;
    f.sink.recordLine(QString(20000, 'x'));
    EXPECT_EQ(f.sink.pendingRecords().at(0).msg, QString(8192, 'x') + "...[truncated]");
}

TEST(LogSink, PendingIsCappedAndAttachKeepsOrder) {
    SinkFixture f;
    for (int i = 0; i < 5001; ++i) f.sink.recordLine(QString::number(i));
    EXPECT_EQ(f.sink.pendingRecords().size(), 5000u);
    MemoryLogStore store;
    f.sink.attach(&store);
    f.sink.recordLine(QStringLiteral("after"));
    ASSERT_EQ(store.records.size(), 5001u);
    EXPECT_EQ(store.records.front().msg, "0");
    EXPECT_EQ(store.records[4999].msg, "4999");
    EXPECT_EQ(store.records.back().msg, "after");
    EXPECT_TRUE(f.sink.pendingRecords().empty());
}

TEST(LogSink, NativeEvents) {
    SinkFixture f;
    f.sink.recordNativeEvent(R"({"l":"trace","target":"tavro_p2p::host","msg":"relay up"})");
    f.sink.recordNativeEvent(R"({"l":"error","target":"","msg":{"a":1}})");
    f.sink.recordNativeEvent(R"({"l":"warn"})");
    f.sink.recordNativeEvent(R"([1,2])");
    f.sink.recordNativeEvent(R"(not json)");
    const auto records = f.sink.pendingRecords();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].level, LogLevel::info);
    EXPECT_EQ(records[0].tag, "tavro_p2p::host");
    EXPECT_EQ(records[0].source, LogSource::libcode);
    EXPECT_EQ(records[1].tag, "libcode");
    EXPECT_EQ(records[1].msg, R"({"a":1})");
    EXPECT_EQ(records[1].level, LogLevel::error);
    EXPECT_EQ(records[2].msg, "null");
    ASSERT_EQ(f.console.size(), 1);
    EXPECT_TRUE(f.console[0].startsWith("[LogSink] Dropped a record: ")) << f.console[0].toStdString();
}

TEST(LogSink, ErrorsKeepTwentyStackLines) {
    SinkFixture f;
    QStringList frames;
    for (int i = 0; i < 30; ++i) frames << QStringLiteral("#%1 frame").arg(i);
    f.sink.recordError(QStringLiteral("boom"), frames.join("\n\n"));
    f.sink.recordError(QStringLiteral("plain"), QStringLiteral("\n\n"));
    f.sink.recordError(QStringLiteral("none"));
    const auto records = f.sink.pendingRecords();
    EXPECT_EQ(records[0].msg, "boom\n" + frames.mid(0, 20).join("\n"));
    EXPECT_EQ(records[0].tag, "Error");
    EXPECT_EQ(records[0].level, LogLevel::error);
    EXPECT_EQ(records[1].msg, "plain");
    EXPECT_EQ(records[2].msg, "none");
}

TEST(LogSink, SessionRecord) {
    SinkFixture f;
    f.sink.recordSession({{"version", "1.2.0"}, {"platform", "linux"}, {"device", "a \"b\""}});
    const auto record = f.sink.pendingRecords().at(0);
    EXPECT_EQ(record.tag, "Session");
    EXPECT_EQ(record.msg, R"(version="1.2.0" platform="linux" device="a "b"")");
}

TEST(LogSink, InstalledSinkReceivesQtMessagesAndStaysSingle) {
    LogSink* sink = LogSink::install();
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(LogSink::install(), sink);
    EXPECT_EQ(LogSink::instance(), sink);
    qInfo().noquote() << "[Probe] hello password=x";
    qWarning().noquote() << "[Probe] careful";
    const auto records = sink->pendingRecords();
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[records.size() - 2].msg, "hello password: [REDACTED]");
    EXPECT_EQ(records.back().level, LogLevel::warn);
}

}  // namespace
}  // namespace tavro
