/*
 * Exercises the storage limit arithmetic, the numbered-field records, byte formatting, and the
 * download, user settings and device records. Each test builds its own values and shares no state
 * with the others, so they can run in any order. Records are largely checked by round trip: write,
 * read back, compare with the defaulted equality, so a field lost on either side shows up as a
 * difference.
 */
#include "player/domain/download_request.h"
#include "player/domain/storage_settings.h"
#include "player/domain/user_settings.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

// The default threshold of 0.9 stays in place, so 95 of 100 bytes (0.95) exceeds it. At 120 of 100
// the results are clamped: 0 bytes left rather than -20, and 1.0 rather than 1.2.
TEST(StorageSettings, LimitArithmetic) {
    StorageSettings s;
    s.maxBytes = 100;
    EXPECT_EQ(s.remainingBytes(95), 5);
    EXPECT_FALSE(s.isStorageFull(95));
    EXPECT_DOUBLE_EQ(s.usagePercentage(95), 0.95);
    EXPECT_TRUE(s.isWarningThresholdExceeded(95));
    EXPECT_EQ(s.remainingBytes(120), 0);
    EXPECT_TRUE(s.isStorageFull(120));
    EXPECT_DOUBLE_EQ(s.usagePercentage(120), 1.0);

    // An absent, a zero and a negative maximum must behave alike. The -1 keeps "no limit" apart
    // from the 0 that means a full store.
    for (const std::optional<qint64> noLimit : {std::optional<qint64>(), std::optional<qint64>(0), std::optional<qint64>(-5)}) {
        s.maxBytes = noLimit;
        EXPECT_EQ(s.remainingBytes(95), -1);
        EXPECT_FALSE(s.isStorageFull(1LL << 40));
        EXPECT_EQ(s.usagePercentage(95), 0);
        EXPECT_FALSE(s.isWarningThresholdExceeded(95));
    }
    // This is 2^33; cut to 32 bits it would be 0, which reads as no limit and would give -1 here.
    s.maxBytes = 8LL << 30;  // beyond 32 bits
    EXPECT_EQ(s.remainingBytes(1LL << 30), 7LL << 30);
}

TEST(StorageSettings, FieldsAndPolicy) {
    const StorageSettings defaults = StorageSettings::fromFields({});
    EXPECT_EQ(defaults, StorageSettings{});
    // The real 1.9e9 must come back as a whole number and the integer 1 as a real. Field 3 is left
    // out, so the policy falls back to byDate.
    const StorageSettings read = StorageSettings::fromFields({{0, 1.9e9}, {1, 1}, {2, true}});
    EXPECT_EQ(read.maxBytes, 1'900'000'000LL);
    EXPECT_DOUBLE_EQ(read.warningThreshold, 1.0);
    EXPECT_TRUE(read.autoCleanupEnabled);
    EXPECT_EQ(read.cleanupPolicy(), CleanupPolicy::byDate);
    EXPECT_EQ(StorageSettings::fromFields({{3, "lru"}}).cleanupPolicy(), CleanupPolicy::lru);
    EXPECT_EQ(StorageSettings::fromFields({{3, "LRU"}}).cleanupPolicy(), CleanupPolicy::byDate);
    EXPECT_EQ(StorageSettings::fromFields({{0, nullptr}}).maxBytes, std::nullopt);

    StorageSettings s;
    s.maxBytes = 6'000'000'000LL;
    const auto fields = s.toFields();
    // The writer returns a vector of pairs but the reader takes a map, so the fields are keyed by
    // index here.
    EXPECT_EQ(StorageSettings::fromFields(StoredFieldMap(fields.begin(), fields.end())), s);
    const DownloadSettings d{4, false};
    const auto dFields = d.toFields();
    EXPECT_EQ(DownloadSettings::fromFields(StoredFieldMap(dFields.begin(), dFields.end())), d);
    EXPECT_EQ(DownloadSettings::fromFields({}), DownloadSettings{});
}

TEST(StorageSettings, FormatBytes) {
    EXPECT_EQ(StorageSettings::formatBytes(1023), QStringLiteral("1023 B"));
    EXPECT_EQ(StorageSettings::formatBytes(1536), QStringLiteral("1.5 KB"));
    EXPECT_EQ(StorageSettings::formatBytes(1073741824), QStringLiteral("1.0 GB"));
}

TEST(DownloadRecords, ItemKindOfStoredDownloads) {
    EXPECT_EQ(downloadItemKind(std::nullopt, QStringLiteral("episode")), ItemKind::episode);
    EXPECT_EQ(downloadItemKind(QStringLiteral("season"), QStringLiteral("movie")), ItemKind::season);
    EXPECT_EQ(downloadItemKind(QStringLiteral("bogus"), std::nullopt), ItemKind::movie);
}

TEST(DownloadRecords, MetadataWithShowFillsOnlyMissingFields) {
    DownloadMetadata m;
    m.title = QStringLiteral("Pilot");
    m.mediaType = MediaType::episode;
    const auto filled = m.withShow(QStringLiteral("s1"), QStringLiteral("/p.jpg"), QStringLiteral("Show"));
    EXPECT_EQ(filled.title, QStringLiteral("Show - Pilot"));
    EXPECT_EQ(filled.showId, QStringLiteral("s1"));
    // The show is already set, so a second call must not prefix the title again or replace "s1".
    const auto again = filled.withShow(QStringLiteral("s2"), std::nullopt, QStringLiteral("Other"));
    EXPECT_EQ(again, filled);
}

TEST(DownloadRecords, UserSettingsAndDevices) {
    const UserSettings s{QStringLiteral("https://h"), QString(), QStringLiteral("auto"), false, true};
    // Comparing the dumped text pins the key order as well as the values.
    EXPECT_EQ(s.toJson().dump(),
              R"({"serverUrl":"https://h","username":"","defaultQuality":"auto","autoSkipSegments":false,"autoSkipCommercials":true})");
    EXPECT_EQ(UserSettings::fromJson(s.toJson()), s);
    Json older = s.toJson();
    older["username"] = nullptr;
    EXPECT_EQ(UserSettings::fromJson(older), s);
    EXPECT_EQ(s.copyWith(QStringLiteral("720p")).defaultQuality, QStringLiteral("720p"));

    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    RemoteDevice d;
    EXPECT_FALSE(d.isRecentlyActive(now));
    // 23 h 59 min counts as 23 whole hours and passes; exactly 24 h below does not.
    d.lastSeenAt = now.addSecs(-(23 * 3600 + 59 * 60));
    EXPECT_TRUE(d.isRecentlyActive(now));
    d.lastSeenAt = now.addSecs(-24 * 3600);
    EXPECT_FALSE(d.isRecentlyActive(now));
}

}  // namespace
}  // namespace tavro
