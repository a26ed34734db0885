#pragma once

// The kit's colours, radii, font and application hooks (GlassTheme), the
// liquid-look flag (GlassStyle), the ambient tint pair, and the motion rule.
// Every field of GlassTheme may be unset; readers get the defaults below.
#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QQuickItem;

namespace vitreon {

using Argb = quint32;

Argb lerpArgb(Argb a, Argb b, double t);

// clang-format off
#define VITREON_GLASS_COLORS(X)                 \
    X(textPrimary, 0xFFF0EFED)                  \
    X(textSecondary, 0xFF9A9894)                \
    X(textTertiary, 0xFF7A7975)                 \
    X(accent, 0xFFE9A23B)                       \
    X(background, 0xFF0C0B0A)                   \
    X(surface, 0xFF151413)                      \
    X(surfaceHighest, 0xFF1F1E1D)               \
    X(surfaceHigh, 0xFF1B1A19)                  \
    X(border, 0xFF2F2E2D)                       \
    X(outline, 0x24FFFFFF)                      \
    X(hairline, 0x14FFFFFF)                     \
    X(danger, 0xFFF04D4D)                       \
    X(onGlass, 0xFFFFFFFF)                      \
    X(prominentFill, 0xFFFFFFFF)
#define VITREON_GLASS_SIZES(X)                  \
    X(controlRadius, 10)                        \
    X(dialogRadius, 20)                         \
    X(compactHeight, 40)                        \
    X(controlHeight, 44)
// clang-format on

// What the application lends the kit. Hooks compare by identity.
struct GlassHooks {
    // Kit controls shrink under the press (the application's press feedback).
    bool press = false;
    // Kit controls carry the application's focus emphasis.
    bool focus = false;
    // Re-themes modal content placed on liquid glass (apply false: undo).
    std::function<void(QQuickItem* content, bool apply)> modalContent;
    // Surfaces tinted from the ground/surface pair read the application's
    // ambient tint (GlassTint scope) instead of the theme's background/surface.
    bool ambientTint = false;
};

struct GlassTheme {
    Q_GADGET
    QML_VALUE_TYPE(glassTheme)
#define VITREON_COLOR_PROPERTY(name, fallback) Q_PROPERTY(QColor name READ name##Color CONSTANT)
    VITREON_GLASS_COLORS(VITREON_COLOR_PROPERTY)
#undef VITREON_COLOR_PROPERTY
#define VITREON_SIZE_PROPERTY(name, fallback) Q_PROPERTY(qreal name READ name##Value CONSTANT)
    VITREON_GLASS_SIZES(VITREON_SIZE_PROPERTY)
#undef VITREON_SIZE_PROPERTY
    Q_PROPERTY(QColor resolvedOnAccent READ resolvedOnAccentColor CONSTANT)
    Q_PROPERTY(QString displayFontFamily READ displayFontFamilyOrEmpty CONSTANT)
    Q_PROPERTY(bool pressHook READ pressHook CONSTANT)
    Q_PROPERTY(bool focusHook READ focusHook CONSTANT)
    Q_PROPERTY(bool ambientTintHook READ ambientTintHook CONSTANT)

public:
#define VITREON_COLOR_FIELD(name, fallback)                                     \
    std::optional<Argb> name;                                                   \
    Argb name##Or() const { return name.value_or(Argb(fallback)); }             \
    QColor name##Color() const { return QColor::fromRgba(name##Or()); }
    VITREON_GLASS_COLORS(VITREON_COLOR_FIELD)
#undef VITREON_COLOR_FIELD
#define VITREON_SIZE_FIELD(name, fallback)                   \
    std::optional<double> name;                              \
    double name##Value() const { return name.value_or(fallback); }
    VITREON_GLASS_SIZES(VITREON_SIZE_FIELD)
#undef VITREON_SIZE_FIELD
    std::optional<Argb> onAccent;
    std::optional<QString> displayFontFamily;
    std::shared_ptr<const GlassHooks> hooks;

    // `onAccent`, else white on a dark accent and the background on a light one.
    Argb resolvedOnAccent() const;
    QColor resolvedOnAccentColor() const { return QColor::fromRgba(resolvedOnAccent()); }
    QString displayFontFamilyOrEmpty() const { return displayFontFamily.value_or(QString()); }
    bool pressHook() const { return hooks && hooks->press; }
    bool focusHook() const { return hooks && hooks->focus; }
    bool ambientTintHook() const { return hooks && hooks->ambientTint; }

    GlassTheme lerp(const std::optional<GlassTheme>& other, double t) const;
    friend bool operator==(const GlassTheme&, const GlassTheme&) = default;
};

enum class GlassTint { ground, surface };

struct GlassTintColors {
    Q_GADGET
    QML_VALUE_TYPE(glassTintColors)
    Q_PROPERTY(QColor ground READ groundColor CONSTANT)
    Q_PROPERTY(QColor surface READ surfaceColor CONSTANT)
public:
    Argb ground = 0xFF0C0B0A;
    Argb surface = 0xFF151413;
    QColor groundColor() const { return QColor::fromRgba(ground); }
    QColor surfaceColor() const { return QColor::fromRgba(surface); }
    friend bool operator==(const GlassTintColors&, const GlassTintColors&) = default;
};

// Whether the liquid look is on; false when the theme says nothing.
struct GlassStyle {
    bool liquid = false;
    GlassStyle lerp(const std::optional<GlassStyle>& other, double t) const;
    friend bool operator==(const GlassStyle&, const GlassStyle&) = default;
};

// The kit's one transition length: 450 ms, zero when motion is reduced.
int motionDurationMs(bool reduceMotion);

}  // namespace vitreon
