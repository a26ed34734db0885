// The player controls' debug route through Tavro_Player under Xvfb: each
// state named in the location's query draws its part, with its texts.
#include "tests/support/missing_tool.h"
#include "tests/support/ui_capture.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

namespace {

// One run of the test: the state goes into the query and the file name, the text is looked for in
// the capture.
struct Case {
    const char* state;
    const char* text;  // a text the state shows
};

class PlayerControlsDebugRoute : public ::testing::TestWithParam<Case> {};

TEST_P(PlayerControlsDebugRoute, DrawsTheState) {
    const QString state = QString::fromLatin1(GetParam().state);
    tavro::test::CaptureOptions options;
    options.location = QStringLiteral("/debug/player-controls?state=") + state;
    options.debugRoutes = true;
    // The state is part of the name, so the runs don't overwrite each other: "stats" is kept as
    // player_controls_debug_stats.png.
    options.keepAs = QDir(QCoreApplication::applicationDirPath())
                         .filePath(QStringLiteral("player_controls_debug_%1.png").arg(state));
    const tavro::test::Capture shot = tavro::test::captureScreen(options);
    if (shot.skipped) TAVRO_SKIP_MISSING_TOOL() << shot.skipReason.toStdString();
    ASSERT_TRUE(shot.ok()) << shot.output.toStdString();
    EXPECT_FALSE(tavro::test::isBlank(shot.image));
    // A picture that isn't blank doesn't prove the route was found, so the output is searched for
    // the navigator's message as well.
    EXPECT_FALSE(shot.output.contains(QLatin1String("[Navigator] Cannot show"))) << shot.output.toStdString();
    const auto* text = shot.withText(QString::fromUtf8(GetParam().text));
    // Must be an ASSERT, because the next check dereferences the pointer.
    ASSERT_NE(text, nullptr) << shot.output.toStdString();
    // Finding the text in the capture isn't enough: its rectangle in the picture must also show
    // something drawn.
    EXPECT_FALSE(tavro::test::regionIsUniform(shot.image, text->rect));
}

INSTANTIATE_TEST_SUITE_P(States, PlayerControlsDebugRoute,
                         ::testing::Values(Case{"chrome-shown", "The Long Harbour"}, Case{"up-next-card", "Undertow"},
                                           Case{"stats", "Playing"}, Case{"play-buttons", "Play"}));

}  // namespace
