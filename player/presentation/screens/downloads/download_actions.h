#pragma once

// What the downloads pages ask of the download service. A page starts an
// action; the service is awaited from its provider at that moment and the
// action runs only while the page is still shown. A failure of the service
// goes to the process-wide handler of uncaught errors.
#include "player/core/downloads/download_service.h"
#include "player/foundation/state/provider_container.h"

#include <functional>
#include <memory>
#include <vector>

namespace tavro {

struct DownloadAction {
    enum Kind {
        pause,
        resume,
        restart,
        retry,
        cancel,
        cancelAllQueued,
        retryAllFailed,
        dismissAllFailed,
        deleteItems,   // one after another; stops at the first failure
        deleteSeason,
        deleteSeries,
    };
    Kind kind = pause;
    QString taskId;
    SourceId source;
    QString showId;
    int season = 0;
    std::vector<ItemRef> items;
};

QCoro::Task<void> performDownloadAction(std::shared_ptr<DownloadService> service, DownloadAction action);

// Awaits the service, then runs the action when `shown` still holds true;
// `done` follows a finished action while `shown` still holds true.
void startDownloadAction(ProviderContainer& container, std::weak_ptr<bool> shown, DownloadAction action,
                         std::function<void()> done = {});

}  // namespace tavro
