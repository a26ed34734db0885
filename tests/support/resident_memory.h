#pragma once

// This process's resident memory (VmRSS), for tests that bound what a load
// costs. 0 when it cannot be read.
#include <QByteArray>
#include <QFile>

namespace tavro::test {

inline qint64 residentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return 0;
}

}  // namespace tavro::test
