#include "tests/support/fake_server_program.h"

#include "tests/support/run_task.h"

#include <QCoreApplication>

namespace tavro::test {

namespace {
constexpr std::chrono::seconds kDeadline{60};
}

FakeServerProgram::~FakeServerProgram() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(5000);
}

std::optional<QString> FakeServerProgram::start(const QStringList& args) {
    QObject::connect(&process_, &QProcess::readyReadStandardOutput,
                     [this] { output_ += QString::fromUtf8(process_.readAllStandardOutput()); });
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.setReadChannel(QProcess::StandardOutput);
    process_.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tavro-fake-server"), args);
    if (!process_.waitForStarted(10000)) return QStringLiteral("tavro-fake-server did not start");
    if (!spinUntil([&] { return output_.contains(u'\n'); }, kDeadline))
        return QStringLiteral("tavro-fake-server did not say where it listens");
    const QString first = output_.section(u'\n', 0, 0);
    if (!first.startsWith(QStringLiteral("listening on "))) return QStringLiteral("tavro-fake-server said: ") + output_;
    origin_ = first.mid(13).trimmed();
    return std::nullopt;
}

bool FakeServerProgram::command(const QString& line) {
    process_.write((line + u'\n').toUtf8());
    return spinUntil([&] { return output_.contains(QStringLiteral("done ") + line + u'\n'); }, kDeadline);
}

}  // namespace tavro::test
