#pragma once

// What plays now: the source id while anything plays (on any source), none
// when nothing does. The playback sessions set it.
#include "player/domain/source_id.h"
#include "player/foundation/state/notifier.h"

#include <optional>

namespace tavro {

class PlayingSource : public Notifier<std::optional<SourceId>> {
public:
    std::optional<SourceId> build() override { return std::nullopt; }
    void set(std::optional<SourceId> sourceId) { setState(std::move(sourceId)); }
};

inline const NotifierProvider<PlayingSource> playingSourceProvider{"playingSourceProvider"};

}  // namespace tavro
