#pragma once

// Keeps protected servers unlocked while a player of one of them is open:
// when the player's source is locked or hidden it takes a hold on the app
// lock (the relock after a minute in the background waits for it), and gives
// the hold back after the frame in which the player goes away, never while
// the page is being torn down.
#include "player/domain/source_id.h"
#include "player/foundation/state/provider_container.h"

#include <QPointer>
#include <QQuickWindow>

#include <functional>
#include <optional>

namespace tavro {

class PlayerLockHold {
public:
    PlayerLockHold() = default;
    PlayerLockHold(const PlayerLockHold&) = delete;
    PlayerLockHold& operator=(const PlayerLockHold&) = delete;
    ~PlayerLockHold();

    // Holds the lock for `source` when it is protected; a hold of another
    // source is given back first. `window` is where the player is drawn.
    void holdFor(ProviderContainer& container, const SourceId& source, QQuickWindow* window);
    // Gives the hold back after the window's next frame.
    void release();

    bool holding() const { return static_cast<bool>(release_); }

private:
    std::function<void()> release_;
    std::optional<SourceId> source_;
    QPointer<QQuickWindow> window_;
};

}  // namespace tavro
