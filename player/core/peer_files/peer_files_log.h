#pragma once

// The log lines of the lending and borrowing sides.
#include "player/core/logging/log_line.h"
#include "player/foundation/async/spawn.h"

#include <QDebug>
#include <QString>

#include <exception>

namespace tavro::peer_files {

// The text of the exception being handled.
inline QString currentError() { return describeException(std::current_exception()); }

}  // namespace tavro::peer_files
