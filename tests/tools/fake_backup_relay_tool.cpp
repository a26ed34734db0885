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

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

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
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free one)."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    parser.addOption(port);
    parser.process(app);
    bool ok = false;
    const int portNumber = parser.value(port).toInt(&ok);
    if (!ok || portNumber < 0 || portNumber > 65535) {
        std::fprintf(stderr, "fake-backup-relay: --port wants a number from 0 to 65535\n");
        return 2;
    }
    tavro::test::FakeBackupRelay relay;
    if (!relay.server().start(QHostAddress::LocalHost, quint16(portNumber))) {
        std::fprintf(stderr, "fake-backup-relay: cannot listen on 127.0.0.1:%d\n", portNumber);
        return 1;
    }
    std::printf("listening on %s\n", qPrintable(relay.origin()));
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);  // standard input closed: the relay keeps answering
            return;
        }
        pending.append(buffer, int(got));
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QByteArray command = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (command.isEmpty()) continue;
            std::printf("%s %s\n", apply(relay, command) ? "done" : "unknown", command.constData());
            std::fflush(stdout);
        }
    });
    return app.exec();
}
