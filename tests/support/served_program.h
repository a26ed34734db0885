#pragma once

// What the fake servers run as programs of their own (tests/tools) share:
// the --port option, and the loop that says where the server listens and
// takes commands on standard input while it answers.
#include <QByteArray>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <cstdio>
#include <functional>
#include <optional>
#include <unistd.h>

namespace tavro::test {

inline QCommandLineOption portOption() {
    return QCommandLineOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free one)."),
                              QStringLiteral("port"), QStringLiteral("0"));
}

// The --port value, or none (said on standard error, in `tool`'s name) when
// it is not a number from 0 to 65535.
inline std::optional<quint16> portValue(const QCommandLineParser& parser, const QCommandLineOption& port,
                                        const char* tool) {
    bool ok = false;
    const int number = parser.value(port).toInt(&ok);
    if (!ok || number < 0 || number > 65535) {
        std::fprintf(stderr, "%s: --port wants a number from 0 to 65535\n", tool);
        return std::nullopt;
    }
    return quint16(number);
}

// Prints "listening on <origin>", then runs the application; each line of
// standard input goes to `apply` and is answered "done <line>" once it took
// effect, or "unknown <line>". A closed input leaves the server answering.
inline int serveWithCommands(QCoreApplication& app, const QString& origin,
                             const std::function<bool(const QByteArray& command)>& apply) {
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, int(got));
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QByteArray command = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (command.isEmpty()) continue;
            std::printf("%s %s\n", apply(command) ? "done" : "unknown", command.constData());
            std::fflush(stdout);
        }
    });
    std::printf("listening on %s\n", qPrintable(origin));
    std::fflush(stdout);
    return app.exec();
}

}  // namespace tavro::test
