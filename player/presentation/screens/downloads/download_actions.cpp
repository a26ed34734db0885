/*
 * Runs one download action for a page that may be gone before the service is ready.
 * startDownloadAction() spawns a coroutine that awaits the service, checks the page's flag, hands
 * the action to performDownloadAction() and, if the flag still reads true, calls the page back.
 */
#include "player/presentation/screens/downloads/download_actions.h"

#include "player/core/downloads/download_providers.h"
#include "player/foundation/async/spawn.h"

namespace tavro {

namespace {

QCoro::Task<void> runWhenShown(ProviderContainer* container, std::weak_ptr<bool> shown, DownloadAction action,
                               std::function<void()> done) {
    const std::shared_ptr<DownloadService> service = co_await container->future(downloadManagerProvider);
    // Checked after the wait, not before it: a page left while the service was starting must not
    // have its action carried out.
    const auto flag = shown.lock();
    if (!flag || !*flag) co_return;
    co_await performDownloadAction(service, std::move(action));
    const auto after = shown.lock();
    if (done && after && *after) done();
}

}  // namespace

// The kind decides which fields are read: taskId for the five single-task kinds, items for
// deleteItems, source and showId for a series, and season as well for a season. Both parameters
// are by value, so they live in the coroutine frame across the awaits.
QCoro::Task<void> performDownloadAction(std::shared_ptr<DownloadService> service, DownloadAction action) {
    switch (action.kind) {
    case DownloadAction::pause: co_await service->pauseDownload(action.taskId); break;
    case DownloadAction::resume: co_await service->resumeDownload(action.taskId); break;
    case DownloadAction::restart: co_await service->restartDownload(action.taskId); break;
    case DownloadAction::retry: co_await service->retryDownload(action.taskId); break;
    case DownloadAction::cancel: co_await service->cancelDownload(action.taskId); break;
    case DownloadAction::cancelAllQueued: co_await service->cancelAllQueued(); break;
    case DownloadAction::retryAllFailed: co_await service->retryAllFailed(); break;
    case DownloadAction::dismissAllFailed: co_await service->dismissAllFailed(); break;
    case DownloadAction::deleteItems:
        // An exception leaves the loop, so the items before it stay deleted and those after it are
        // not tried.
        for (const ItemRef& ref : action.items) co_await service->deleteDownload(ref);
        break;
    case DownloadAction::deleteSeason:
        co_await service->deleteSeasonDownloads(action.source, action.showId, action.season);
        break;
    case DownloadAction::deleteSeries: co_await service->deleteSeriesDownloads(action.source, action.showId); break;
    }
}

void startDownloadAction(ProviderContainer& container, std::weak_ptr<bool> shown, DownloadAction action,
                         std::function<void()> done) {
    ProviderContainer* const c = &container;
    spawnGuarded(QStringLiteral("download action"), runWhenShown(c, std::move(shown), std::move(action), std::move(done)));
}

}  // namespace tavro
