// The restore screen in the whole application under Xvfb: a new device opens
// "/backup/restore" and, with no cloud store offered here, is asked for its
// recovery key (<build>/ui-captures/backup/restore-app.png).
#include "tests/support/missing_tool.h"
#include "tests/support/ui_capture.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro {
namespace {

TEST(BackupScreensApp, ANewDeviceIsAskedForItsRecoveryKey) {
    QTemporaryDir home;
    test::CaptureOptions options;
    options.location = QStringLiteral("/backup/restore");
    options.home = home.path();
    const QString dir = qEnvironmentVariable("TAVRO_BINARY_DIR") + QStringLiteral("/ui-captures/backup");
    QDir().mkpath(dir);
    options.keepAs = dir + QStringLiteral("/restore-app.png");
    const auto shot = test::captureScreen(options);
    if (shot.skipped) TAVRO_SKIP_MISSING_TOOL() << shot.skipReason.toStdString();
    ASSERT_TRUE(shot.ok()) << shot.output.toStdString();
    ASSERT_FALSE(test::isBlank(shot.image));
    EXPECT_TRUE(shot.shows(QStringLiteral("Restore from backup")));
    EXPECT_TRUE(shot.shows(QStringLiteral("Enter the recovery key you saved when you turned on backup.")));
    const auto* find = shot.withText(QStringLiteral("Find backup"));
    ASSERT_NE(find, nullptr);
    EXPECT_TRUE(find->path.contains(QStringLiteral("restore-find-button"))) << find->path.toStdString();
    EXPECT_FALSE(test::regionIsUniform(shot.image, find->rect));
    // Nothing offers a store this build cannot use.
    EXPECT_FALSE(shot.shows(QStringLiteral("Restore from iCloud")));
    EXPECT_FALSE(shot.shows(QStringLiteral("Restore from Google Drive")));
}

}  // namespace
}  // namespace tavro
