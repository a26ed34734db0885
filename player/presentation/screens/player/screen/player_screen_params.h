#pragma once

// What a player screen is built with: one file of one item of one source,
// where it starts and whether it plays at once.
#include "player/presentation/screens/player/session/playback_session.h"

#include <QString>

#include <memory>
#include <optional>

namespace tavro {

struct PlayerScreenParams {
    QString itemId;
    QString mediaType = QStringLiteral("movie");  // "episode" or "movie"
    // The media file or version; empty when none was chosen; "offline" asks
    // for the downloaded copy.
    QString fileId;
    std::optional<QString> title;
    std::optional<QString> showId;
    std::optional<int> seasonNumber;
    std::optional<int> resume;  // seconds
    std::optional<QString> audioTrack;
    std::optional<QString> subtitleTrack;
    bool autoplay = true;
    std::shared_ptr<PlaybackSession> session;

    bool isEpisode() const { return mediaType == QStringLiteral("episode"); }
    // mediaType ":" itemId ":" fileId
    QString mediaKey() const { return mediaType + u':' + itemId + u':' + fileId; }
};

}  // namespace tavro
