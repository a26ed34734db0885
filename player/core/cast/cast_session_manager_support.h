#pragma once

// What the cast session manager's source files share.
#include "player/core/cast/cast_session.h"
#include "player/core/logging/log_line.h"

#include <QDebug>
#include <QString>

#include <optional>

namespace tavro {

inline CastPlaybackState stateOrIdle(const std::optional<CastSession>& session) {
    return session ? session->playbackState : CastPlaybackState::idle;
}

}  // namespace tavro
