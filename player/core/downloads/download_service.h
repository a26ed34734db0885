#pragma once

// What playback and browsing ask of the download service. The service
// itself belongs to the downloads engine; until it is in place the provider
// answers a service that knows of no download.
#include "player/core/downloads/downloaded_media.h"
#include "player/domain/item_detail.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tavro {

class DownloadService {
public:
    virtual ~DownloadService() = default;
    // The finished download of the item (same source and item id), or none;
    // none as well while the download database is not open.
    virtual std::optional<DownloadedMedia> getDownloaded(const ItemRef&) const { return std::nullopt; }
    bool isDownloaded(const ItemRef& item) const { return getDownloaded(item).has_value(); }
};

inline const FutureProvider<std::shared_ptr<DownloadService>> downloadManagerProvider{
    "downloadManagerProvider", [](Ref) -> QCoro::Task<std::shared_ptr<DownloadService>> {
        co_return std::make_shared<DownloadService>();
    }};

}  // namespace tavro
