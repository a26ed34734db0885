/*
 * Checks that earlier playback positions, watched marks and pinned group matches enter the peer
 * sync store once, under keys that name the title or file. In-memory boxes are filled with usable
 * and unusable entries, the seeding runs, and the store is read back. A second store over the same
 * box then shows that the seeded state outlives the store object.
 */
#include "player/core/sources/files/peer_sync_seed.h"

#include "player/core/peer_sync/peer_sync_store.h"
#include "player/core/playback/playback_progress_store.h"
#include "player/core/sources/files/index/index_records.h"
#include "player/foundation/boxes/box.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

// A fixed time lets each expected update time be checked exactly, as an offset from it.
constexpr qint64 kSeedNow = 1'700'000'000'000;

LocalPlaybackProgress position(const QString& sourceId, const QString& mediaId, const QString& type, int pos,
                               qint64 atMs) {
    return LocalPlaybackProgress{sourceId, mediaId, type, pos, 1000, QDateTime::fromMSecsSinceEpoch(atMs, Qt::UTC),
                                 std::nullopt};
}

TEST(PeerSyncSeed, WhatWasWatchedBeforeEntersOnce) {
    auto library = Box::inMemory(QStringLiteral("files_index"));
    PersistentPlaybackProgressStore progress(Box::inMemory(QStringLiteral("playback_progress")));
    auto box = Box::inMemory(QStringLiteral("peer_sync"));

    progress.save(position("local:files", "603", "movie", 950, kSeedNow - 3000));            // watched by its position
    progress.save(position("local:files", "1399-1-2", "episode", 100, kSeedNow - 2000));     // replaced by a watched mark
    progress.save(position("nas", "fabcdef0123456789", "movie", 10, kSeedNow - 1000));       // unmatched file
    progress.save(position("local:files", "p0123456789abcdef", "movie", 10, kSeedNow));      // provisional: skipped
    progress.save(position("local:files", "1399", "episode", 10, kSeedNow));                  // episode without numbers
    library->put(QStringLiteral("local/watched/1399-1-2"), Json::object());
    library->put(QStringLiteral("local/watched/p0123456789abcdef"), Json::object());
    GroupMatch pinned{QStringLiteral("heat|1995"), false, 949, true,
                      QDateTime::fromMSecsSinceEpoch(kSeedNow - 500, Qt::UTC), std::nullopt};
    // Differs from the pinned match only in its group key and its flag, so the single pin record
    // expected below shows that unpinned matches are left out.
    GroupMatch automatic = pinned;
    automatic.groupKey = QStringLiteral("alien|1979");
    automatic.pinned = false;
    library->put(QStringLiteral("local/group/heat|1995"), pinned.toMap());
    library->put(QStringLiteral("local/group/alien|1979"), automatic.toMap());
    // The group key is a number where a text belongs. Seeding has to log this entry and carry on,
    // not stop before the store is marked as seeded.
    library->put(QStringLiteral("local/group/broken"), Json{{"groupKey", 5}});
    library->put(QStringLiteral("local/root/r1"), Json::object());

    PersistentPeerSyncStore store(box);
    // Must be in place before the seeding runs, or the parse failure would not be captured.
    test::LogCapture log;
    seedPeerSyncStoreIfNeeded(*library, progress, store, kSeedNow);

    QStringList keys;
    for (const auto& [key, record] : store.allWatchRecords()) keys << key;
    // The records come from a map sorted by key, so the order is fixed. The unmatched file keeps
    // its source id and loses the leading "f" of its media id.
    EXPECT_EQ(keys, QStringList({"file:nas:abcdef0123456789", "tmdb:ep:1399:1:2", "tmdb:movie:603"}));
    EXPECT_TRUE(store.watchRecord(QStringLiteral("tmdb:movie:603"))->watched);
    EXPECT_EQ(store.watchRecord(QStringLiteral("tmdb:movie:603"))->updatedAt, kSeedNow - 3000);
    const auto episode = store.watchRecord(QStringLiteral("tmdb:ep:1399:1:2"));
    EXPECT_TRUE(episode->watched);
    EXPECT_FALSE(episode->positionSeconds) << "the watched mark replaced the position";
    EXPECT_EQ(store.allPinRecords().size(), 1u);
    EXPECT_EQ(store.pinRecord(QStringLiteral("heat|1995"), false)->tmdbId, 949);
    // The pin carries the time of the match itself, not the time of seeding, so a newer choice on
    // another device can still win.
    EXPECT_EQ(store.pinRecord(QStringLiteral("heat|1995"), false)->updatedAt, kSeedNow - 500);
    EXPECT_TRUE(log.joined().contains(
        QStringLiteral("[seedPeerSyncStoreIfNeeded] Failed to parse group local/group/broken: ")));
    EXPECT_TRUE(store.isSeeded());

    // A second start seeds nothing more.
    library->put(QStringLiteral("local/watched/77"), Json::object());
    PersistentPeerSyncStore again(box);
    seedPeerSyncStoreIfNeeded(*library, progress, again, kSeedNow + 10);
    EXPECT_FALSE(again.watchRecord(QStringLiteral("tmdb:movie:77")));
}

}  // namespace
}  // namespace tavro
