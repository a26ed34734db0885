#pragma once

// What the cast session manager's source files share.
#include "player/core/cast/cast_session.h"

#include <QDebug>
#include <QString>

#include <optional>

namespace tavro {

inline void logLine(const QString& line) { qInfo().noquote() << line; }

inline CastPlaybackState stateOrIdle(const std::optional<CastSession>& session) {
    return session ? session->playbackState : CastPlaybackState::idle;
}

}  // namespace tavro
