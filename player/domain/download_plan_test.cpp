/*
 * Checks which version is downloaded, how its size and extension are worked out and how a choice
 * is written as JSON. The coroutines are run to their end by test::runTask against a fake source
 * that returns the same detail for whatever reference it is asked. The address and header
 * providers are small coroutines with fixed answers, so no server is needed.
 */
#include "player/domain/download_plan.h"
#include "player/domain/media_source.h"

#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

// A source that answers one fixed item detail.
class FixedItemSource : public MediaSource {
public:
    explicit FixedItemSource(ItemDetail detail) : m_detail(std::move(detail)) {}
    // The functions tested here call only item(); the other overrides satisfy the interface with
    // empty or successful answers.
    const Source& source() const override { return m_source; }
    SourceCapabilities capabilities() const override { return {}; }
    const SourceStatusNotifier& statusListenable() const override { return m_status; }
    QCoro::Task<ConnectionCheckResult> checkConnection(bool) override { co_return ConnectionCheckResult::completed; }
    QCoro::Task<std::vector<Library>> libraries() override { co_return {}; }
    QCoro::Task<Page<ItemSummary>> browse(LibraryRef, BrowseQuery, std::optional<Cursor>) override { co_return {}; }
    // A copy: QCoro 0.8 moves from a non-const lvalue given to co_return.
    QCoro::Task<ItemDetail> item(ItemRef) override { co_return ItemDetail(m_detail); }
    QCoro::Task<Page<ItemSummary>> children(ItemRef, std::optional<Cursor>) override { co_return {}; }
    QCoro::Task<std::optional<ArtworkRequest>> artwork(ArtworkRef, int) override { co_return std::nullopt; }
    void dispose() override {}

private:
    ItemDetail m_detail;
    // These two are members because source() and statusListenable() return references, which must
    // stay valid after the call.
    Source m_source;
    SourceStatusNotifier m_status;
};

// Sets the id alone, so size, bit rate, duration and container are none until a test fills them.
MediaVersion version(QString id) {
    MediaVersion v;
    v.id = std::move(id);
    return v;
}

TEST(DownloadPlan, ExtensionForContainer) {
    // "m" is below the minimum of two characters and "toolong" is above the maximum of five.
    // "x-matroska" is not among the renamed containers, so it fails the check too, and all three
    // become "mp4".
    const std::pair<std::optional<QString>, const char*> rows[] = {
        {QStringLiteral("matroska,webm"), "mkv"}, {QStringLiteral("  MP4 "), "mp4"}, {QStringLiteral("mpegts"), "ts"},
        {QStringLiteral("quicktime"), "mov"},     {QStringLiteral("m"), "mp4"},      {QStringLiteral("x-matroska"), "mp4"},
        {QStringLiteral("avi"), "avi"},          {QStringLiteral(""), "mp4"},      {std::nullopt, "mp4"},
        {QStringLiteral("toolong"), "mp4"},
    };
    for (const auto& [container, ext] : rows) {
        EXPECT_EQ(extensionForContainer(container), QString::fromLatin1(ext)) << container.value_or("none").toStdString();
    }
}

TEST(DownloadPlan, OriginalSizeUsesSixtyFourBitArithmetic) {
    MediaVersion v = version(QStringLiteral("v"));
    // With no size and no bit rate the option reports 0, while the direct file below keeps the
    // size as none.
    EXPECT_EQ(originalOption(v).estimatedSize, 0);
    EXPECT_FALSE(originalFileForVersion(v, {}, QStringLiteral("u")).expectedSize);
    // 8000 × 125 is 1,000,000 bytes a second, and 3600 seconds make 3,600,000,000 bytes. That is
    // above 2,147,483,647, the largest signed 32-bit value, so a 32-bit product would fail here.
    v.bitrateKbps = 8000;
    v.durationSeconds = 3600;
    EXPECT_EQ(originalOption(v).estimatedSize, 3'600'000'000LL);
    EXPECT_FALSE(originalOption(v).actualSize);
    // The reported size now replaces the estimate, although bit rate and duration are still set.
    v.sizeBytes = 5'000'000'000LL;
    v.container = QStringLiteral("matroska");
    const DownloadOption option = originalOption(v);
    EXPECT_EQ(option.estimatedSize, 5'000'000'000LL);
    // Comparing the whole text also fixes the order of the keys. The container is written as the
    // source named it, not as the extension "mkv".
    EXPECT_EQ(option.toJson().dump(),
              R"({"resolution":"original","label":"Original","estimated_size":5000000000,"actual_size":5000000000,"container":"matroska"})");
}

TEST(DownloadPlan, OptionFlagsAndSizes) {
    DownloadOption option;
    option.resolution = QStringLiteral("720p");
    option.label = QStringLiteral("720p");
    option.estimatedSize = 1536;
    EXPECT_EQ(option.toJson().dump(), R"({"resolution":"720p","label":"720p","estimated_size":1536})");
    EXPECT_EQ(option.formattedSize(), QStringLiteral("1.5 KB"));
    // The estimate is still 1536, so "1.00 GB" shows that the actual size takes precedence.
    option.actualSize = 1073741824;
    EXPECT_EQ(option.formattedDisplaySize(), QStringLiteral("1.00 GB"));
    // 1023 is the last value shown in bytes, one below the step to KB.
    EXPECT_EQ(formatDownloadSize(1023), QStringLiteral("1023 B"));
    EXPECT_EQ(formatDownloadSize(5 * 1048576), QStringLiteral("5.0 MB"));
    option.transcodeStatus = QStringLiteral("transcoding");
    EXPECT_TRUE(option.isTranscoding());
    EXPECT_FALSE(option.isPreTranscoded());
}

TEST(DownloadPlan, PicksTheDefaultVersionAndBuildsTheFile) {
    ItemDetail detail;
    // The default is the second version, so falling back to the first cannot pass by accident.
    detail.summary.defaultVersionId = QStringLiteral("b");
    detail.versions = {version(QStringLiteral("a")), version(QStringLiteral("b"))};
    detail.versions[1].container = QStringLiteral("mpegts");
    detail.versions[1].sizeBytes = 10;
    EXPECT_EQ(downloadVersion(detail)->id, QStringLiteral("b"));
    detail.summary.defaultVersionId = QStringLiteral("missing");
    EXPECT_EQ(downloadVersion(detail)->id, QStringLiteral("a"));
    // Must be restored before the source is built, because the source keeps its own copy of the
    // detail.
    detail.summary.defaultVersionId = QStringLiteral("b");

    FixedItemSource source(detail);
    const auto url = [](const MediaVersion& v) -> QCoro::Task<QString> { co_return QStringLiteral("http://h/") + v.id; };
    const auto headers = [](const MediaVersion&) -> QCoro::Task<QMap<QString, QString>> {
        co_return QMap<QString, QString>{{QStringLiteral("X-Token"), QStringLiteral("t")}};
    };
    const DirectFile file = test::runTask(originalFile(source, ItemRef{}, headers, url));
    EXPECT_EQ(file, (DirectFile{"http://h/b", {{"X-Token", "t"}}, "ts", 10}));
    const auto options = test::runTask(originalOptions(source, ItemRef{}));
    ASSERT_EQ(options.size(), 1u);
    EXPECT_EQ(options[0].actualSize, 10);

    FixedItemSource empty{ItemDetail{}};
    EXPECT_TRUE(test::runTask(originalOptions(empty, ItemRef{})).empty());
    try {
        // The exception raised inside the coroutine comes out of runTask; reaching the next line
        // means that nothing was thrown.
        test::runTask(originalFile(empty, ItemRef{}, headers, url));
        FAIL() << "expected noFileToDownload";
    } catch (const SourceException& e) {
        EXPECT_EQ(e.fault(), SourceFault::noFileToDownload);
        EXPECT_EQ(e.kind(), SourceErrorKind::unsupported);
    }
}

}  // namespace
}  // namespace tavro
