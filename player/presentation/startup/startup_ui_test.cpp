// The real application's start: a fresh home ends on adding a source; a
// second instance on the same store says so instead of starting, and a data
// folder that cannot be written is named instead of taken for one.
#include "tests/support/media_fixtures.h"
#include "tests/support/missing_tool.h"
#include "tests/support/self_run.h"
#include "tests/support/ui_capture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro {
namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

#define REQUIRE_CAPTURE(shot)                                                  \
    if ((shot).skipped) TAVRO_SKIP_MISSING_TOOL() << (shot).skipReason.toStdString();       \
    ASSERT_TRUE((shot).ok()) << (shot).output.toStdString();                   \
    ASSERT_FALSE(test::isBlank((shot).image))

TEST(StartupUi, AFreshHomeEndsOnAddingASource) {
    QTemporaryDir home;
    test::CaptureOptions options;
    options.home = home.path();
    const auto shot = test::captureScreen(options);
    REQUIRE_CAPTURE(shot);
    // The add-source route, as its screen or (until that is bound) its
    // placeholder.
    const auto* title = shot.find(q("sources-title"));
    if (!title) title = shot.find(q("placeholder-route"));
    ASSERT_NE(title, nullptr) << shot.output.toStdString();
    EXPECT_TRUE(title->text == q("Add a server") || title->text == q("add_source")) << title->text.toStdString();
    EXPECT_FALSE(test::regionIsUniform(shot.image, title->rect));
    // The boxes were opened where the store lives.
    EXPECT_TRUE(QFile::exists(test::storeRootIn(home.path()) + q("/source_cache.box")));
}

TEST(StartupUi, AFolderSourceIsScannedOnTheFirstStart) {
    if (auto missing = test::MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    QTemporaryDir home, media;
    ASSERT_TRUE(home.isValid() && media.isValid());
    const QStringList clip{q("-f"), q("lavfi"), q("-i"), q("testsrc2=size=320x180:rate=25"), q("-t"), q("1"),
                           q("-c:v"), q("libx264"), q("-pix_fmt"), q("yuv420p")};
    for (const char* name : {"Heat (1995).mkv", "Ronin (1998).mkv"}) {
        const QString made = test::MediaFixtures::make(q(name), clip);
        ASSERT_TRUE(QFile::copy(made, media.filePath(q(name)))) << name;
    }
    const QString root = test::storeRootIn(home.path());
    const auto sourceId = test::runDevtool({q("put-folder"), root, media.path()});
    ASSERT_TRUE(sourceId.has_value());

    test::CaptureOptions options;
    options.home = home.path();
    options.location = q("/s/") + sourceId->trimmed();
    const auto shot = test::captureScreen(options);
    REQUIRE_CAPTURE(shot);
    // The source opens on its library, which lists both films.
    for (const char* title : {"Heat", "Ronin"}) {
        const auto* text = shot.withText(q(title));
        ASSERT_NE(text, nullptr) << title << shot.output.toStdString();
        EXPECT_FALSE(test::regionIsUniform(shot.image, text->rect)) << title;
    }
    // The folder was walked into the index.
    const auto index = test::runDevtool({q("dump-box"), root, q("files_index")});
    ASSERT_TRUE(index.has_value());
    EXPECT_TRUE(index->contains(q("Heat (1995).mkv"))) << index->toStdString() << shot.output.toStdString();
    EXPECT_TRUE(index->contains(q("Ronin (1998).mkv"))) << index->toStdString();
}

TEST(StartupUi, ASecondInstanceOnTheSameStoreSaysSo) {
    QTemporaryDir home;
    const QString root = test::storeRootIn(home.path());

    // The first instance, without a screen of its own.
    QProcess first;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(q("QT_QPA_PLATFORM"), q("offscreen"));
    env.insert(q("HOME"), home.path());
    env.insert(q("XDG_RUNTIME_DIR"), home.path());
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR"})
        env.remove(QString::fromLatin1(name));
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(QCoreApplication::applicationDirPath() + q("/Tavro_Player"), {});
    ASSERT_TRUE(first.waitForStarted());
    // It holds the store once its source cache is open.
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(root + q("/source_cache.lock")) && waited.elapsed() < 60000) {
        first.waitForFinished(100);
        ASSERT_EQ(first.state(), QProcess::Running) << first.readAll().toStdString();
    }
    ASSERT_TRUE(QFile::exists(root + q("/source_cache.lock"))) << first.readAll().toStdString();

    test::CaptureOptions options;
    options.home = home.path();
    const auto shot = test::captureScreen(options);
    first.kill();
    first.waitForFinished();
    REQUIRE_CAPTURE(shot);
    const auto* title = shot.find(q("startup-error-title"));
    ASSERT_NE(title, nullptr) << shot.output.toStdString();
    EXPECT_EQ(title->text, q("Tavro Player is already running"));
    EXPECT_FALSE(test::regionIsUniform(shot.image, title->rect));
    EXPECT_FALSE(shot.shows(q("Send report")));
}

// Runs inside a mount namespace of its own, where the store's folder is a
// read-only bind of itself (root ignores file modes, a mount does not).
TEST(StartupUiReadOnly, TheFolderThatCannotBeWrittenIsNamed) {
    const QString home = qEnvironmentVariable("TAVRO_READ_ONLY_HOME");
    if (home.isEmpty()) GTEST_SKIP() << "runs only inside the read-only mount";
    test::CaptureOptions options;
    options.home = home;
    const QString folder = qEnvironmentVariable("TAVRO_BINARY_DIR") + q("/startup-captures");
    QDir().mkpath(folder);
    options.keepAs = folder + q("/data-folder-read-only.png");
    const auto shot = test::captureScreen(options);
    REQUIRE_CAPTURE(shot);
    const auto* title = shot.find(q("startup-error-title"));
    ASSERT_NE(title, nullptr) << shot.output.toStdString();
    EXPECT_EQ(title->text, q("Tavro Player can't save its data"));
    EXPECT_FALSE(test::regionIsUniform(shot.image, title->rect));
    const auto* message = shot.find(q("startup-error-message"));
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->text.contains(test::storeRootIn(home) + q(", and it is not allowed to write there")))
        << message->text.toStdString();
    EXPECT_FALSE(shot.shows(q("Tavro Player is already running")));
    EXPECT_FALSE(shot.shows(q("Send report")));
}

// The data folder and its files read-only, as a disk mounted read-only
// leaves them: the window says the folder cannot be written, and names it.
TEST(StartupUi, AReadOnlyDataFolderIsNotAnotherInstance) {
    const QString unshare = QStandardPaths::findExecutable(q("unshare"));
    if (unshare.isEmpty()) TAVRO_SKIP_MISSING_TOOL() << "needs unshare(1) for a private mount namespace";
    if (QProcess::execute(unshare, {q("-m"), q("true")}) != 0)
        TAVRO_SKIP_MISSING_TOOL() << "this machine allows no private mount namespace (unshare -m refused)";
    QTemporaryDir home, media;
    ASSERT_TRUE(home.isValid() && media.isValid());
    const QString root = test::storeRootIn(home.path());
    // What an earlier start left: a folder source in the accounts box.
    ASSERT_TRUE(test::runDevtool({q("put-folder"), root, media.path()}));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(q("TAVRO_READ_ONLY_HOME"), home.path());
    env.insert(q("TAVRO_READ_ONLY_DIR"), root);
    const QString script = q("mount --bind \"$TAVRO_READ_ONLY_DIR\" \"$TAVRO_READ_ONLY_DIR\" && "
                             "mount -o remount,bind,ro \"$TAVRO_READ_ONLY_DIR\" && exec \"$@\"");
    EXPECT_EQ(test::runSelf(q("StartupUiReadOnly"), env, {unshare, q("-m"), q("sh"), q("-c"), script, q("sh")},
                            std::chrono::seconds(150)),
              0);
    // Nothing was written meanwhile.
    EXPECT_TRUE(QFile::exists(root + q("/source_accounts.box")));
}

}  // namespace
}  // namespace tavro
