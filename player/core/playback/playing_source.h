#pragma once

// What plays now: the source id while anything plays (on any source), none
// when nothing does. A player screen claims it with its source id when it is
// created and again when it is handed another session; a later claim replaces
// an earlier one, and only the screen that holds the claim releases it.
#include "player/domain/source_id.h"
#include "player/foundation/state/notifier.h"

#include <optional>

namespace tavro {

class PlayingSource : public Notifier<std::optional<SourceId>> {
public:
    std::optional<SourceId> build() override { return std::nullopt; }
    void set(std::optional<SourceId> sourceId) { setState(std::move(sourceId)); }
    void claim(const void* player, SourceId sourceId) {
        player_ = player;
        setState(std::move(sourceId));
    }
    void release(const void* player) {
        if (player_ != player) return;
        player_ = nullptr;
        setState(std::nullopt);
    }
    const void* player() const { return player_; }

private:
    const void* player_ = nullptr;
};

inline const NotifierProvider<PlayingSource> playingSourceProvider{"playingSourceProvider"};

}  // namespace tavro
