// The router's own pages as a user sees them, in the real application.
#include "tests/support/missing_tool.h"
#include "tests/support/ui_capture.h"

#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

namespace tavro {
namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

// With one configured source unless `withSource` is false.
test::Capture capture(const char* location, bool withSource = true) {
    // Removed when this function returns, so no capture sees what an earlier one stored.
    QTemporaryDir home;
    test::CaptureOptions options;
    options.location = q(location);
    options.home = home.path();
    // The account has to be in the store before captureScreen runs. If storing it fails, the
    // reason travels in `output`, which REQUIRE_CAPTURE prints.
    if (withSource && !test::runDevtool({q("put-account"), test::storeRootIn(home.path())})) {
        test::Capture failed;
        failed.output = q("tavro-devtool put-account failed");
        return failed;
    }
    return test::captureScreen(options);
}

// A macro, because the skip and the ASSERTs return from the function they stand in: inside a
// helper they would end the helper and let the test run on. The skip comes first, so that a
// missing tool is not reported as a failure.
#define REQUIRE_CAPTURE(shot)                                                  \
    if ((shot).skipped) TAVRO_SKIP_MISSING_TOOL() << (shot).skipReason.toStdString();       \
    ASSERT_TRUE((shot).ok()) << (shot).output.toStdString();                   \
    ASSERT_FALSE(test::isBlank((shot).image))

// Checks the pixels as well as the text: an item can report the right text while its rectangle
// holds a single flat colour.
void expectDrawn(const test::Capture& shot, const char* objectName, const QString& text) {
    const auto* found = shot.find(q(objectName));
    ASSERT_NE(found, nullptr) << objectName;
    EXPECT_EQ(found->text, text);
    EXPECT_FALSE(test::regionIsUniform(shot.image, found->rect)) << objectName << " is not drawn";
}

TEST(RouterPages, WithoutSourcesEveryLocationLeadsToAddingOne) {
    const auto shot = capture("/downloads", false);
    REQUIRE_CAPTURE(shot);
    expectDrawn(shot, "sources-title", q("Add a server"));
    EXPECT_TRUE(shot.shows(q("Movies and shows in a folder on this computer")));
    // A device that was in a backup before is led to the restore screen.
    const auto* restore = shot.withText(q("Restore from backup"));
    ASSERT_NE(restore, nullptr);
    EXPECT_TRUE(restore->path.contains(q("add-source-restore"))) << restore->path.toStdString();
}

TEST(RouterPages, ALocationThatMatchesNoRoute) {
    // A source is configured here; without one the chooser would show instead, as in the test
    // above.
    const auto shot = capture("/sources/nowhere");
    REQUIRE_CAPTURE(shot);
    expectDrawn(shot, "router-page-not-found", q("Page not found: /sources/nowhere"));
}

TEST(RouterPages, AShellPageInTheAppShell) {
    const auto shot = capture("/settings");
    REQUIRE_CAPTURE(shot);
    expectDrawn(shot, "settings-title", q("Settings"));
    const auto* title = shot.find(q("settings-title"));
    EXPECT_TRUE(title->path.contains(q("app-shell/shell-page/shell-navigator/settings-screen"))) << title->path.toStdString();
    // The navigation rail (drawn icons, no texts) stands beside the page.
    EXPECT_GT(title->rect.left(), 100);
    // The title starts beyond x = 100, so this strip, 100 pixels wide and as high as the image,
    // holds none of its pixels.
    EXPECT_FALSE(test::regionIsUniform(shot.image, QRect(0, 0, 100, shot.image.height())));
}

TEST(RouterPages, AQueueWithoutItems) {
    const auto shot = capture("/player/queue");
    REQUIRE_CAPTURE(shot);
    expectDrawn(shot, "router-queue-empty", q("No items in queue"));
    const auto* back = shot.withText(q("Go Back"));
    ASSERT_NE(back, nullptr);
    // endsWith, unlike contains, rejects a text nested in a further named item below the button.
    EXPECT_TRUE(back->path.endsWith(q("router-go-back")));
}

}  // namespace
}  // namespace tavro
