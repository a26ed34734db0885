// tavro-fake-server: the in-process fake own server on its own, for trying
// the client by hand and for benchmarks.
//
//   tavro-fake-server [--port N] [--token TEXT] [--instance-id ID]
//
// Listens on 127.0.0.1 (a free port unless --port), prints "listening on
// <origin>" and answers until it is killed. Every operation but the sign-in,
// renewal and compatibility ones needs "Authorization: Bearer <token>"
// (default "dev-token"); Login accepts owner / secret.
#include "tests/fakes/fake_tavro_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The fake own media server on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free one)."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption token(QStringLiteral("token"), QStringLiteral("The accepted access token."),
                                   QStringLiteral("token"), QStringLiteral("dev-token"));
    const QCommandLineOption instance(QStringLiteral("instance-id"), QStringLiteral("The reported instance id."),
                                      QStringLiteral("id"), QStringLiteral("fake1"));
    parser.addOptions({port, token, instance});
    parser.process(app);
    bool ok = false;
    const int portNumber = parser.value(port).toInt(&ok);
    if (!ok || portNumber < 0 || portNumber > 65535) {
        std::fprintf(stderr, "tavro-fake-server: --port wants a number from 0 to 65535\n");
        return 2;
    }
    tavro::test::FakeTavroServer server(parser.value(token));
    server.instanceId(parser.value(instance));
    server.deviceToken(QStringLiteral("dev-device-token"));
    if (!server.http().start(QHostAddress::LocalHost, quint16(portNumber))) {
        std::fprintf(stderr, "tavro-fake-server: cannot listen on 127.0.0.1:%d\n", portNumber);
        return 1;
    }
    std::printf("listening on %s\n", qPrintable(server.origin()));
    std::fflush(stdout);
    return app.exec();
}
