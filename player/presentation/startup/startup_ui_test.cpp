// The real application's start: a fresh home ends on adding a source; a
// second instance on the same store says so instead of starting.
#include "tests/support/media_fixtures.h"
#include "tests/support/missing_tool.h"
#include "tests/support/ui_capture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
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

}  // namespace
}  // namespace tavro
