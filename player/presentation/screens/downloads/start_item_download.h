#pragma once

// Starting the download of one item from a page: the quality dialog over the
// source's options, then the service's start, each step told by a toast.
#include "player/domain/download_request.h"
#include "player/foundation/state/provider_container.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <functional>

namespace tavro {

// Does nothing once `page` is gone. An item already downloaded only says so;
// a source that is missing or cannot download says that; otherwise the user
// picks a quality and the download starts. `toast` gets (text, kind).
QCoro::Task<void> startItemDownload(ProviderContainer& container, QObject* page, ItemRef item,
                                    DownloadMetadata metadata, std::function<void(QString, QString)> toast);

}  // namespace tavro
