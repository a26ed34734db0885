// A process that quits moments after it started a peer host: the host's
// threads are still loading the trust store for their relay link while the
// process ends. Each run is a child of this program that quits after a delay
// of its own (the delays sweep the start-up), either the way the application
// does (its application object goes, then the process exits) or by exit()
// alone. A trust store many times the system's keeps the load going long
// enough for the quit to land inside it, and a last exit-time pause gives a
// thread left running the time to reach what the exit has torn down.
#include "player/native_client/native_core.h"
#include "tests/support/run_task.h"
#include "tests/support/missing_tool.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace tavro {
namespace {

constexpr char kModeVariable[] = "TAVRO_QUIT_TEST_MODE";
constexpr char kDelayVariable[] = "TAVRO_QUIT_TEST_DELAY_MS";

// The system's trust store written `copies` times into `path`.
bool writeLargeTrustStore(const QString& path, int copies) {
    QFile system(QStringLiteral("/etc/ssl/certs/ca-certificates.crt"));
    if (!system.open(QIODevice::ReadOnly)) return false;
    const QByteArray bundle = system.readAll();
    QFile out(path);
    if (bundle.isEmpty() || !out.open(QIODevice::WriteOnly)) return false;
    for (int i = 0; i < copies; ++i) out.write(bundle);
    return true;
}

TEST(NativeLibraryQuit, QuittingWhileAHostStartsEndsCleanly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString store = dir.filePath(QStringLiteral("trust.pem"));
    if (!writeLargeTrustStore(store, 12)) TAVRO_SKIP_MISSING_TOOL() << "no system trust store to enlarge";

    struct Case {
        const char* mode;
        int delayMs;
    };
    std::vector<Case> cases;
    for (const char* mode : {"return", "exit"})
        for (int delay = 0; delay <= 220; delay += 20) cases.push_back({mode, delay});

    for (const Case& c : cases) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kModeVariable), QString::fromLatin1(c.mode));
        env.insert(QString::fromLatin1(kDelayVariable), QString::number(c.delayMs));
        env.insert(QStringLiteral("SSL_CERT_FILE"), store);
        env.insert(QStringLiteral("SPDLOG_LEVEL"), QStringLiteral("warn"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=QuittingChild.*")});
        ASSERT_TRUE(child.waitForStarted(10000));
        const bool ended = child.waitForFinished(60000);
        if (!ended) {
            child.kill();
            child.waitForFinished(5000);
        }
        const QByteArray output = child.readAll();
        EXPECT_TRUE(ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
            << "quitting by " << c.mode << " after " << c.delayMs << " ms: "
            << (ended ? (child.exitStatus() == QProcess::NormalExit ? "exit code " + std::to_string(child.exitCode())
                                                                   : std::string("killed by a signal"))
                      : std::string("still running after 60 s"))
            << "\n"
            << output.right(4000).toStdString();
    }
}

// The child: starts the library and a host with a relay to link to, holds
// the host (as a running application does), waits, then quits.
TEST(QuittingChild, StartsAHostAndQuits) {
    const QByteArray mode = qgetenv(kModeVariable);
    if (mode.isEmpty()) GTEST_SKIP() << "run by NativeLibraryQuit";
    // Exit-time work of the rest of the process (other libraries' clean-up),
    // run after everything the library registers: the library's threads must
    // not be found running through it.
    std::atexit([] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
    test::runTask(NativeCore::instance().init());
    static auto* host = new std::shared_ptr<P2pHost>(
        P2pHost::init({QStringLiteral("https://127.0.0.1:9/")}, std::nullopt).first);
    ASSERT_TRUE(*host);
    QThread::msleep(static_cast<unsigned long>(qEnvironmentVariableIntValue(kDelayVariable)));
    if (mode == "exit") std::exit(0);
}

}  // namespace
}  // namespace tavro
