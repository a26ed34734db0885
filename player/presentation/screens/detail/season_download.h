#pragma once

// The show page's season download: every playable episode of the chosen
// season, or of all seasons, queued at one quality (a dialog only when the
// source offers two or more), then one toast with the counts.
#include "player/domain/detail_view.h"
#include "player/domain/download_request.h"
#include "player/foundation/state/provider_container.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <vector>

namespace tavro {

// The download description of one episode of `show` queued with season
// `season`.
DownloadMetadata seasonEpisodeDownloadMetadata(const ShowView& show, int season, const ItemSummary& episode);

// Does nothing more once `page` is gone; `toast` gets (text, kind).
QCoro::Task<void> downloadShowSeasons(ProviderContainer& container, QObject* page, ShowView show,
                                      std::vector<SeasonView> seasons, std::function<void(QString, QString)> toast);

}  // namespace tavro
