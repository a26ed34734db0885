// The real application's start: a fresh home ends on adding a source; a
// second instance on the same store says so instead of starting.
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
    if ((shot).skipped) GTEST_SKIP() << (shot).skipReason.toStdString();       \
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
