// tavro-fake-server: the in-process fake own server on its own, for trying
// the client by hand, for benchmarks and for tests that drive the whole
// application against it.
//
//   tavro-fake-server [--port N] [--token TEXT] [--instance-id ID]
//                     [--user NAME] [--password TEXT] [--totp-code CODE]
//                     [--direct-file ID=PATH]... [--media PATH --media-seconds N]
//                     [--sessions-from DIR] [--title ID=TEXT]... [--overview ID=TEXT]...
//
// Listens on 127.0.0.1 (a free port unless --port), prints "listening on
// <origin>" and answers until it is killed. Every operation but the sign-in,
// renewal and compatibility ones needs "Authorization: Bearer <token>"
// (default "dev-token"); Login accepts the user and password (default
// owner / secret) and, with --totp-code, asks for that one-time code first.
// --direct-file serves PATH (ranged) as the direct-play file ID. --media makes
// every film and episode of the library play PATH (N seconds long): their
// streaming candidates offer direct play, then a transcode whose sessions
// serve the HLS folder of --sessions-from. --title and --overview rename a
// film or show of the library and rewrite what it is about.
//
// Lines on standard input change the server while it runs; each is answered
// with "done <line>" once it took effect (or "unknown <line>"):
//   expire-access-token   the current access token stops working
//   revoke-device-token   renewals of the access token are refused
//   fail OPERATION TEXT   OPERATION is answered with a GraphQL error of TEXT
//   heal OPERATION        OPERATION is answered again
#include "tests/fakes/fake_tavro_server.h"
#include "tests/support/served_program.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>

#include <cstdio>

namespace {

// Applies one command line of standard input; false when it is unknown.
bool apply(tavro::test::FakeTavroServer& server, const QByteArray& command) {
    if (command == "expire-access-token") {
        server.expireAccessToken();
        return true;
    }
    if (command == "revoke-device-token") {
        server.deviceToken(std::nullopt);
        return true;
    }
    const QString line = QString::fromUtf8(command);
    if (line.startsWith(QLatin1String("fail "))) {
        const qsizetype space = line.indexOf(u' ', 5);
        if (space < 0) return false;
        server.error(line.mid(5, space - 5), line.mid(space + 1));
        return true;
    }
    if (line.startsWith(QLatin1String("heal "))) {
        server.clearError(line.mid(5));
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The fake own media server on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption port = tavro::test::portOption();
    const QCommandLineOption token(QStringLiteral("token"), QStringLiteral("The accepted access token."),
                                   QStringLiteral("token"), QStringLiteral("dev-token"));
    const QCommandLineOption instance(QStringLiteral("instance-id"), QStringLiteral("The reported instance id."),
                                      QStringLiteral("id"), QStringLiteral("fake1"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("The user Login accepts."),
                                  QStringLiteral("name"), QStringLiteral("owner"));
    const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("That user's password."),
                                      QStringLiteral("text"), QStringLiteral("secret"));
    const QCommandLineOption totp(QStringLiteral("totp-code"),
                                  QStringLiteral("Login asks for this one-time code before it grants."),
                                  QStringLiteral("code"));
    const QCommandLineOption directFile(QStringLiteral("direct-file"),
                                        QStringLiteral("A file served for direct play (repeatable)."),
                                        QStringLiteral("id=path"));
    const QCommandLineOption media(QStringLiteral("media"), QStringLiteral("The file every title of the library plays."),
                                   QStringLiteral("path"));
    const QCommandLineOption mediaSeconds(QStringLiteral("media-seconds"), QStringLiteral("That file's length."),
                                          QStringLiteral("seconds"), QStringLiteral("0"));
    const QCommandLineOption sessions(QStringLiteral("sessions-from"),
                                      QStringLiteral("The HLS folder (index.m3u8 and segments) sessions serve."),
                                      QStringLiteral("folder"));
    const QCommandLineOption title(QStringLiteral("title"), QStringLiteral("A new title of a film or show (repeatable)."),
                                   QStringLiteral("id=text"));
    const QCommandLineOption overview(QStringLiteral("overview"),
                                      QStringLiteral("A new overview of a film or show (repeatable)."),
                                      QStringLiteral("id=text"));
    parser.addOptions({port, token, instance, user, password, totp, directFile, media, mediaSeconds, sessions, title,
                       overview});
    parser.process(app);
    const std::optional<quint16> portNumber = tavro::test::portValue(parser, port, "tavro-fake-server");
    if (!portNumber) return 2;
    tavro::test::FakeTavroServer server(parser.value(token));
    server.instanceId(parser.value(instance));
    server.deviceToken(QStringLiteral("dev-device-token"));
    std::optional<QString> totpCode;
    if (parser.isSet(totp)) totpCode = parser.value(totp);
    server.account(parser.value(user), parser.value(password), totpCode);
    for (const QString& file : parser.values(directFile)) {
        const qsizetype equals = file.indexOf(u'=');
        if (equals <= 0) {
            std::fprintf(stderr, "tavro-fake-server: --direct-file wants ID=PATH\n");
            return 2;
        }
        server.directFile(file.left(equals), file.mid(equals + 1));
    }
    if (parser.isSet(media)) {
        bool ok = false;
        const double seconds = parser.value(mediaSeconds).toDouble(&ok);
        if (!ok || seconds < 0) {
            std::fprintf(stderr, "tavro-fake-server: --media-seconds wants a number of seconds\n");
            return 2;
        }
        server.playLibraryFrom(tavro::test::FakeTavroMedia{parser.value(media), seconds});
    }
    if (parser.isSet(sessions)) server.serveSessionsFrom(parser.value(sessions));
    for (const auto& [option, field] : {std::pair{&title, "title"}, std::pair{&overview, "overview"}}) {
        for (const QString& change : parser.values(*option)) {
            const qsizetype equals = change.indexOf(u'=');
            nlohmann::ordered_json* item =
                equals > 0 ? server.library.itemById(change.left(equals).toStdString()) : nullptr;
            if (!item) {
                std::fprintf(stderr, "tavro-fake-server: --%s wants ID=TEXT of a film or show\n", field);
                return 2;
            }
            (*item)[field] = change.mid(equals + 1).toStdString();
        }
    }
    if (!server.http().start(QHostAddress::LocalHost, *portNumber)) {
        std::fprintf(stderr, "tavro-fake-server: cannot listen on 127.0.0.1:%d\n", int(*portNumber));
        return 1;
    }
    return tavro::test::serveWithCommands(app, server.origin(), [&server](const QByteArray& command) {
        return apply(server, command);
    });
}
