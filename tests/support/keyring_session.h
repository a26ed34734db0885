#pragma once

// Tests against a real Secret Service. A test program runs itself again:
// once inside `dbus-run-session`, where it starts a gnome-keyring of its own
// (unlocked, with a temporary home, never the user's), and once with a
// session bus address that leads nowhere, to see what happens without a
// Secret Service. The outer run only starts the inner ones and checks their
// exit codes; the tests of the inner runs skip themselves elsewhere. The
// outer run has checked that the tools are installed, so a daemon that does
// not come up inside the session fails the run instead of skipping it (a skip
// there would let the outer test pass without having tested anything).
//
//   TEST(Secrets, InAKeyring) {
//       if (auto missing = test::missingKeyringTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
//       EXPECT_EQ(test::runInKeyringSession("InsideKeyring"), 0);
//   }
//   TEST(InsideKeyring, Writes) {
//       if (test::keyringRole() != test::KeyringRole::keyring) GTEST_SKIP();
//       test::PrivateKeyring keyring;
//       if (auto failure = keyring.start()) FAIL() << failure->toStdString();
//       ...
//   }
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <optional>

namespace tavro::test {

enum class KeyringRole { outer, keyring, none };
KeyringRole keyringRole();

// The first of dbus-run-session, gnome-keyring-daemon and secret-tool that is
// not installed.
std::optional<QString> missingKeyringTools();

// Run this program again with only the tests of `suite`; answer its exit code
// (-1 when it did not run to its end). The child's output is passed through.
int runInKeyringSession(const QString& suite);
int runWithoutSecretService(const QString& suite);
// The environments of those two runs, for runs that add a wrapper of their
// own (an X server) and call runSelf themselves; a keyring run goes under
// `dbus-run-session --`. A keyring run has a temporary HOME and XDG folders
// of its own, so nothing the session starts touches the user's.
QProcessEnvironment keyringSessionEnvironment();
QProcessEnvironment noSecretServiceEnvironment();

// Window tests against a real Secret Service: the program runs the tests of
// `suite` again inside dbus-run-session (where they start a PrivateKeyring)
// under an X server of `screen` size, and answers their exit code. It makes
// the application object the run needs when there is none.
//
//   TEST(Screen, InAKeyring) {
//       if (auto missing = test::missingKeyringWindowTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
//       EXPECT_EQ(test::runWindowTestInKeyring("InsideScreen", QSize(1280, 900), 280s), 0);
//   }
//   void InsideScreen::SetUp() { if (!test::insideKeyringWindowRun()) GTEST_SKIP(); ... }
std::optional<QString> missingKeyringWindowTools();
int runWindowTestInKeyring(const QString& suite, const QSize& screen, std::chrono::milliseconds timeout);
bool insideKeyringWindowRun();

// Points HOME and the XDG data, config, cache and runtime folders into `root`.
void useHome(const QString& root);

// A gnome-keyring daemon of this process, on the session bus of the
// surrounding dbus-run-session, with its home in a temporary folder, or in
// `home` (the keyring file stays there for the next run).
class PrivateKeyring {
public:
    PrivateKeyring() = default;
    explicit PrivateKeyring(QString home) : fixedHome_(std::move(home)) {}
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // Starts the daemon and waits until it serves the Secret Service; the
    // reason when it did not come up.
    std::optional<QString> start();
    // Stops the daemon where it is (SIGSTOP) and lets it go on (SIGCONT): a
    // service whose answers wait, as they do behind an open unlock prompt.
    void pause();
    void resume();
    QString home() const { return fixedHome_.isEmpty() ? home_.path() : fixedHome_; }

private:
    QString fixedHome_;
    QTemporaryDir home_;
    QProcess daemon_;
};

// A D-Bus session of its own beside the one the test runs in, with a
// gnome-keyring of its own on it (its files under `home`): the bus and
// keyring of a second device whose process is started with
// DBUS_SESSION_BUS_ADDRESS = `address()`. Nothing of the test's own session
// (nor its HOME) changes.
class SeparateKeyringSession {
public:
    explicit SeparateKeyringSession(QString home) : home_(std::move(home)) {}
    ~SeparateKeyringSession();
    SeparateKeyringSession(const SeparateKeyringSession&) = delete;
    SeparateKeyringSession& operator=(const SeparateKeyringSession&) = delete;

    // Starts the bus and the keyring and waits until the keyring serves the
    // Secret Service there; the reason when it did not come up.
    std::optional<QString> start();
    QString address() const { return address_; }

private:
    QProcessEnvironment environment() const;

    QString home_;
    QString address_;
    QString connection_;
    QProcess bus_;
    QProcess daemon_;
};

// Runs secret-tool with `args` and answers what it printed.
QString secretTool(const QStringList& args);

// Whether any file below `root` holds `needle` (a secret kept in clear).
bool anyFileUnderContains(const QString& root, const QByteArray& needle);

}  // namespace tavro::test
