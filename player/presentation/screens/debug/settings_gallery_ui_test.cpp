// The settings views in the gallery through Tavro_Player under Xvfb: the
// building blocks and the track picker, the update card's states, the
// diagnostics body's states and the send-logs dialog's four steps, each
// section's texts drawn and no view failing to load.
#include "tests/support/missing_tool.h"
#include "tests/support/ui_capture.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

namespace {

// The name serves three times: as the section in the route, as the screenshot's file name and as
// the test's suffix. The texts must all be on the screen at once, since one shot is taken per
// section.
struct Section {
    const char* name;
    QStringList texts;
};

class SettingsGallery : public ::testing::TestWithParam<Section> {};

// Unlike the gallery's own test this takes a single shot, in the liquid look on OpenGL, because it
// checks the views' contents and not the glass.
TEST_P(SettingsGallery, DrawsEveryState) {
    const Section& section = GetParam();
    tavro::test::CaptureOptions options;
    options.location = QStringLiteral("/debug/gallery?section=%1&look=liquid").arg(QLatin1String(section.name));
    options.debugRoutes = true;
    options.env.insert(QStringLiteral("QSG_RHI_BACKEND"), QStringLiteral("opengl"));
    options.env.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
    const QString shots = QCoreApplication::applicationDirPath() + QStringLiteral("/gallery_shots");
    QDir().mkpath(shots);
    // The bare section name is enough here, as there is one look and one renderer to keep.
    options.keepAs = QStringLiteral("%1/%2.png").arg(shots, QLatin1String(section.name));
    const tavro::test::Capture shot = tavro::test::captureScreen(options);
    // A missing tool is reported as a skip before ok() can turn it into a failure.
    if (shot.skipped) TAVRO_SKIP_MISSING_TOOL() << shot.skipReason.toStdString();
    ASSERT_TRUE(shot.ok()) << shot.output.toStdString();
    EXPECT_FALSE(tavro::test::isBlank(shot.image));
    // A view that fails to load is reported with its qrc URL, even when the rest of the screen
    // still draws.
    EXPECT_FALSE(shot.output.contains(QLatin1String("qrc:/"))) << shot.output.toStdString();
    for (const QString& text : section.texts) {
        const auto* shown = shot.withText(text);
        // Stops at the first missing text, because the line below needs its rectangle. That line
        // then catches a text that has a place in the layout but left no pixels.
        ASSERT_NE(shown, nullptr) << section.name << ": " << text.toStdString();
        EXPECT_FALSE(tavro::test::regionIsUniform(shot.image, shown->rect)) << text.toStdString();
    }
}

// The function at the end names each test after its section, as in
// Sections/SettingsGallery.DrawsEveryState/sendlogs. gtest accepts only letters, digits and
// underscores there and wants each name once, so section names must keep to that.
INSTANTIATE_TEST_SUITE_P(
    Sections, SettingsGallery,
    ::testing::Values(
        Section{"settings",
                {"Toggle row", "Keep 30 days", "Grid heading", "Three", "Tavro Player 3.1.4", "Ana Lima", "Release track",
                 "Released builds. The default.",
                 "You are on 2.4.0-beta.3. Stable will not install anything older, so you will stay on this build until "
                 "Stable publishes one newer than it.",
                 "https://tavro.example/tracks"}},
        Section{"updates",
                {"Version 1.5.0", "Update Now", "Release Notes", "Downloading", "Downloading 37%", "Restart to finish updating", "Restart",
                 "Could not save that choice: host.conf is read-only", "Update installed. Reopen Tavro to finish."}},
        Section{"diagnostics",
                {"Send crash reports", "Share logs", "Send logs now", "Connected through a relay", "Relay server",
                 "https://relay.tavro.example", "3", "Copy diagnostics"}},
        Section{"diagnosticsStates",
                {"Video output: texture (fallback recorded)", "Not connected", "Reconnecting", "Route", "osWindow"}},
        Section{"sendlogs",
                {"What went wrong? (optional)", "Send", "Cancel", "Share this code with the Tavro developers:", "DX7-42QP",
                 "Done", "Copy", "Could not reach the relay. Check the connection and try again.", "Retry", "Close"}}),
    [](const ::testing::TestParamInfo<Section>& info) { return std::string(info.param.name); });

}  // namespace
