#pragma once

// One line to the application's log, written as it is: QDebug would put a
// QString in quotes and escape what is inside.
#include <QDebug>
#include <QString>

namespace tavro {

inline void logLine(const QString& line) { qInfo().noquote() << line; }

inline void logWarningLine(const QString& line) { qWarning().noquote() << line; }

}  // namespace tavro
