#pragma once

// The player location "/s/<source>/player/<item>?kind=...&fileId=...": what
// its query asks of the player screen, and the playback session it plays
// through.
#include "player/domain/item_detail.h"
#include "player/domain/playback_sequence.h"
#include "player/foundation/state/provider_container.h"
#include "player/presentation/screens/player/screen/player_screen_params.h"

#include <QString>

#include <memory>
#include <optional>

namespace tavro {

struct SourcePlayerParams {
    SourceId sourceId;
    QString itemId;
    ItemKind kind = ItemKind::movie;  // an unknown or missing name gives movie
    QString fileId;                   // missing gives ""
    std::optional<QString> title;
    std::optional<QString> showId;
    std::optional<int> seasonNumber;  // none unless the value is an integer
    std::optional<int> resume;        // whole seconds; "12.5" gives none
    std::optional<QString> audioTrack;
    std::optional<QString> subtitleTrack;
    bool autoplay = true;  // false only for exactly "false"
    std::optional<PlaybackSequence> sequence;

    // Never fails; none only when the location is no player location.
    static std::optional<SourcePlayerParams> fromLocation(const QString& location);

    // The screen's parameters over `session`: media type "episode" for an
    // episode, "movie" for every other kind.
    PlayerScreenParams screenParams(std::shared_ptr<PlaybackSession> session) const;
};

// The session of the location's source kind; none for an empty file id, a
// source that is not configured, or a kind without playback.
std::shared_ptr<PlaybackSession> sourcePlayerSession(ProviderContainer& container, const SourcePlayerParams& params);

}  // namespace tavro
