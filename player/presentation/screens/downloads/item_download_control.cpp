#include "player/presentation/screens/downloads/item_download_control.h"

#include "player/core/downloads/download_providers.h"
#include "player/foundation/async/spawn.h"
#include "player/presentation/screens/downloads/start_item_download.h"

namespace tavro {

ItemDownloadControl::ItemDownloadControl(QObject* page, Toast toast, QObject* parent)
    : QObject(parent), page_(page), toast_(std::move(toast)) {
    if (!toast_) toast_ = [this](QString text, QString kind) { Q_EMIT toastRequested(text, kind); };
}

void ItemDownloadControl::setItem(ProviderContainer& container, std::optional<ItemRef> item,
                                  DownloadMetadata metadata) {
    container_ = &container;
    metadata_ = std::move(metadata);
    if (item == item_) return;
    item_ = std::move(item);
    downloaded_ = false;
    downloadedSub_ = {};
    if (item_) {
        // Still loading or failed counts as not downloaded.
        downloadedSub_ = container.listen(
            isItemDownloadedProvider(*item_),
            [this](const auto&, const AsyncValue<bool>& value) {
                const bool downloaded = value.hasValue() && value.value();
                if (downloaded == downloaded_) return;
                downloaded_ = downloaded;
                Q_EMIT changed();
            },
            {.fireImmediately = true});
    }
    Q_EMIT changed();
}

void ItemDownloadControl::start() {
    if (!container_ || !item_) return;
    const ItemRef item = *item_;
    const DownloadMetadata metadata = metadata_;
    Toast toast = toast_;
    spawnGuarded(QStringLiteral("item download"), startItemDownload(*container_, page_, item, metadata, toast));
}

}  // namespace tavro
