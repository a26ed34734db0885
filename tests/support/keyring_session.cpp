/*
 * Gives tests a Secret Service apart from the user's own. A test program runs itself again, under
 * dbus-run-session or with a bus address nobody serves, and an environment variable tells the
 * inner run which case it is in. Inside such a run PrivateKeyring changes this process's own
 * environment and starts the daemon on the session bus. SeparateKeyringSession instead starts a
 * second bus and hands the changed environment only to its child processes. Both start() methods
 * poll with a search until the service answers, then store a probe secret.
 */
#include "tests/support/keyring_session.h"

#include "tests/support/run_task.h"
#include "tests/support/self_run.h"
#include "tests/support/xvfb_session.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QDirIterator>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <sys/types.h>

#include <csignal>
#include <memory>
#include <utility>
#include <vector>

namespace tavro::test {

namespace {

// Set for the inner run and read back by keyringRole(). Unset or holding any other value, it means
// the outer run, which has yet to start the inner one.
const char* kRole = "TAVRO_SECURE_STORAGE_TEST_ROLE";

// The HOME and XDG folders below `root`, made, as environment entries.
std::vector<std::pair<QString, QString>> homeVariables(const QString& root) {
    const QDir home(root);
    for (const char* sub : {"data", "config", "cache", "run"}) home.mkpath(QLatin1String(sub));
    // XDG_RUNTIME_DIR is meant to be open to its owner alone, hence mode 0700 whatever the umask
    // gave.
    QFile::setPermissions(home.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return {{QStringLiteral("HOME"), root},
            {QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data"))},
            {QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config"))},
            {QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache"))},
            {QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run"))}};
}

// Starts gnome-keyring's Secret Service in `daemon` (its environment set),
// unlocked; the failure, or none.
std::optional<QString> startKeyringDaemon(QProcess& daemon) {
    daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon.start(QStringLiteral("gnome-keyring-daemon"),
                 {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!daemon.waitForStarted(10000)) return QStringLiteral("gnome-keyring-daemon did not start");
    // With --unlock the daemon reads the password from its input up to the end, so the channel
    // must be closed or it would keep waiting. Success here means only that the process started;
    // the callers still poll the bus for the service.
    daemon.write("test-keyring-password");
    daemon.closeWriteChannel();
    return std::nullopt;
}

}  // namespace

KeyringRole keyringRole() {
    const QString role = qEnvironmentVariable(kRole);
    if (role == QLatin1String("keyring")) return KeyringRole::keyring;
    if (role == QLatin1String("none")) return KeyringRole::none;
    return KeyringRole::outer;
}

std::optional<QString> missingKeyringTools() {
    for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QString::fromLatin1(tool) + QStringLiteral(" is not installed, so no Secret Service can run here");
    }
    return std::nullopt;
}

QProcessEnvironment keyringSessionEnvironment() {
    // The session's bus daemon, and whatever it starts on demand (a
    // gnome-keyring for the first Secret Service call of a run that started
    // none), get a home of their own: never the user's. One per session, kept
    // until this program ends.
    static std::vector<std::unique_ptr<QTemporaryDir>> homes;
    // Held by pointer, the folders stay put while the vector grows with further sessions. Their
    // destructors remove them when the program exits.
    auto& home = homes.emplace_back(std::make_unique<QTemporaryDir>());
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kRole), QStringLiteral("keyring"));
    if (home->isValid()) {
        for (const auto& [name, value] : homeVariables(home->path())) env.insert(name, value);
    }
    return env;
}

QProcessEnvironment noSecretServiceEnvironment() {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kRole), QStringLiteral("none"));
    // A path with no socket makes a connection fail instead of reaching the user's bus. Without
    // DISPLAY, D-Bus autolaunch has no X display through which to find or start another one.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/tavro-bus"));
    env.remove(QStringLiteral("DISPLAY"));
    return env;
}

int runInKeyringSession(const QString& suite) {
    return runSelf(suite, keyringSessionEnvironment(), {QStringLiteral("dbus-run-session"), QStringLiteral("--")});
}

int runWithoutSecretService(const QString& suite) { return runSelf(suite, noSecretServiceEnvironment()); }

std::optional<QString> missingKeyringWindowTools() {
    if (auto missing = missingXvfb()) return missing;
    return missingKeyringTools();
}

int runWindowTestInKeyring(const QString& suite, const QSize& screen, std::chrono::milliseconds timeout) {
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so both
    // are static.
    static int argc = 1;
    static char name[] = "tavro_window_test";
    static char* argv[] = {name, nullptr};
    std::optional<QCoreApplication> outer;
    if (!QCoreApplication::instance()) outer.emplace(argc, argv);
    QProcessEnvironment env = keyringSessionEnvironment();
    useXvfbEnvironment(env);
    QStringList wrapper{QStringLiteral("dbus-run-session"), QStringLiteral("--")};
    // The bus session encloses the Xvfb wrapper, so the inner test has the bus and the display at
    // once.
    wrapper << xvfbRunWrapper(screen);
    return runSelf(suite, env, wrapper, timeout);
}

bool insideKeyringWindowRun() { return insideXvfb() && keyringRole() == KeyringRole::keyring; }

// Changes this process for good: nothing puts the old values back. Children started afterwards
// inherit the folders, so it must run before the daemon starts.
void useHome(const QString& root) {
    for (const auto& [name, value] : homeVariables(root)) qputenv(name.toLatin1().constData(), value.toUtf8());
}

PrivateKeyring::~PrivateKeyring() {
    if (daemon_.state() != QProcess::NotRunning) {
        // A stopped process does not act on SIGTERM until it is continued; without this a paused
        // daemon would use up the five seconds and have to be killed.
        resume();
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) daemon_.kill();
    }
}

void PrivateKeyring::pause() {
    // SIGSTOP leaves the daemon's bus name registered while calls to it go unanswered, like a
    // service that hangs. The state check matters: processId() is 0 when nothing runs, and kill(0,
    // ...) would signal the test's whole process group.
    if (daemon_.state() == QProcess::Running) ::kill(static_cast<pid_t>(daemon_.processId()), SIGSTOP);
}

void PrivateKeyring::resume() {
    if (daemon_.state() == QProcess::Running) ::kill(static_cast<pid_t>(daemon_.processId()), SIGCONT);
}

std::optional<QString> PrivateKeyring::start() {
    // The temporary home has to be valid only when no fixed home was given.
    if (fixedHome_.isEmpty() && !home_.isValid()) return QStringLiteral("no temporary home");
    useHome(home());
    if (auto failure = startKeyringDaemon(daemon_)) return failure;
    auto* bus = QDBusConnection::sessionBus().interface();
    if (!bus) return QStringLiteral("no session bus inside dbus-run-session");
    const bool up = spinUntil(
        [&] {
            // The name is checked first, so secret-tool does not run before the daemon owns it; an
            // earlier call could make the bus start a service on demand. The search prints nothing
            // because the probe stored below has the value 1, not "none".
            return bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value() &&
                   secretTool({QStringLiteral("search"), QStringLiteral("probe"), QStringLiteral("none")}).isEmpty();
        },
        std::chrono::seconds(20));
    if (!up) return QStringLiteral("gnome-keyring did not come up on the session bus");
    // The login collection is created on the first store; prime it.
    QProcess store;
    store.start(QStringLiteral("secret-tool"),
                {QStringLiteral("store"), QStringLiteral("--label=probe"), QStringLiteral("probe"), QStringLiteral("1")});
    // secret-tool takes the secret from its input, and closing the channel marks its end.
    store.write("x");
    store.closeWriteChannel();
    store.waitForFinished(10000);
    return std::nullopt;
}

SeparateKeyringSession::~SeparateKeyringSession() {
    // The connection goes first, while its bus still runs. An empty name means start() never came
    // as far as connecting.
    if (!connection_.isEmpty()) QDBusConnection::disconnectFromBus(connection_);
    // The keyring daemon is a client of the bus, so it ends before the bus does.
    for (QProcess* process : {&daemon_, &bus_}) {
        if (process->state() == QProcess::NotRunning) continue;
        process->terminate();
        if (!process->waitForFinished(5000)) process->kill();
    }
}

// Usable for clients only after start() has filled address_.
QProcessEnvironment SeparateKeyringSession::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : homeVariables(home_)) env.insert(name, value);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
    return env;
}

std::optional<QString> SeparateKeyringSession::start() {
    bus_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // --print-address=1 writes the address to standard output, where it is read below. --nofork
    // keeps the daemon as this very child, so the destructor can end it.
    bus_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                               QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!bus_.waitForStarted(10000)) return QStringLiteral("dbus-daemon did not start");
    QByteArray printed;
    const bool addressed = spinUntil(
        [&] {
            // The address may arrive in pieces, so they are gathered until a newline. A daemon
            // that has exited ends the wait at once instead of after ten seconds.
            printed += bus_.readAllStandardOutput();
            return printed.contains('\n') || bus_.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(10));
    address_ = QString::fromUtf8(printed.left(printed.indexOf('\n'))).trimmed();
    if (!addressed || address_.isEmpty()) return QStringLiteral("dbus-daemon printed no address");

    const QProcessEnvironment env = environment();
    daemon_.setProcessEnvironment(env);
    if (auto failure = startKeyringDaemon(daemon_)) return failure;

    static int sessions = 0;
    // Connection names are shared across the process, and connecting under a known name returns
    // the existing connection. The counter gives "separate-keyring-1", then "separate-keyring-2".
    connection_ = QStringLiteral("separate-keyring-%1").arg(++sessions);
    QDBusConnection bus = QDBusConnection::connectToBus(address_, connection_);
    if (!bus.isConnected() || !bus.interface()) return QStringLiteral("the separate bus does not answer");
    // The exit code of secret-tool with `args`, -1 when it did not end.
    auto secretTool = [&env](const QStringList& args, const QByteArray& input = {}) {
        // This local secretTool hides the free function of that name, which would run in the
        // process's own environment and so reach its bus, not this one.
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral("secret-tool"), args);
        if (!input.isEmpty()) tool.write(input);
        tool.closeWriteChannel();
        if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit) return -1;
        return tool.exitCode();
    };
    // A search answers (finding nothing) once the service takes calls.
    const bool up = spinUntil(
        [&] {
            // Any exit code counts as an answer, since finding nothing is expected; only -1, for a
            // crash or a timeout, keeps the poll going.
            return bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value() &&
                   secretTool({QStringLiteral("search"), QStringLiteral("probe"), QStringLiteral("none")}) >= 0;
        },
        std::chrono::seconds(20));
    if (!up) return QStringLiteral("gnome-keyring did not come up on the separate bus");
    // The login collection is made by the first store.
    if (secretTool({QStringLiteral("store"), QStringLiteral("--label=probe"), QStringLiteral("probe"), QStringLiteral("1")},
                   "x") != 0)
        return QStringLiteral("the separate keyring refused its first secret");
    return std::nullopt;
}

// Returns standard output alone, so an empty result can mean nothing found as well as a tool that
// failed.
QString secretTool(const QStringList& args) {
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), args);
    tool.waitForFinished(10000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// Shows whether a secret lies in plain bytes on disk. Hidden files and subfolders are included,
// files that cannot be opened are passed over, and the search stops at the first match.
bool anyFileUnderContains(const QString& root, const QByteArray& needle) {
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle)) return true;
    }
    return false;
}

}  // namespace tavro::test
