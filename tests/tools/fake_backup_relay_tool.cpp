// fake-backup-relay: the fake relay backup vault API on its own, for trying
// devices by hand and for tests that run devices as separate programs.
//
//   fake-backup-relay [--port N] [--movie ID:YEAR:TITLE]...
//
// Listens on 127.0.0.1 (a free port unless --port), prints "listening on
// <origin>" and answers until it is killed. Each --movie is a film the
// relay's metadata lookup knows ("/tmdb/..."), for devices that match their
// files here too. Lines on standard input change it while it runs; each is
// answered with "done <line>" (or "unknown <line>"):
//   tamper <slot id>   flips a byte of that slot's sealed bytes in every vault
//   slots              prints one "slot <vault> <slot> <seq> <epoch>" line each
// The same lines answer "GET /slots" (plain text), for a test that cannot
// write to its input.
#include "tests/fakes/fake_backup_relay.h"
#include "tests/fakes/fake_relay_tmdb.h"
#include "tests/support/served_program.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>

#include <cstdio>

namespace {

QByteArray slotLines(const tavro::test::FakeBackupRelay& relay) {
    QByteArray lines;
    for (auto vault = relay.vaults().cbegin(); vault != relay.vaults().cend(); ++vault)
        for (auto slot = vault->slots.cbegin(); slot != vault->slots.cend(); ++slot)
            lines += "slot " + vault.key().toUtf8() + ' ' + slot.key().toUtf8() + ' ' + QByteArray::number(slot->seq) +
                     ' ' + QByteArray::number(slot->epoch) + '\n';
    return lines;
}

bool apply(tavro::test::FakeBackupRelay& relay, const QByteArray& command) {
    const QList<QByteArray> words = command.split(' ');
    if (words.size() == 2 && words[0] == "tamper") {
        bool any = false;
        for (const QString& vault : relay.vaults().keys()) any = relay.tamper(vault, QString::fromLatin1(words[1])) || any;
        return any;
    }
    if (command == "slots") {
        std::fputs(slotLines(relay).constData(), stdout);
        return true;
    }
    return false;
}

// "ID:YEAR:TITLE" into the lookup; false when it is not of that form.
bool addMovie(tavro::test::FakeRelayTmdb& titles, const QString& spec) {
    const QStringList parts = spec.split(u':');
    bool idOk = false;
    bool yearOk = false;
    const qint64 id = parts.value(0).toLongLong(&idOk);
    const int year = parts.value(1).toInt(&yearOk);
    if (parts.size() < 3 || !idOk || !yearOk) return false;
    titles.addMovie(id, parts.mid(2).join(u':'), year);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The fake relay backup vault API on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption port = tavro::test::portOption();
    parser.addOption(port);
    const QCommandLineOption movie(QStringLiteral("movie"), QStringLiteral("A film the metadata lookup knows."),
                                   QStringLiteral("id:year:title"));
    parser.addOption(movie);
    parser.process(app);
    const std::optional<quint16> portNumber = tavro::test::portValue(parser, port, "fake-backup-relay");
    if (!portNumber) return 2;
    tavro::test::FakeBackupRelay relay;
    tavro::test::FakeRelayTmdb titles;
    for (const QString& spec : parser.values(movie)) {
        if (addMovie(titles, spec)) continue;
        std::fprintf(stderr, "fake-backup-relay: --movie wants ID:YEAR:TITLE, not %s\n", qPrintable(spec));
        return 2;
    }
    relay.server().onRequest("GET", "/tmdb/*", [&titles](const tavro::test::RecordedRequest& request) {
        return titles.answer(request);
    });
    relay.server().onRequest("GET", "/slots", [&relay](const tavro::test::RecordedRequest&) {
        return tavro::test::FakeResponse::text(slotLines(relay));
    });
    if (!relay.server().start(QHostAddress::LocalHost, *portNumber)) {
        std::fprintf(stderr, "fake-backup-relay: cannot listen on 127.0.0.1:%d\n", int(*portNumber));
        return 1;
    }
    return tavro::test::serveWithCommands(app, relay.origin(), [&relay](const QByteArray& command) {
        return apply(relay, command);
    });
}
