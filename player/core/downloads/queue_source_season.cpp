/*
 * Reads the children of a parent page by page and starts their downloads one after another,
 * tallying each item as queued, skipped or failed.
 */
#include "player/core/downloads/queue_source_season.h"

#include "player/foundation/async/spawn.h"

#include <QDebug>

#include <algorithm>

namespace tavro {

// The service and the source are held by reference across suspensions, so both must outlive the
// task.
QCoro::Task<BulkDownloadResult> queueSourceSeason(DownloadService& service, DownloadMetadataFor metadataFor,
                                                  std::optional<QString> resolution, ItemRef parent,
                                                  MediaSource& source) {
    // Taken once before the first page; downloads started in the loop are not added to it.
    const std::vector<DownloadTask> active = service.getActiveDownloads();
    BulkDownloadResult result;
    std::optional<Cursor> cursor;
    do {
        const Page<ItemSummary> page = co_await source.children(parent, cursor);
        for (const ItemSummary& item : page.items) {
            const bool queued = std::any_of(active.begin(), active.end(),
                                            [&](const DownloadTask& t) { return t.matches(item.ref); });
            // An item without a default version counts as skipped, not failed.
            if (!item.defaultVersionId || service.isDownloaded(item.ref) || queued) {
                ++result.skipped;
                continue;
            }
            try {
                DownloadRequest request;
                request.ref = item.ref;
                request.resolution = resolution;
                request.metadata = metadataFor(item);
                co_await service.start(request);
                // Counted only after the start has completed, so a throw from it or from the
                // metadata callback adds to the failures alone.
                ++result.queued;
            } catch (...) {
                qWarning().noquote() << QStringLiteral("Failed to queue download for %1: %2")
                                            .arg(item.title, describeException(std::current_exception()));
                ++result.failed;
            }
        }
        cursor = page.nextCursor;
    } while (cursor);
    co_return result;
}

}  // namespace tavro
