#pragma once

// What leaves a detail page: the player (and the refresh of watch state once
// it closes), a poster's play button, a trailer in the browser, and the
// artwork of a page.
//
//   pushPlayer(container, this, view.target, moviePlayerLocation(view, file));
#include "player/domain/detail_view.h"
#include "player/domain/playback_sequence.h"
#include "player/foundation/image_cache/artwork_image.h"
#include "player/presentation/widgets/browse/source_artwork.h"
#include "player/foundation/state/provider_container.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tavro {

class MediaSource;

// Pushes the player and waits until it closes; a frame later, while `page`
// lives, the source's watched-state queries refetch (so the page shows the
// new progress).
QCoro::Task<void> pushPlayer(ProviderContainer& container, QObject* page, SourceTarget target, QString location);

// A poster's or card's play: a season or folder opens its page; a show plays
// its next episode (its page without one, or when the next-up is not an
// episode); a playable item opens the player on its best file. Failures are
// reported through `toast` (text, "error"); the page is gone when `page` is.
QCoro::Task<void> playItem(ProviderContainer& container, QObject* page, ItemRef item,
                           std::optional<PlaybackSequence> sequence, int windowWidth,
                           std::function<void(QString, QString)> toast);

// Opens an http(s) trailer address with the desktop's handler; false for
// any other address or when the desktop refuses it.
bool openTrailer(const QString& url);

}  // namespace tavro
