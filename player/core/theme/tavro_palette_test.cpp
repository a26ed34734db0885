/*
 * Checks the contrast arithmetic, the search for a readable accent and the palettes built from it.
 * The accent tests pick colours that fail on different backgrounds, so each shows which of the
 * three checks forces the change. The remaining tests compare whole palettes or single fields, and
 * blend two presets whose tint flags differ.
 */
#include "player/core/theme/color/hct.h"
#include "player/core/theme/tavro_palette.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavro {
namespace {

// Rebuilds the accent rule from public functions, because the original is local to the palette
// source. The 4.55 has to change together with the limit there.
bool legibleEverywhere(Argb accent, Argb background) {
    return contrastRatio(accent, background) >= 4.55 && palettes::contrastOnOsd(accent) >= 4.55 &&
           palettes::contrastOnDryOsd(accent) >= 4.55;
}

TEST(Contrast, FollowsTheRelativeLuminanceRule) {
    EXPECT_DOUBLE_EQ(relativeLuminance(0xFF000000), 0.0);
    EXPECT_DOUBLE_EQ(relativeLuminance(0xFFFFFFFF), 1.0);
    EXPECT_NEAR(contrastRatio(0xFF000000, 0xFFFFFFFF), 21.0, 1e-9);
    EXPECT_DOUBLE_EQ(contrastRatio(0xFF0A84FF, 0xFF1E1E1E), contrastRatio(0xFF1E1E1E, 0xFF0A84FF));
    EXPECT_DOUBLE_EQ(contrastRatio(0xFF777777, 0xFF777777), 1.0);
    // 10/255 = 0.0392 lies under the 0.03928 threshold: the linear branch.
    EXPECT_NEAR(relativeLuminance(0xFF0A0A0A), (10 / 255.0) / 12.92, 1e-12);
    // The amber accent reads black on top: about 9.7 against 2.2.
    EXPECT_NEAR(contrastRatio(0xFF000000, 0xFFE9A23B), 9.7, 0.1);
    // Contrast with black times contrast with white is 1.05 / 0.05 = 21 for any colour, so 9.7
    // above puts this one near 2.2.
    EXPECT_NEAR(contrastRatio(0xFFFFFFFF, 0xFFE9A23B), 2.2, 0.1);
    EXPECT_EQ(onColorFor(0xFFE9A23B), 0xFF000000u);
    EXPECT_EQ(onColorFor(0xFF0C0B0A), 0xFFFFFFFFu);
}

// The blue just passes on the theme background (4.57) but reaches only 3.6 on the panel, so the
// panel check alone must be enough to change it.
TEST(LegibleAccent, LightensTheSystemBlueThatFailsOverVideo) {
    EXPECT_NEAR(contrastRatio(0xFF0A84FF, 0xFF1E1E1E), 4.57, 0.01);
    EXPECT_NEAR(palettes::contrastOnOsd(0xFF0A84FF), 3.6, 0.1);
    const TavroPalette mac = palettes::macos(0xFF0A84FF);
    EXPECT_NE(mac.primary, 0xFF0A84FFu);
    EXPECT_TRUE(legibleEverywhere(mac.primary, 0xFF1E1E1E));
    // Same hue, lighter tone, and the first tone that passes.
    const color::Hct before = color::Hct::fromArgb(0xFF0A84FF);
    const color::Hct after = color::Hct::fromArgb(mac.primary);
    // The tolerance is needed because the colour was rounded to eight bits per channel before its
    // hue is read back.
    EXPECT_NEAR(after.hue(), before.hue(), 2.0);
    EXPECT_GT(after.tone(), before.tone());
    // Rounding recovers the whole tone the search stopped at. The tone below it must fail, or the
    // search went further than it had to.
    const Argb oneToneDarker = color::solveHct(before.hue(), before.chroma(), std::round(after.tone()) - 1);
    EXPECT_FALSE(legibleEverywhere(oneToneDarker, 0xFF1E1E1E));
    EXPECT_EQ(mac.primaryFocus, lerpArgb(mac.primary, 0xFF000000, 0.15));
    EXPECT_EQ(mac.onPrimary, onColorFor(mac.primary));
}

// Only the film-covered panel rejects this blue, at about 4.4 against the required 4.55. Dropping
// that one check would leave the accent unchanged and fail the test.
TEST(LegibleAccent, TheBreezeBlueFailsOnlyOnThePaintedPanel) {
    const Argb breezeBackground = 0xFF141618;
    EXPECT_GE(contrastRatio(0xFF3DAEE9, breezeBackground), 4.55);
    EXPECT_GE(palettes::contrastOnOsd(0xFF3DAEE9), 4.55);
    EXPECT_NEAR(palettes::contrastOnDryOsd(0xFF3DAEE9), 4.4, 0.1);
    const TavroPalette kde = palettes::linux(LinuxDesktop::kde, std::nullopt);
    EXPECT_NE(kde.primary, 0xFF3DAEE9u);
    EXPECT_TRUE(legibleEverywhere(kde.primary, breezeBackground));
}

TEST(LegibleAccent, KeepsAPassingAccentAndGivesUpOnAHopelessOne) {
    EXPECT_EQ(palettes::legibleAccent(0xFFFFD060, 0xFF1D1D20), 0xFFFFD060u);
    // Against a white background no tone of any colour reaches 4.55 on both
    // the white and the dark panels: the accent stays as it was.
    EXPECT_EQ(palettes::legibleAccent(0xFF3584E4, 0xFFFFFFFF), 0xFF3584E4u);
}

TEST(Palettes, PresetsAndLinuxBases) {
    // The accents and the desktop passed here must have no effect on a fixed preset.
    EXPECT_EQ(paletteOf(ThemePreset::projectionBooth, 0xFF112233, LinuxDesktop::kde, 0xFF445566),
              palettes::projectionBooth());
    EXPECT_EQ(paletteOf(ThemePreset::slate).primary, 0xFF6AA8FFu);
    EXPECT_EQ(paletteOf(ThemePreset::oledBlack).ambientTint, false);
    EXPECT_EQ(palettes::fallback(), palettes::projectionBooth());
    // Equality covers both the table and the default accent, which these two desktops share.
    EXPECT_EQ(palettes::linux(LinuxDesktop::other, std::nullopt), palettes::linux(LinuxDesktop::gnome, std::nullopt));

    // This yellow is light enough to pass all the checks, so it must come out unchanged as
    // primary.
    const TavroPalette breeze = palettes::linux(LinuxDesktop::kde, 0xFFFFD060);
    EXPECT_EQ(breeze.background, 0xFF141618u);
    EXPECT_EQ(breeze.shimmerBase, breeze.surface);
    EXPECT_EQ(breeze.shimmerHighlight, breeze.surfaceHighest);
    EXPECT_EQ(breeze.primary, 0xFFFFD060u);
    EXPECT_FALSE(breeze.ambientTint);
    EXPECT_EQ(palettes::linux(LinuxDesktop::elementary, std::nullopt).border, 0xFF474747u);
    // A given accent wins over the desktop's default.
    EXPECT_EQ(palettes::linux(LinuxDesktop::gnome, 0xFFFFD060).primary, 0xFFFFD060u);
}

TEST(Palettes, LerpInterpolatesColoursAndSwitchesTheTintFlagHalfway) {
    const TavroPalette& from = palettes::oledBlack();  // ambientTint false
    const TavroPalette& to = palettes::slate();        // ambientTint true
    EXPECT_EQ(from.lerp(std::nullopt, 0.7), from);
    EXPECT_TRUE(from.lerp(to, 0.5).ambientTint);
    EXPECT_FALSE(from.lerp(to, 0.49).ambientTint);
    EXPECT_TRUE(from.lerp(to, std::nan("")).ambientTint);
    EXPECT_EQ(from.lerp(to, 0.0).background, from.background);
    EXPECT_EQ(from.lerp(to, 1.0).primary, to.primary);
    // Each colour channel lands on 127.5 and rounds up to 128, which is 0x80.
    EXPECT_EQ(lerpArgb(0xFF000000, 0xFFFFFFFF, 0.5), 0xFF808080u);

    const SurfaceRoles& roles = SurfaceRoles::standard();
    SurfaceRoles other = roles;
    // Only this radius differs, going from 10 to 20, so halfway is 15.
    other.controlRadius = 20;
    EXPECT_DOUBLE_EQ(roles.lerp(other, 0.5).controlRadius, 15);
    EXPECT_EQ(roles.lerp(std::nullopt, 0.5), roles);
}

}  // namespace
}  // namespace tavro
