/*
 * Checks how stored names and desktop strings map to the enumerations, mostly through tables of
 * input and expected result. Where a name is rejected, the log is checked as well, since the
 * returned default alone looks the same as a missing value.
 */
#include "player/core/theme/theme_preset.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

// Covers the three ways to reach the default: nothing stored, a known name that is not offered,
// and an unknown name. Only the first is silent. "Slate" is there because case matters.
TEST(ThemePreset, ResolvesOfferedNamesAndFallsBackToTheDesktopLook) {
    struct Row {
        std::optional<QString> stored;
        ThemePreset expected;
        bool logged;
    };
    const Row rows[] = {
        {std::nullopt, ThemePreset::linux, false},
        {QStringLiteral("slate"), ThemePreset::slate, false},
        {QStringLiteral("oledBlack"), ThemePreset::oledBlack, false},
        {QStringLiteral("linux"), ThemePreset::linux, false},
        // The host accent preset is not offered on Linux.
        {QStringLiteral("macos"), ThemePreset::linux, true},
        {QStringLiteral("Slate"), ThemePreset::linux, true},
        {QStringLiteral(""), ThemePreset::linux, true},
    };
    for (const Row& row : rows) {
        // Each row gets its own capture, so a line logged for one row cannot satisfy another.
        test::LogCapture log;
        EXPECT_EQ(theme_preset::resolve(row.stored), row.expected) << row.stored.value_or(QStringLiteral("<none>")).toStdString();
        // For the row with nothing stored this gives the same text as for the empty name, and
        // there the line must be absent.
        const QString line = QStringLiteral("[ThemePreset] ignoring stored \"%1\"").arg(row.stored.value_or(QString()));
        EXPECT_EQ(log.lines().contains(line), row.logged) << line.toStdString();
    }
    EXPECT_EQ(theme_preset::availableOn(),
              (std::vector{ThemePreset::projectionBooth, ThemePreset::oledBlack, ThemePreset::slate, ThemePreset::linux}));
}

TEST(GlassMaterial, ResolvesNamesWithoutCheckingAvailability) {
    EXPECT_EQ(glass_material::resolve(QStringLiteral("frosted")), GlassMaterial::frosted);
    EXPECT_EQ(glass_material::resolve(QStringLiteral("liquid")), GlassMaterial::liquid);
    EXPECT_EQ(glass_material::resolve(std::nullopt), GlassMaterial::liquid);
    // The capture has to exist before the call whose message it checks.
    test::LogCapture log;
    EXPECT_EQ(glass_material::resolve(QStringLiteral("glossy")), GlassMaterial::liquid);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("[GlassMaterial] ignoring stored \"glossy\"")));
}

// The rows with two known families pin the precedence, elementary before kde before gnome,
// whichever part comes first. Others cover case, surrounding spaces, the "gnome" prefix, and empty
// or unset values.
TEST(LinuxDesktop, ParsesTheCurrentDesktopVariable) {
    const std::pair<std::optional<QString>, LinuxDesktop> rows[] = {
        {QStringLiteral("ubuntu:GNOME"), LinuxDesktop::gnome},
        {QStringLiteral("GNOME-Classic:GNOME"), LinuxDesktop::gnome},
        {QStringLiteral("KDE"), LinuxDesktop::kde},
        {QStringLiteral(" kde "), LinuxDesktop::kde},
        {QStringLiteral("Pantheon"), LinuxDesktop::elementary},
        {QStringLiteral("PANTHEON"), LinuxDesktop::elementary},
        {QStringLiteral("pantheon:kde"), LinuxDesktop::elementary},
        {QStringLiteral("KDE:GNOME"), LinuxDesktop::kde},
        {QStringLiteral("X-Cinnamon"), LinuxDesktop::other},
        {QStringLiteral(""), LinuxDesktop::other},
        {std::nullopt, LinuxDesktop::other},
    };
    for (const auto& [value, expected] : rows) {
        EXPECT_EQ(linux_desktop::parse(value), expected) << value.value_or(QStringLiteral("<unset>")).toStdString();
    }
    EXPECT_EQ(linux_desktop::defaultAccent(LinuxDesktop::kde), 0xFF3DAEE9u);
    // An unrecognised desktop still gets an accent, although displayName() has no name for it.
    EXPECT_EQ(linux_desktop::defaultAccent(LinuxDesktop::other), 0xFF3584E4u);
    EXPECT_EQ(linux_desktop::displayName(LinuxDesktop::elementary), QStringLiteral("elementary OS"));
    EXPECT_EQ(linux_desktop::displayName(LinuxDesktop::other), std::nullopt);
}

}  // namespace
}  // namespace tavro
