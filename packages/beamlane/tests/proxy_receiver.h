/*
 * Sends one request, runs the event loop until the connection ends or 20 s pass, and splits what
 * arrived at the first blank line into head and body. The result offers lookups by field name on
 * the head.
 */
#pragma once

// The receiver side of the proxy tests: one HTTP/1.0 exchange over a plain
// socket, so that heads can be compared byte for byte and bodies end with
// the connection.
#include "tests/support/run_task.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrl>

#include <chrono>

namespace beamlane::test {

// If closed is false the wait ran out, and the body may be incomplete. A status of 0 means that
// none could be read.
struct ReceivedAnswer {
    QByteArray head;  // status line and fields, "Date:" values masked
    QByteArray body;
    int status = 0;
    bool closed = false;

    // Returns the first match in any case. An absent field and an empty one both give an empty
    // result; has() tells them apart.
    QByteArray field(const QByteArray& name) const {
        for (const QByteArray& line : head.split('\n')) {
            const QByteArray trimmed = line.trimmed();
            const qsizetype colon = trimmed.indexOf(':');
            if (colon > 0 && trimmed.left(colon).compare(name, Qt::CaseInsensitive) == 0)
                return trimmed.mid(colon + 1).trimmed();
        }
        return {};
    }
    // The line break before the name keeps "Length" from matching inside "Content-Length".
    bool has(const QByteArray& name) const { return head.toLower().contains("\r\n" + name.toLower() + ":"); }
};

// Each extra header must end with its own CRLF, because the closing blank line is added directly
// behind them.
inline ReceivedAnswer exchange(const QUrl& url, const QByteArray& method = "GET", const QByteArray& headers = {}) {
    using namespace std::chrono_literals;
    QTcpSocket socket;
    QByteArray received;
    bool closed = false;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
    // A refused connection reports an error but no disconnect, and would otherwise wait the full
    // 20 s.
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&] { closed = true; });
    socket.connectToHost(url.host(), quint16(url.port()));
    const QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    // The socket buffers this until it is connected.
    socket.write(method + ' ' + (target.isEmpty() ? QByteArray("/") : target) + " HTTP/1.0\r\n" + headers + "\r\n");
    tavro::test::spinUntil([&] { return closed; }, 20s);
    received += socket.readAll();
    // The handlers refer to locals that are destroyed before the socket, whose destructor may
    // still emit signals.
    QObject::disconnect(&socket, nullptr, nullptr, nullptr);
    ReceivedAnswer answer;
    answer.closed = closed;
    const qsizetype end = received.indexOf("\r\n\r\n");
    // The four bytes of the blank line stay with the head; without one, everything counts as head.
    answer.head = end < 0 ? received : received.left(end + 4);
    answer.body = end < 0 ? QByteArray() : received.mid(end + 4);
    static const QRegularExpression date(QStringLiteral("Date: [^\r]*\r\n"));
    answer.head = QString::fromLatin1(answer.head).replace(date, QStringLiteral("Date: *\r\n")).toLatin1();
    const QList<QByteArray> statusLine = answer.head.split(' ');
    if (statusLine.size() > 1) answer.status = statusLine[1].toInt();
    return answer;
}

}  // namespace beamlane::test
