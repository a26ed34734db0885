#pragma once

// The largest buffer the kernel gives a TCP socket, sending ("tcp_wmem") or
// receiving ("tcp_rmem"): the last of the three numbers in
// /proc/sys/net/ipv4/<name>. -1 when it cannot be read. Tests that bound
// what a reader holds back count these in for each connection.
#include <QFile>
#include <QList>
#include <QString>

namespace tavro::test {

inline qint64 tcpBufferMaximum(const char* name) {
    QFile file(QStringLiteral("/proc/sys/net/ipv4/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    return fields.size() == 3 ? fields[2].toLongLong() : -1;
}

}  // namespace tavro::test
