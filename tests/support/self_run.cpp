/*
 * Starts the running test binary again for a single suite, and prepares what a child needs to run
 * as an unprivileged user. asUnprivilegedUser() gives a wrapper for runSelf(), and
 * unprivilegedScratch() gives a folder owned by the same uid and gid, 65534.
 */
#include "tests/support/self_run.h"

#include "tests/support/test_selection.h"
#include "tests/support/test_time.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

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
    // The first element is the program: the wrapper's when there is one, else this test binary.
    // Under a wrapper the binary's path stays in the list as an argument.
    const QString program = args.takeFirst();
    child.start(program, args);
    // Starting has a fixed limit of 10 s; only the run itself uses the scaled timeout.
    if (!child.waitForStarted(10000) || !child.waitForFinished(static_cast<int>(scaledTimeout(timeout).count()))) {
        child.kill();
        child.waitForFinished(5000);
        return -1;
    }
    // A crashed child has no meaningful exit code, so it counts as -1 too.
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

namespace {

// Whether every folder from the root down to `path` lets other users pass.
bool othersCanReach(const QString& path) {
    // Symbolic links are resolved first, so the parents walked below are the real ones. A missing
    // path gives an empty string.
    QString at = QDir(path).canonicalPath();
    if (at.isEmpty()) return false;
    for (;;) {
        struct stat st {};
        if (::stat(QFile::encodeName(at).constData(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
        if (at == u'/') return true;
        at = QFileInfo(at).path();
    }
}

}  // namespace

std::unique_ptr<QTemporaryDir> unprivilegedScratch() {
    for (const QString& base : {QDir::tempPath(), QStringLiteral("/tmp"), QStringLiteral("/var/tmp")}) {
        if (!othersCanReach(base)) continue;
        auto scratch = std::make_unique<QTemporaryDir>(base + QStringLiteral("/tavro-unprivileged-XXXXXX"));
        if (!scratch->isValid()) continue;
        // QTemporaryDir makes its folder for the owner alone, so the change of owner is what lets
        // the other user in. Where it is refused, as for a run that is not root, the folder is
        // dropped and the next base is tried.
        if (::chown(QFile::encodeName(scratch->path()).constData(), 65534, 65534) != 0) continue;
        return scratch;
    }
    return nullptr;
}

QStringList asUnprivilegedUser() {
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty()) return {};
    return {setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
            QStringLiteral("--clear-groups")};
}

}  // namespace tavro::test
