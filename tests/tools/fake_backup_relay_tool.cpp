// fake-backup-relay: the fake relay backup vault API on its own, for trying
// devices by hand and for tests that run devices as separate programs.
//
//   fake-backup-relay [--port N]
//
// Listens on 127.0.0.1 (a free port unless --port), prints "listening on
// <origin>" and answers until it is killed. Lines on standard input change it
// while it runs; each is answered with "done <line>" (or "unknown <line>"):
//   tamper <slot id>   flips a byte of that slot's sealed bytes in every vault
//   slots              prints one "slot <vault> <slot> <seq> <epoch>" line each
#include "tests/fakes/fake_backup_relay.h"
#include "tests/support/served_program.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>

#include <cstdio>

namespace {

bool apply(tavro::test::FakeBackupRelay& relay, const QByteArray& command) {
    const QList<QByteArray> words = command.split(' ');
    if (words.size() == 2 && words[0] == "tamper") {
        bool any = false;
        for (const QString& vault : relay.vaults().keys()) any = relay.tamper(vault, QString::fromLatin1(words[1])) || any;
        return any;
    }
    if (command == "slots") {
        for (auto vault = relay.vaults().cbegin(); vault != relay.vaults().cend(); ++vault)
            for (auto slot = vault->slots.cbegin(); slot != vault->slots.cend(); ++slot)
                std::printf("slot %s %s %lld %lld\n", qPrintable(vault.key()), qPrintable(slot.key()),
                            static_cast<long long>(slot->seq), static_cast<long long>(slot->epoch));
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The fake relay backup vault API on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption port = tavro::test::portOption();
    parser.addOption(port);
    parser.process(app);
    const std::optional<quint16> portNumber = tavro::test::portValue(parser, port, "fake-backup-relay");
    if (!portNumber) return 2;
    tavro::test::FakeBackupRelay relay;
    if (!relay.server().start(QHostAddress::LocalHost, *portNumber)) {
        std::fprintf(stderr, "fake-backup-relay: cannot listen on 127.0.0.1:%d\n", int(*portNumber));
        return 1;
    }
    return tavro::test::serveWithCommands(app, relay.origin(), [&relay](const QByteArray& command) {
        return apply(relay, command);
    });
}
