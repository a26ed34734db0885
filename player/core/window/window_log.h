#pragma once

#include "player/foundation/async/spawn.h"

#include <QDebug>
#include <QString>

#include <exception>

namespace tavro {

// A failure of the window glue: the line, then what went wrong, as a warning.
inline void logWindowFailure(const QString& line, const std::exception_ptr& error) {
    qWarning().noquote() << line + describeException(error);
}

}  // namespace tavro
