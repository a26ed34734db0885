#pragma once

// The application theme: one palette and the liquid flag turned into what
// every view reads through the `Theme` attached scope (palette, surface roles,
// type scale, the glass kit's theme and style), plus the kit's hooks.
#include "packages/vitreon/src/core/glass_scope.h"
#include "player/core/theme/tavro_palette.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QQmlEngine>

namespace tavro {

// The palette as QML sees it.
struct PaletteColors {
    Q_GADGET
    QML_VALUE_TYPE(tavroPalette)
#define TAVRO_PALETTE_FIELDS(X)                                                                         \
    X(background) X(surfaceDim) X(surfaceLow) X(surface) X(surfaceHigh) X(surfaceHighest) X(surfaceBright) \
    X(primary) X(primaryFocus) X(onPrimary) X(textPrimary) X(textSecondary) X(textTertiary) X(divider)    \
    X(border) X(shimmerBase) X(shimmerHighlight)
#define TAVRO_PALETTE_PROPERTY(name) Q_PROPERTY(QColor name READ name CONSTANT)
    TAVRO_PALETTE_FIELDS(TAVRO_PALETTE_PROPERTY)
#undef TAVRO_PALETTE_PROPERTY
    Q_PROPERTY(bool ambientTint READ ambientTint CONSTANT)
public:
    TavroPalette value = palettes::fallback();
#define TAVRO_PALETTE_GETTER(name) QColor name() const { return QColor::fromRgba(value.name); }
    TAVRO_PALETTE_FIELDS(TAVRO_PALETTE_GETTER)
#undef TAVRO_PALETTE_GETTER
    bool ambientTint() const { return value.ambientTint; }
    friend bool operator==(const PaletteColors&, const PaletteColors&) = default;
};

struct SurfaceRoleValues {
    Q_GADGET
    QML_VALUE_TYPE(surfaceRoles)
    Q_PROPERTY(QColor hairline READ hairline CONSTANT)
    Q_PROPERTY(QColor outline READ outline CONSTANT)
    Q_PROPERTY(QColor subtleBorder READ subtleBorder CONSTANT)
    Q_PROPERTY(QColor hoverOverlay READ hoverOverlay CONSTANT)
    Q_PROPERTY(QColor pressedOverlay READ pressedOverlay CONSTANT)
    Q_PROPERTY(QColor scrim READ scrim CONSTANT)
    Q_PROPERTY(qreal controlRadius READ controlRadius CONSTANT)
    Q_PROPERTY(qreal cardRadius READ cardRadius CONSTANT)
    Q_PROPERTY(qreal modalRadius READ modalRadius CONSTANT)
public:
    SurfaceRoles value = SurfaceRoles::standard();
    QColor hairline() const { return QColor::fromRgba(value.hairline); }
    QColor outline() const { return QColor::fromRgba(value.outline); }
    QColor subtleBorder() const { return QColor::fromRgba(value.subtleBorder); }
    QColor hoverOverlay() const { return QColor::fromRgba(value.hoverOverlay); }
    QColor pressedOverlay() const { return QColor::fromRgba(value.pressedOverlay); }
    QColor scrim() const { return QColor::fromRgba(value.scrim); }
    qreal controlRadius() const { return value.controlRadius; }
    qreal cardRadius() const { return value.cardRadius; }
    qreal modalRadius() const { return value.modalRadius; }
};

// One step of the type scale. `font` carries family, size, weight and letter
// spacing; tabular figures come from the tabular face of Inter.
struct TextStyle {
    Q_GADGET
    QML_VALUE_TYPE(textStyle)
    Q_PROPERTY(QFont font READ font CONSTANT)
    Q_PROPERTY(QColor color READ color CONSTANT)
    Q_PROPERTY(qreal lineHeight READ lineHeight CONSTANT)
    Q_PROPERTY(bool tabular READ tabular CONSTANT)
public:
    QFont font_;
    QColor color_;
    qreal lineHeight_ = 1.0;
    bool tabular_ = false;
    QFont font() const { return font_; }
    QColor color() const { return color_; }
    qreal lineHeight() const { return lineHeight_; }
    bool tabular() const { return tabular_; }
    friend bool operator==(const TextStyle& a, const TextStyle& b) {
        return a.font_ == b.font_ && a.color_ == b.color_ && a.lineHeight_ == b.lineHeight_ && a.tabular_ == b.tabular_;
    }
};

struct TextTheme {
    Q_GADGET
    QML_VALUE_TYPE(textTheme)
#define TAVRO_TEXT_STYLES(X)                                                                            \
    X(displayLarge) X(displayMedium) X(displaySmall) X(headlineLarge) X(headlineMedium) X(headlineSmall) \
    X(titleLarge) X(titleMedium) X(titleSmall) X(bodyLarge) X(bodyMedium) X(bodySmall) X(labelLarge)     \
    X(labelMedium) X(labelSmall)
#define TAVRO_TEXT_PROPERTY(name) Q_PROPERTY(tavro::TextStyle name MEMBER name CONSTANT)
    TAVRO_TEXT_STYLES(TAVRO_TEXT_PROPERTY)
#undef TAVRO_TEXT_PROPERTY
public:
#define TAVRO_TEXT_FIELD(name) TextStyle name;
    TAVRO_TEXT_STYLES(TAVRO_TEXT_FIELD)
#undef TAVRO_TEXT_FIELD
};

// The font families the theme uses.
namespace fonts {
inline const QString body = QStringLiteral("Inter");
inline const QString bodyTabular = QStringLiteral("Inter Tabular");
inline const QString display = QStringLiteral("Outfit");
// Registers the display faces built with the application (Outfit).
void registerApplicationFonts();
// Registers the tabular Inter faces, once; `app_theme::textTheme` calls it
// for the themes that set text in them.
void registerTabularFaces();
}  // namespace fonts

// What the theme is made of; the whole theme follows from it.
struct ThemeInputs {
    TavroPalette palette = palettes::fallback();
    bool liquid = false;
    friend bool operator==(const ThemeInputs&, const ThemeInputs&) = default;
};

namespace app_theme {
ThemeInputs build(const TavroPalette& palette, bool liquid);
// The projection-booth palette in the frosted look (splash and error screens).
ThemeInputs darkTheme();
TextTheme textTheme(const ThemeInputs& theme);
vitreon::GlassTheme glassTheme(const TavroPalette& palette);
// `textSecondary` halfway toward `textPrimary`: secondary text on liquid glass.
Argb glassSecondary(const TavroPalette& palette);
// Makes `inputs` the theme of every view that sets none (and the glass look
// that goes with it).
void install(const ThemeInputs& inputs);
}  // namespace app_theme

// `Theme`: the application theme of an item.
//
//   Text { color: Theme.palette.textPrimary; font: Theme.text.bodyMedium.font }
class ThemeScope : public vitreon::ScopedAttached<ThemeScope, ThemeInputs> {
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_UNCREATABLE("Theme is an attached property")
    QML_ATTACHED(ThemeScope)
    Q_PROPERTY(tavro::PaletteColors palette READ palette NOTIFY changed)
    Q_PROPERTY(tavro::SurfaceRoleValues roles READ roles CONSTANT)
    Q_PROPERTY(tavro::TextTheme text READ text NOTIFY changed)
    Q_PROPERTY(bool liquid READ liquid NOTIFY changed)
    Q_PROPERTY(QColor error READ error CONSTANT)
    // The secondary text colour of content on modal liquid glass.
    Q_PROPERTY(QColor glassSecondary READ glassSecondary NOTIFY changed)

public:
    explicit ThemeScope(QObject* owner) : ScopedAttached(owner) {}
    static ThemeScope* qmlAttachedProperties(QObject* owner) { return new ThemeScope(owner); }

    PaletteColors palette() const { return {value().palette}; }
    SurfaceRoleValues roles() const { return {}; }
    TextTheme text() const { return app_theme::textTheme(value()); }
    bool liquid() const { return value().liquid; }
    QColor error() const { return QColor::fromRgba(0xFFF04D4D); }
    QColor glassSecondary() const { return QColor::fromRgba(app_theme::glassSecondary(value().palette)); }

    // Sets the theme of `item` and everything below it (none: inherit again).
    static void setTheme(QQuickItem* item, std::optional<ThemeInputs> theme);
    // Debug views: show the whole window in one look ("liquid", "frosted";
    // "" follows the glass material setting again).
    Q_INVOKABLE static void forceLook(const QString& look);

Q_SIGNALS:
    void changed();

protected:
    void valueChanged() override { Q_EMIT changed(); }
};

}  // namespace tavro
