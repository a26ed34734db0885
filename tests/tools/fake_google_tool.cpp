// fake-google: the in-process Google of the tests on its own (OAuth with an
// account that consents at once, the Drive application-data folder), for
// devices run as separate programs.
//
//   fake-google
//
// Listens on 127.0.0.1, prints "listening on <origin>" and answers until it
// is killed. Lines on standard input, each answered "done <line>" (or
// "unknown <line>"):
//   files                  one "file <name> <slotId> <deviceName>" line per file
//   save <slotId> <path>   writes the content of that slot's newest file to <path>
//   quota                  the next upload is refused: storage quota exceeded
//   device-answers A...    what device-code polls answer, in turn ("approve",
//                          "authorization_pending", "expired_token", ...)
//   device-interval N      the polling interval device codes name, in seconds
//
// A device code is also signed in by entering it at its verification address
// (a form POST of "user_code" to <origin>/device), as a person does on their phone.
#include "tests/fakes/fake_google.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

bool apply(tavro::test::FakeGoogle& google, const QByteArray& command) {
    const QList<QByteArray> words = command.split(' ');
    if (command == "files") {
        for (const auto& file : google.files())
            std::printf("file %s %s %s\n", qPrintable(file.name),
                        qPrintable(file.appProperties.value(QStringLiteral("slotId"))),
                        qPrintable(file.appProperties.value(QStringLiteral("deviceName"))));
        return true;
    }
    if (words.size() == 3 && words[0] == "save") {
        const auto files = google.files();  // a copy: newest points into it
        const tavro::test::FakeGoogle::File* newest = nullptr;
        for (const auto& file : files)
            if (file.appProperties.value(QStringLiteral("slotId")) == QString::fromUtf8(words[1]) &&
                (!newest || file.modifiedMs > newest->modifiedMs))
                newest = &file;
        QFile out(QString::fromUtf8(words[2]));
        return newest && out.open(QIODevice::WriteOnly) && out.write(newest->bytes) == newest->bytes.size();
    }
    if (words.size() >= 2 && words[0] == "device-answers") {
        google.deviceAnswers.clear();
        for (qsizetype i = 1; i < words.size(); ++i) google.deviceAnswers << QString::fromUtf8(words[i]);
        return true;
    }
    if (words.size() == 2 && words[0] == "device-interval") {
        bool ok = false;
        const int seconds = words[1].toInt(&ok);
        if (ok) google.deviceIntervalSeconds = seconds;
        return ok;
    }
    if (command == "quota") {
        const auto refused = tavro::test::FakeResponse::json(
            {{"error", {{"code", 403}, {"errors", {{{"reason", "storageQuotaExceeded"}}}}}}}, 403);
        google.failNext("", "/upload/drive/v3/files", refused);
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    tavro::test::FakeGoogle google;
    google.deviceIntervalSeconds = 1;
    google.deviceAnswers = {QStringLiteral("approve")};
    if (!google.start()) {
        std::fputs("fake-google: cannot listen\n", stderr);
        return 1;
    }
    std::printf("listening on %s\n", qPrintable(google.origin()));
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (line.isEmpty()) continue;
            std::printf("%s %s\n", apply(google, line) ? "done" : "unknown", line.constData());
            std::fflush(stdout);
        }
    });
    return app.exec();
}
