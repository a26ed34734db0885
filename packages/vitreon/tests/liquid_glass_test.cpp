/*
 * Pins the numbers behind the glass drawing: the float slots of the uniforms, the dry look, the
 * fill and theme colours, and the layout of held tap areas. Uniforms are flattened into floats and
 * checked by index, so a moved slot shows up here. The other cases compare returned values, and
 * one also paints into an image and reads pixels back.
 */
#include "packages/vitreon/src/core/glass_theme.h"
#include "packages/vitreon/src/core/liquid_glass_profile.h"
#include "packages/vitreon/src/render/dry_liquid_glass.h"
#include "packages/vitreon/src/render/glass_math.h"
#include "packages/vitreon/src/render/held_height.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace vitreon {
namespace {

std::vector<float> slots(const LiquidGlassUniforms& u, QSizeF size) { return u.toFloats(size); }

// At ratio 2 the size 120 x 44 becomes 240 x 88, the radius 22 becomes 44 and the 8.8 band 17.6.
// Tint and opacity slots stay unscaled.
TEST(LiquidGlassUniforms, LaysTheDrawOutInPhysicalPixels) {
    LiquidGlassUniforms u;
    u.devicePixelRatio = 2;
    u.cornerRadius = 22;
    u.tint = QColor::fromRgbF(1, 0.5, 0, 0.25);
    u.profile = &LiquidGlassProfile::control();
    const auto f = slots(u, QSizeF(120, 44));
    ASSERT_EQ(f.size(), 37u);
    // Band = min(0.4 x 22, 22) = 8.8.
    const float expected[] = {240, 88, 44, 17.6f, 7.92f};
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(f[k], expected[k], 1e-4) << "slot " << k;
    EXPECT_NEAR(f[9], 1.2, 1e-6);     // rim width x ratio
    EXPECT_NEAR(f[12], 1.0, 1e-6);    // tint red
    EXPECT_NEAR(f[15], 0.25, 1e-3);   // tint alpha
    EXPECT_NEAR(f[17], 0.25, 1e-3);   // no lens opacity: the tint's alpha
    EXPECT_NEAR(f[21], 0.9, 1e-6);
    EXPECT_NEAR(f[22], 12, 1e-6);     // lens term 22 (6) x ratio
    EXPECT_NEAR(f[36], 0, 1e-6);
    // Once set, the lens opacity takes the place of the tint's 0.25 alpha in slot 17.
    u.lensOpacity = 0.65;
    EXPECT_NEAR(slots(u, QSizeF(120, 44))[17], 0.65, 1e-6);
    u.profile = &LiquidGlassProfile::modal();
    EXPECT_NEAR(slots(u, QSizeF(120, 44))[36], 7, 1e-6);  // lens depth 3.5 x ratio
}

// A 30 x 30 square allows at most 30 / 2 = 15, whatever the radius of 40 asks for. In the second
// case 0.4 x 22 = 8.8 is under 44 / 2 = 22, so the cap has no effect.
TEST(LiquidGlassUniforms, TheEdgeBandIsCappedAtHalfTheSmallerSide) {
    EXPECT_DOUBLE_EQ(edgeBandFor(LiquidGlassProfile::modal(), QSizeF(30, 30), 40), 15);
    EXPECT_DOUBLE_EQ(edgeBandFor(LiquidGlassProfile::control(), QSizeF(120, 44), 22), 0.4 * 22);
}

// Press and hover do not add up: the `pressed` state has both flags set and still gets 0.35, not
// 0.55. Without a position the pointer slots fall back to (0.25, 0), while the press boost stays.
TEST(LiquidGlassUniforms, PointerStates) {
    struct Row {
        const char* name;
        std::optional<PointerState> state;
        const LiquidGlassProfile* profile;
        double boost, depth;
        QPointF pointer;
    };
    PointerState pressed{QPointF(1, 0.5), true, true};
    PointerState hovered{QPointF(0.3, 0.3), true, false};
    PointerState pressedNoPosition{std::nullopt, false, true};
    const Row rows[] = {
        {"none", std::nullopt, &LiquidGlassProfile::control(), 0, 0, {0.25, 0.0}},
        {"pressed", pressed, &LiquidGlassProfile::control(), 0.35, 0.18, {1, 0.5}},
        {"hovered", hovered, &LiquidGlassProfile::control(), 0.2, 0, {0.3, 0.3}},
        {"pressed without a position", pressedNoPosition, &LiquidGlassProfile::control(), 0.35, 0.18, {0.25, 0.0}},
        // The modal profile does not follow the pointer.
        {"modal pressed", pressed, &LiquidGlassProfile::modal(), 0, 0, {0.25, 0.0}},
    };
    for (const Row& row : rows) {
        LiquidGlassUniforms u;
        u.profile = row.profile;
        applyPointer(u, row.state);
        const auto f = slots(u, QSizeF(100, 40));
        EXPECT_NEAR(f[8], row.profile->highlight + row.boost, 1e-6) << row.name;
        EXPECT_NEAR(f[20], row.depth, 1e-6) << row.name;
        EXPECT_NEAR(f[10], row.pointer.x(), 1e-6) << row.name;
        EXPECT_NEAR(f[11], row.pointer.y(), 1e-6) << row.name;
    }
}

// The two size floats move each slot up by two: slot 2 lands at index 4, the x of the second
// vector. With the 37 slots that makes 39 floats, which need ten vectors of four.
TEST(LiquidGlassUniforms, TheLensBlockPutsTheInputSizeFirst) {
    const QVariantList block = GlassMath::lensBlock(120, 44, 2, 22, QColor(Qt::white), -1, QStringLiteral("control"),
                                                    false, false, false, {}, 0.15, 0.9, 6);
    ASSERT_EQ(block.size(), 10);
    const QVector4D u0 = block[0].value<QVector4D>();
    const QVector4D u1 = block[1].value<QVector4D>();
    EXPECT_FLOAT_EQ(u0.x(), 240);  // input size
    EXPECT_FLOAT_EQ(u0.y(), 88);
    EXPECT_FLOAT_EQ(u0.z(), 240);  // slot 0 at index 2
    EXPECT_FLOAT_EQ(u1.x(), 44);   // slot 2 at index 4
}

TEST(DryGlass, IncreasedContrastRaisesTheFillAndTheRim) {
    QColor panel = QColor::fromRgba(0xFF0C0B0A);
    panel.setAlphaF(0.85f);
    const DryGlassLook plain = dryGlassLook(16, panel, LiquidGlassProfile::osdPanel(), false, std::nullopt);
    EXPECT_NEAR(plain.color.alphaF(), 0.85, 1e-3);
    EXPECT_DOUBLE_EQ(plain.rimOpacity, 0.4);
    const DryGlassLook strong = dryGlassLook(16, panel, LiquidGlassProfile::osdPanel(), true, std::nullopt);
    EXPECT_NEAR(strong.color.alphaF(), 1.0, 1e-3);
    EXPECT_DOUBLE_EQ(strong.rimOpacity, 0.6);
    const DryGlassLook pressed = dryGlassLook(18, panel, LiquidGlassProfile::osdPill(), false,
                                              PointerState{QPointF(0.8, 0.5), false, true});
    EXPECT_DOUBLE_EQ(pressed.pressGlow, 0.03);
    EXPECT_EQ(pressed.pointer, QPointF(0.8, 0.5));

    // It paints on any backend: a raster image shows the dark fill inside
    // and nothing outside the rounded corner.
    QImage image(100, 40, QImage::Format_ARGB32_Premultiplied);
    // A new `QImage` has undefined pixels; without this fill the transparent corner check would
    // mean nothing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintDryGlass(painter, QSizeF(100, 40), strong);
    painter.end();
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_GT(qAlpha(image.pixel(50, 20)), 250);
    EXPECT_LT(qRed(image.pixel(50, 20)), 40);
}

// White has no saturation and stays as it is, while full red goes the whole 30 %: 255 - 45 x 0.3 =
// 241.5, 200 x 0.3 = 60 and 220 x 0.3 = 66. The tolerance of 1 covers rounding to whole channel
// values.
TEST(GlassSurfaceMath, ProminentFillMovesBySaturation) {
    EXPECT_EQ(glassProminentFill(QColor(Qt::white)).rgba(), 0xFFFFFFFFu);
    const QColor red = glassProminentFill(QColor(255, 0, 0));
    // 30 % of the way from red to 0xD2C8DC.
    EXPECT_NEAR(red.red(), 255 + (0xD2 - 255) * 0.3, 1);
    EXPECT_NEAR(red.green(), 0 + 0xC8 * 0.3, 1);
    EXPECT_NEAR(red.blue(), 0 + 0xDC * 0.3, 1);
}

TEST(GlassTheme, DefaultsAccentContrastAndLerp) {
    GlassTheme unset;
    EXPECT_EQ(unset.textPrimaryOr(), 0xFFF0EFEDu);
    EXPECT_EQ(unset.surfaceOr(), 0xFF151413u);
    EXPECT_FALSE(unset.pressHook());
    // The default accent is light: text on it takes the background colour.
    EXPECT_EQ(unset.resolvedOnAccent(), 0xFF0C0B0Au);
    GlassTheme dark;
    dark.accent = 0xFF1A237E;
    EXPECT_EQ(dark.resolvedOnAccent(), 0xFFFFFFFFu);

    GlassTheme from;
    from.displayFontFamily = QStringLiteral("A");
    GlassTheme to;
    to.displayFontFamily = QStringLiteral("B");
    to.controlRadius = 20;
    auto hooks = std::make_shared<GlassHooks>();
    hooks->press = true;
    to.hooks = hooks;
    // The font and the hooks cannot be blended and switch over at 0.5: at 0.49 they are still the
    // old theme's. The radius is blended, so 15 halfway to 20 means an unset radius counts as 10.
    EXPECT_EQ(from.lerp(to, 0.5).displayFontFamily, QStringLiteral("B"));
    EXPECT_TRUE(from.lerp(to, 0.5).pressHook());
    EXPECT_EQ(from.lerp(to, 0.49).displayFontFamily, QStringLiteral("A"));
    EXPECT_FALSE(from.lerp(to, 0.49).pressHook());
    EXPECT_DOUBLE_EQ(from.lerp(to, 0.5).controlRadiusValue(), 15);
    // Neither theme sets `onAccent`, yet the blend carries one.
    EXPECT_TRUE(from.lerp(to, 0.3).onAccent.has_value());
    EXPECT_EQ(from.lerp(std::nullopt, 0.7), from);
    EXPECT_EQ(motionDurationMs(true), 0);
    EXPECT_EQ(motionDurationMs(false), 450);
}

// The area is max(held, 44) limited by the row, and the child is centred in it at its held height:
// (44 - 34) / 2 = 5, or (40 - 34) / 2 = 3 in the low row. A 20-high child held at 30 gets (44 -
// 30) / 2 = 7. With no child the area keeps its height at zero width.
TEST(HeldHeight, HoldsATapAreaOfAtLeast44) {
    struct Row {
        double held;
        std::optional<QSizeF> child;
        double maxHeight;
        QSizeF size;
        double childY;
    };
    const double none = std::numeric_limits<double>::infinity();
    const Row rows[] = {
        {34, QSizeF(80, 34), 60, QSizeF(80, 44), 5},    // a chip in a 60-high row
        {34, QSizeF(80, 34), 40, QSizeF(80, 40), 3},    // limited to 40 by the row
        {52, QSizeF(120, 52), none, QSizeF(120, 52), 0},
        {30, QSizeF(60, 20), none, QSizeF(60, 44), 7},  // a shorter child grows to the held height
        {30, std::nullopt, none, QSizeF(0, 44), 0},
    };
    for (const Row& row : rows) {
        const HeldLayout layout = heldLayout(row.held, row.child, none, row.maxHeight);
        EXPECT_EQ(layout.size, row.size);
        EXPECT_DOUBLE_EQ(layout.childY, row.childY);
    }
}

}  // namespace
}  // namespace vitreon
