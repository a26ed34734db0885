#include "player/core/downloads/download_database.h"

#include "player/core/downloads/stored_fields.h"
#include "player/core/storage/app_store.h"
#include "tests/support/task_probe.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro {
namespace {

QString q(const char* text) { return QString::fromUtf8(text); }
const QDateTime kCreated = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);

DownloadTask fullTask() {
    DownloadTask t;
    t.id = q("j:owner:s1_42_1700000000000");
    t.itemId = q("42");
    t.title = q("Show · S01E02");
    t.resolution = q("1080p");
    t.progress = 0.25;
    t.status = download_status::downloading;
    t.mediaType = q("episode");
    t.filePath = q("/downloads/x.mkv");
    t.fileSize = 4'000'000'000;
    t.reservedText = q("kept");
    t.createdAt = kCreated;
    t.completedAt = kCreated.addSecs(60);
    t.genres = QStringList{q("Drama"), q("Crime")};
    t.rating = 7.5;
    t.seasonNumber = 1;
    t.episodeNumber = 2;
    t.lastProgressAt = kCreated.addSecs(30);
    t.recoveryAttempts = 2;
    t.sourceId = q("j:owner:s1");
    t.itemKind = q("episode");
    return t;
}

TEST(DownloadRecords, TasksAndItemsKeepEveryFieldThroughTheirStoredForm) {
    const auto taskAdapter = downloadTaskBoxAdapter();
    const DownloadTask task = fullTask();
    const QByteArray bytes = taskAdapter.encode(task);
    EXPECT_EQ(static_cast<quint8>(bytes[0]), 40);
    EXPECT_EQ(taskAdapter.decode(bytes), task);

    const auto mediaAdapter = downloadedMediaBoxAdapter();
    const DownloadedMedia media = DownloadedMedia::fromTask(task, kCreated);
    EXPECT_EQ(static_cast<quint8>(mediaAdapter.encode(media)[0]), 28);
    EXPECT_EQ(mediaAdapter.decode(mediaAdapter.encode(media)), media);
    EXPECT_THROW(taskAdapter.decode(bytes.left(bytes.size() - 3)), std::out_of_range);
}

TEST(DownloadRecords, StoredTasksReadWithTheirDefaults) {
    const auto adapter = downloadTaskBoxAdapter();
    // The least a stored task holds: its required fields.
    const StoredRecord minimal{{0, q("t1")}, {1, q("i1")}, {2, q("T")}, {3, q("720p")}, {12, kCreated},
                               {8, 2.9},      {20, qint64(95)}, {4, qint64(1)}, {99, q("unknown index")}};
    const DownloadTask t = adapter.decode(encodeRecord(minimal));
    EXPECT_EQ(t.status, q("pending"));
    EXPECT_TRUE(download_status::isActive(t.status));
    EXPECT_TRUE(download_status::isRecoverable(t.status));
    EXPECT_EQ(t.type(), MediaType::movie);
    EXPECT_EQ(t.fileSize, 2);  // the integer part of a stored real
    EXPECT_EQ(t.progress, 1.0);
    EXPECT_EQ(t.source(), SourceId::legacyTavro());
    EXPECT_EQ(t.itemRef(), (ItemRef{SourceId::legacyTavro(), ItemKind::movie, q("i1")}));
    EXPECT_TRUE(t.matches(ItemRef{SourceId::legacyTavro(), ItemKind::episode, q("i1")}));
    EXPECT_FALSE(t.matches(ItemRef{SourceId{q("x:o:s")}, ItemKind::movie, q("i1")}));

    StoredRecord noCreated = minimal;
    noCreated.erase(noCreated.begin() + 4);
    EXPECT_THROW(adapter.decode(encodeRecord(noCreated)), std::invalid_argument);
    const StoredRecord wrongKind{{0, qint64(1)}, {1, q("i1")}, {2, q("T")}, {3, q("720p")}, {12, kCreated}};
    EXPECT_THROW(adapter.decode(encodeRecord(wrongKind)), std::invalid_argument);
}

TEST(DownloadRecords, CopiesAndDisplays) {
    DownloadTask t = fullTask();
    const DownloadTask cleared = t.copyWith({.filePath = q("/other"), .clearError = true, .clearFilePath = true});
    EXPECT_EQ(cleared.filePath, std::nullopt);
    EXPECT_EQ(cleared.reservedText, q("kept"));
    EXPECT_EQ(t.copyWith({.status = q("paused")}).status, q("paused"));
    EXPECT_EQ(t.copyWith({}).progress, 0.25);

    const std::pair<qint64, const char*> sizes[] = {{1023, "1023 B"}, {1536, "1.5 KB"}, {1048575, "1024.0 KB"},
                                                    {1048576, "1.0 MB"}, {1073741824, "1.00 GB"}};
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(formatDownloadBytes(bytes), q(text));

    DownloadTask p = fullTask();
    p.downloadedBytes.reset();
    p.fileSize = 1000;
    p.progress = 0.5;
    EXPECT_EQ(p.progressBytesDisplay(), q("500 B / 1000 B"));
    p.progress = 0;
    EXPECT_EQ(p.progressBytesDisplay(), std::nullopt);
    EXPECT_EQ(episodeCodeOf(1, 5), q("S01E05"));
    EXPECT_EQ(episodeCodeOf(std::nullopt, 3), q("S??E03"));
    EXPECT_EQ(DownloadTask{}.failure(), std::nullopt);

    DownloadTask bare = fullTask();
    bare.completedAt.reset();
    bare.genres.reset();
    const QDateTime now = kCreated.addDays(1);
    const DownloadedMedia m = DownloadedMedia::fromTask(bare, now);
    EXPECT_EQ(m.downloadedAt, now);
    EXPECT_TRUE(m.genres.isEmpty());
    const DownloadedMedia art = m.withArtwork(q("/p.jpg"), std::nullopt, std::nullopt);
    EXPECT_EQ(art.posterPath, q("/p.jpg"));
    EXPECT_EQ(art.backdropPath, std::nullopt);
}

TEST(DownloadDatabaseBoxes, QueriesOverTheBoxes) {
    auto adapters = std::make_shared<BoxAdapterRegistry>();
    registerDownloadAdapters(*adapters);
    registerDownloadAdapters(*adapters);  // a second time registers nothing
    auto db = downloadDatabaseOver(Box::inMemory(q("download_tasks"), adapters),
                                   Box::inMemory(q("downloaded_media"), adapters));
    DownloadTask a = fullTask();
    a.id = q("a");
    DownloadTask b = fullTask();
    b.id = q("b");
    b.status = download_status::completed;
    test::startTask(db->saveTask(a));
    test::startTask(db->saveTask(b));
    EXPECT_EQ(db->getAllTasks().size(), 2u);
    EXPECT_EQ(db->getActiveTasks().size(), 1u);

    DownloadedMedia older = DownloadedMedia::fromTask(a, kCreated);
    DownloadedMedia newer = DownloadedMedia::fromTask(b, kCreated);
    older.downloadedAt = kCreated;
    newer.downloadedAt = kCreated.addSecs(5);
    newer.fileSize = 10;
    older.fileSize = 5;
    test::startTask(db->saveMedia(older));
    test::startTask(db->saveMedia(newer));
    const auto all = db->getAllMedia();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id, q("b"));
    EXPECT_EQ(db->getTotalStorageUsed(), 15);
    EXPECT_TRUE(db->isDownloaded(ItemRef{SourceId{q("j:owner:s1")}, ItemKind::movie, q("42")}));
    test::startTask(db->deleteMedia(q("a")));
    test::startTask(db->deleteMedia(q("missing")));
    EXPECT_EQ(db->getAllMedia().size(), 1u);
}

TEST(DownloadDatabaseBoxes, InitialiseOpensBothBoxesInTheStore) {
    QTemporaryDir root;
    setAppStoreLocations({[&] { return root.path(); }, []() -> std::optional<QString> { return std::nullopt; }});
    auto first = getDownloadDatabase();
    ASSERT_FALSE(test::startTask(first->initialize())->failed());
    test::startTask(first->saveTask(fullTask()));
    test::startTask(first->close());
    auto second = getDownloadDatabase();
    ASSERT_FALSE(test::startTask(second->initialize())->failed());
    EXPECT_EQ(second->getAllTasks().size(), 1u);
    test::startTask(second->close());
    resetAppStore();
}

}  // namespace
}  // namespace tavro
