// How the installation is classified, and the writability probe on a real
// read-only mount (a bind mount in a mount namespace of the test's own).
#include "player/core/update/install_environment.h"

#include "tests/support/missing_tool.h"
#include "tests/support/self_run.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace tavro {
namespace {

TEST(InstallEnvironmentTest, FlatpakThenAppImageThenTheFolderDecide) {
    const std::optional<QString> appImage = QStringLiteral("/home/u/Apps/Tavro.AppImage");
    struct Case {
        QString flatpakId;
        std::optional<QString> appImage;
        bool writable;
        InstallEnvironment environment;
    };
    // The third case has all three signs at once and must be flatpak. The last two differ only in
    // writability and must agree, since a running AppImage settles the matter before the folder is
    // considered.
    const Case cases[] = {
        {QString(), std::nullopt, true, InstallEnvironment::inPlace},
        {QString(), std::nullopt, false, InstallEnvironment::packaged},
        {QStringLiteral("app.tavro.Player"), appImage, true, InstallEnvironment::flatpak},
        {QString(), appImage, true, InstallEnvironment::appImage},
        {QString(), appImage, false, InstallEnvironment::appImage},
    };
    for (const Case& c : cases)
        EXPECT_EQ(install_environment::classify(c.flatpakId, c.appImage, c.writable), c.environment)
            << c.flatpakId.toStdString() << " " << c.appImage.value_or("-").toStdString() << " " << c.writable;

    // The AppImage path wins over the executable's, and only its folder is returned, without the
    // file name.
    EXPECT_EQ(install_environment::probeDirectory(appImage, QStringLiteral("/opt/tavro/bin/Tavro_Player")),
              QStringLiteral("/home/u/Apps"));
    EXPECT_EQ(install_environment::probeDirectory(std::nullopt, QStringLiteral("/opt/tavro/bin/Tavro_Player")),
              QStringLiteral("/opt/tavro/bin"));
}

// Covers the variable being absent, then present but empty, then set; only the last gives a path.
TEST(InstallEnvironmentTest, AnEmptyAppImageVariableIsNoAppImage) {
    QProcessEnvironment env;
    EXPECT_EQ(AppImageUpdater::resolveAppImagePath(env), std::nullopt);
    env.insert(QStringLiteral("APPIMAGE"), QString());
    EXPECT_EQ(AppImageUpdater::resolveAppImagePath(env), std::nullopt);
    env.insert(QStringLiteral("APPIMAGE"), QStringLiteral("/tmp/T.AppImage"));
    EXPECT_EQ(AppImageUpdater::resolveAppImagePath(env), QStringLiteral("/tmp/T.AppImage"));
}

TEST(InstallEnvironmentTest, AWritableFolderKeepsNoProbe) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_TRUE(LinuxUpdater::installDirWritable(dir.path()));
    // The probe's name starts with a dot, so without the Hidden filter a leftover file would go
    // unnoticed.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    // A folder that does not exist cannot take the probe file, so it counts as not writable and is
    // not created.
    EXPECT_FALSE(LinuxUpdater::installDirWritable(dir.path() + QStringLiteral("/missing")));
}

// Runs inside the mount namespace: the folder named by TAVRO_READ_ONLY_DIR is
// a read-only bind of itself there (root ignores file modes, a mount does not).
TEST(InstallEnvironmentReadOnly, ReadOnlyFolderRefusesTheProbe) {
    // An ordinary run of the suite leaves the variable unset and skips this test; the test below
    // sets it for the child process.
    const QString dir = qEnvironmentVariable("TAVRO_READ_ONLY_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "runs only inside the read-only mount";
    EXPECT_FALSE(LinuxUpdater::installDirWritable(dir));
}

// Reruns this test program inside a private mount namespace, where the temporary folder can be
// made read-only without changing the mounts of the machine.
TEST(InstallEnvironmentTest, ReadOnlyMountIsNotWritableAndKeepsNoProbe) {
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty()) TAVRO_SKIP_MISSING_TOOL() << "needs unshare(1) for a private mount namespace";
    // Tries a plain mount namespace first, then one with a user namespace that maps the caller to
    // root. Only when both are refused is the test skipped.
    if (QProcess::execute(unshare, {QStringLiteral("-m"), QStringLiteral("true")}) != 0 &&
        QProcess::execute(unshare, {QStringLiteral("-rm"), QStringLiteral("true")}) != 0)
        TAVRO_SKIP_MISSING_TOOL() << "this machine allows no private mount namespace (unshare -m / -rm refused)";
    // Plain -m suffices when the process may already mount; otherwise -rm supplies the root
    // mapping the mount commands need.
    const bool asRoot = QProcess::execute(unshare, {QStringLiteral("-m"), QStringLiteral("true")}) == 0;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAVRO_READ_ONLY_DIR"), dir.path());
    // Bind the folder onto itself, make that bind read-only, then run the
    // suite above in the namespace.
    const QString script = QStringLiteral(
        "mount --bind \"$TAVRO_READ_ONLY_DIR\" \"$TAVRO_READ_ONLY_DIR\" && "
        "mount -o remount,bind,ro \"$TAVRO_READ_ONLY_DIR\" && exec \"$@\"");
    // The final "sh" fills $0 of the script, so the command placed after the wrapper arrives whole
    // as "$@" and exec runs it.
    const QStringList wrapper{unshare, asRoot ? QStringLiteral("-m") : QStringLiteral("-rm"), QStringLiteral("sh"),
                              QStringLiteral("-c"), script, QStringLiteral("sh")};
    // A skipped test also exits with 0, so the child must receive the folder variable for this
    // result to say anything about the probe.
    EXPECT_EQ(test::runSelf(QStringLiteral("InstallEnvironmentReadOnly"), env, wrapper), 0);
    // The namespace is gone; the folder itself holds no probe either.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

}  // namespace
}  // namespace tavro
