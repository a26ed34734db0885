/*
 * Runs a helper program and talks to it in lines. A handler gathers its output in output_ while
 * spinUntil turns the event loop; start() waits there for the first line, command() for "done "
 * plus the line it sent.
 */
#include "tests/support/fake_server_program.h"

#include "tests/support/run_task.h"

#include <QCoreApplication>

namespace tavro::test {

namespace {
constexpr std::chrono::seconds kDeadline{60};
}

FakeServerProgram::~FakeServerProgram() {
    if (process_.state() == QProcess::NotRunning) return;
    // Waiting after the kill lets the process end before process_ is destroyed.
    process_.kill();
    process_.waitForFinished(5000);
}

std::optional<QString> FakeServerProgram::start(const QStringList& args) {
    QObject::connect(&process_, &QProcess::readyReadStandardOutput,
                     [this] { output_ += QString::fromUtf8(process_.readAllStandardOutput()); });
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.setReadChannel(QProcess::StandardOutput);
    process_.start(QCoreApplication::applicationDirPath() + u'/' + program_, args);
    if (!process_.waitForStarted(10000)) return program_ + QStringLiteral(" did not start");
    if (!spinUntil([&] { return output_.contains(u'\n'); }, kDeadline))
        return program_ + QStringLiteral(" did not say where it listens");
    const QString first = output_.section(u'\n', 0, 0);
    if (!first.startsWith(QStringLiteral("listening on "))) return program_ + QStringLiteral(" said: ") + output_;
    origin_ = first.mid(13).trimmed();
    return std::nullopt;
}

bool FakeServerProgram::command(const QString& line) {
    process_.write((line + u'\n').toUtf8());
    return spinUntil([&] { return output_.contains(QStringLiteral("done ") + line + u'\n'); }, kDeadline);
}

}  // namespace tavro::test
