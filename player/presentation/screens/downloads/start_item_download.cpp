/*
 * Runs the download of one item as a single coroutine: wait for the service, rule out items
 * already downloaded or sources that cannot download, let the user choose a quality, then start
 * the request. The page can vanish at each wait, so its guard is checked again before any toast.
 * The container is used through a plain pointer and must outlive the wait for the service.
 */
#include "player/presentation/screens/downloads/start_item_download.h"

#include "player/core/downloads/download_providers.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/domain/media_source.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/downloads/quality_dialog_model.h"

#include <QPointer>

namespace tavro {

QCoro::Task<void> startItemDownload(ProviderContainer& container, QObject* page, ItemRef item,
                                    DownloadMetadata metadata, std::function<void(QString, QString)> toast) {
    // QPointer becomes null when the page is destroyed, which a raw pointer would not show after a
    // co_await.
    QPointer<QObject> guard(page);
    ProviderContainer* const c = &container;
    const std::shared_ptr<DownloadService> service = co_await c->future(downloadManagerProvider);
    if (!guard) co_return;
    const auto texts = currentAppLocalizations();
    if (service->isDownloaded(item)) {
        toast(texts->detailAlreadyDownloaded(), QStringLiteral("info"));
        co_return;
    }
    // This shared pointer stays in the coroutine frame, so the raw downloadable taken from it
    // remains valid through the dialog.
    const std::shared_ptr<MediaSource> source = c->read(mediaSourceProvider(item.sourceId));
    Downloadable* downloadable = source ? source->as<Downloadable>() : nullptr;
    if (!downloadable) {
        toast(texts->commonDownloadServerUnavailable(), QStringLiteral("error"));
        co_return;
    }
    QCoro::Task<std::vector<DownloadOption>> options = downloadable->downloadOptions(item);
    const QString title = metadata.title;
    const std::optional<DownloadOption> chosen = co_await pickDownloadOption(guard.data(), std::move(options), title);
    // No choice means the dialog ended without a pick, which ends the flow without a toast.
    if (!chosen || !guard) co_return;
    DownloadRequest request;
    request.ref = item;
    request.resolution = chosen->resolution;
    request.metadata = metadata;
    // The actual size wins over the estimate. An estimate below 1 is not passed on, so
    // estimatedSize keeps its default.
    if (chosen->actualSize) request.estimatedSize = *chosen->actualSize;
    else if (chosen->estimatedSize >= 1) request.estimatedSize = chosen->estimatedSize;
    try {
        co_await service->start(request);
    } catch (const std::exception& e) {
        if (!guard) co_return;
        toast(texts->detailDownloadFailed(AppFormatters(*texts).failureDetail(e)), QStringLiteral("error"));
        co_return;
    }
    if (guard) toast(texts->detailDownloadStarted(), QStringLiteral("success"));
}

}  // namespace tavro
