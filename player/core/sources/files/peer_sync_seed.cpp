/*
 * Fills the peer sync store once from what this device already knows: first playback positions,
 * then watched marks and pinned matches from the library box. Entries without a usable sync key
 * are skipped. The seeded flag guards the whole pass and is set last.
 */
#include "player/core/sources/files/peer_sync_seed.h"

#include "player/core/peer_sync/peer_sync_store.h"
#include "player/core/playback/playback_progress_store.h"
#include "player/core/sources/files/files_ids.h"
#include "player/core/sources/files/index/index_records.h"
#include "player/foundation/boxes/box.h"

#include <QDebug>

namespace tavro {

namespace {

// A matched, seedable file-source id: not provisional.
std::optional<FilesId> seedableId(const QString& text) {
    auto id = parseFilesId(text);
    if (!id || id->isProvisional()) return std::nullopt;
    return id;
}

}  // namespace

void seedPeerSyncStoreIfNeeded(const Box& filesLibrary, PlaybackProgressStore& progress,
                               PersistentPeerSyncStore& store, qint64 nowMs) {
    if (store.isSeeded()) return;

    for (const LocalPlaybackProgress& position : progress.all()) {
        const auto id = seedableId(position.mediaId);
        if (!id) continue;
        const qsizetype colon = position.sourceId.indexOf(u':');
        // The account id is the part before the first colon: "abc:owner:abc" gives "abc", and an
        // id without a colon is used whole.
        const QString accountId = colon < 0 ? position.sourceId : position.sourceId.left(colon);
        const bool episode = position.mediaType == QLatin1String("episode") || (id->season && id->episode);
        if (const auto key = syncKeyForFilesItem(accountId, position.mediaId, episode))
            store.recordProgressNow(*key, position.durationSeconds, position.updatedAt.toMSecsSinceEpoch(),
                                    position.positionSeconds, 0.9);
    }

    for (const QString& boxKey : filesLibrary.keys()) {
        // Box keys read as namespace/kind/rest. Only the first two slashes split, so
        // "abc/watched/x/y" gives the rest "x/y"; keys with fewer slashes are passed over.
        const qsizetype first = boxKey.indexOf(u'/');
        const qsizetype second = first < 0 ? -1 : boxKey.indexOf(u'/', first + 1);
        if (second < 0) continue;
        const QString nameSpace = boxKey.left(first);
        const QStringView kind = QStringView(boxKey).mid(first + 1, second - first - 1);
        const QString rest = boxKey.mid(second + 1);
        if (kind == QLatin1String("watched")) {
            const auto id = seedableId(rest);
            if (!id) continue;
            if (const auto key = syncKeyForFilesItem(nameSpace, rest, id->season && id->episode))
                store.setWatchedNow(*key, true, nowMs);
        } else if (kind == QLatin1String("group")) {
            // A broken group entry is logged and skipped, so it cannot stop the rest from being
            // seeded.
            try {
                const auto match = GroupMatch::fromMap(*filesLibrary.get<Json>(boxKey));
                if (match.pinned)
                    store.setPinNow(match.groupKey, match.isShow, match.matchedAt.toMSecsSinceEpoch(), match.tmdbId);
            } catch (const std::exception& e) {
                qWarning().noquote() << QStringLiteral("[seedPeerSyncStoreIfNeeded] Failed to parse group ") + boxKey +
                                            QStringLiteral(": ") + QString::fromUtf8(e.what());
            }
        }
    }

    // If an exception ends the function earlier, the store stays unseeded and the next call starts
    // again from the beginning.
    store.markSeeded();
}

}  // namespace tavro
