#pragma once

// Queueing downloads for every episode of a season or show of any source,
// page by page, skipping what is already downloaded or queued.
#include "player/core/downloads/download_service.h"
#include "player/domain/media_source.h"

#include <functional>

namespace tavro {

using DownloadMetadataFor = std::function<DownloadMetadata(const ItemSummary&)>;

// Per-item failures are counted and logged; only a page read fails the call.
QCoro::Task<BulkDownloadResult> queueSourceSeason(DownloadService& service, DownloadMetadataFor metadataFor,
                                                  std::optional<QString> resolution, ItemRef parent,
                                                  MediaSource& source);

}  // namespace tavro
