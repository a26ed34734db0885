#include "tests/support/self_run.h"

#include "tests/support/test_selection.h"
#include "tests/support/test_time.h"

#include <QCoreApplication>
#include <QProcess>

namespace tavro::test {

int runSelf(const QString& suite, const QProcessEnvironment& env, const QStringList& wrapper,
            std::chrono::milliseconds timeout) {
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList args = wrapper;
    args << QCoreApplication::applicationFilePath() << QStringLiteral("--gtest_filter=%1.*").arg(suite);
    // A folder's program holds other files' tests too: the child runs the
    // same files as this run.
    if (const std::string selection = sourceSelectionOption(); !selection.empty())
        args << QString::fromStdString(selection);
    const QString program = args.takeFirst();
    child.start(program, args);
    if (!child.waitForStarted(10000) || !child.waitForFinished(static_cast<int>(scaledTimeout(timeout).count()))) {
        child.kill();
        child.waitForFinished(5000);
        return -1;
    }
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

}  // namespace tavro::test
