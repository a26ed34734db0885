/*
 * Turns a palette and the liquid flag into fonts, text styles and the glass kit's theme, and
 * publishes them through two attached scopes. install sets the defaults for both scopes, while
 * modalContent, which the kit reaches through the shared hooks, overrides them for one item's
 * subtree. Text styles are derived again each time ThemeScope::text is read, so font registration
 * is guarded to run once.
 */
#include "player/core/theme/app_theme.h"

#include "player/core/theme/app_theme_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFontDatabase>
#include <QResource>

namespace tavro {

namespace {

QFont makeFont(const QString& family, int pixelSize, int weight, double letterSpacing) {
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    // Zero leaves the spacing unset in the font; other values are absolute pixels, not a
    // percentage of the glyph width.
    if (letterSpacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

TextStyle style(const QString& family, int size, int weight, double spacing, double height, Argb color,
                bool tabular = false) {
    return TextStyle{makeFont(family, size, weight, spacing), QColor::fromRgba(color), height, tabular};
}

// Marks content that the modal-content hook has re-themed, so nested modal
// content is not re-themed again.
constexpr const char* onModalGlassMark = "_tavroOnModalGlass";

// The walk starts at the item itself and follows scope parents, so it finds a mark on the item as
// well as on content around it.
bool onModalGlass(QQuickItem* item) {
    for (QQuickItem* p = item; p; p = vitreon::scopeParentOf(p)) {
        if (p->property(onModalGlassMark).toBool()) return true;
    }
    return false;
}

// With apply set, gives the content a liquid theme and look of its own and marks it; otherwise
// removes both overrides again. The mark, the theme and the look change together, so a new
// override added to one branch needs its counterpart in the other.
void modalContent(QQuickItem* content, bool apply) {
    if (!content) return;
    if (!apply) {
        // The check looks at this item's own mark, not its ancestors', so content that was skipped
        // for being nested does not clear anything when it is released.
        if (!content->property(onModalGlassMark).toBool()) return;
        content->setProperty(onModalGlassMark, false);
        ThemeScope::setTheme(content, std::nullopt);
        vitreon::GlassScope::setLook(content, std::nullopt);
        return;
    }
    // Nested content would inherit a palette whose textSecondary is already mixed, and mixing
    // again would move it from halfway to three quarters of the way toward textPrimary. The same
    // check makes a repeated apply harmless.
    if (onModalGlass(content)) return;
    auto* scope = qobject_cast<ThemeScope*>(qmlAttachedPropertiesObject<ThemeScope>(content, true));
    // The inherited palette has to be read before setTheme below replaces it for this item.
    TavroPalette palette = scope ? scope->value().palette : palettes::fallback();
    palette.textSecondary = app_theme::glassSecondary(palette);
    content->setProperty(onModalGlassMark, true);
    ThemeScope::setTheme(content, app_theme::build(palette, true));
    vitreon::GlassScope::setLook(content, vitreon::GlassLook{app_theme::glassTheme(palette), {true}});
}

std::shared_ptr<const vitreon::GlassHooks> applicationHooks() {
    // Built on first use and then shared: every GlassTheme made here carries the same pointer, so
    // the hooks are const once handed out.
    static const auto hooks = [] {
        auto h = std::make_shared<vitreon::GlassHooks>();
        h->press = true;
        h->focus = true;
        h->ambientTint = true;
        h->modalContent = &modalContent;
        return std::shared_ptr<const vitreon::GlassHooks>(h);
    }();
    return hooks;
}

}  // namespace

namespace fonts {

namespace {

void addResourceFaces(const QStringList& patterns) {
    QDirIterator it(QStringLiteral(":/tavro/fonts"), patterns, QDir::Files);
    while (it.hasNext()) {
        // The faces are stored uncompressed: the font database reads them in
        // place, where adding them by path copied each into memory, and the
        // font engine copied a face again when it first drew with it.
        const QResource face(it.next());
        // fromRawData neither copies nor owns the bytes, so the resource must stay registered as
        // long as the fonts are in use. For a compressed resource data() would return the packed
        // bytes, so such a face is added by path instead, as is an empty one.
        if (face.compressionAlgorithm() == QResource::NoCompression && face.size() > 0)
            QFontDatabase::addApplicationFontFromData(
                QByteArray::fromRawData(reinterpret_cast<const char*>(face.data()), qsizetype(face.size())));
        else
            QFontDatabase::addApplicationFont(face.fileName());
    }
}

}  // namespace

void registerApplicationFonts() {
    static bool done = false;
    if (done) return;
    done = true;
    addResourceFaces({QStringLiteral("Outfit-*.ttf")});
}

void registerTabularFaces() {
    // Only the frosted look sets text in them. The font database reads every
    // byte of a face it is given (1.1 MiB for the four), so they are added
    // when a theme first asks for them rather than at every start.
    static bool done = false;
    if (done) return;
    // Set before the faces are added; textTheme calls this for each non-liquid theme it builds,
    // and later calls must cost nothing.
    done = true;
    addResourceFaces({QStringLiteral("InterTabular-*.otf")});
}

}  // namespace fonts

namespace app_theme {

ThemeInputs build(const TavroPalette& palette, bool liquid) { return ThemeInputs{palette, liquid}; }

ThemeInputs darkTheme() { return build(palettes::projectionBooth(), false); }

TextTheme textTheme(const ThemeInputs& theme) {
    const TavroPalette& p = theme.palette;
    const QString& display = fonts::display;
    // The frosted look sets figures in tabular widths in body and label text.
    const bool tabular = !theme.liquid;
    // Registration comes before the styles that name the family, so that font matching can find it
    // once they are used.
    if (tabular) fonts::registerTabularFaces();
    const QString& body = tabular ? fonts::bodyTabular : fonts::body;
    TextTheme t;
    t.displayLarge = style(display, 30, 700, -0.75, 1.15, p.textPrimary);
    t.displayMedium = style(display, 24, 600, -0.5, 1.2, p.textPrimary);
    t.displaySmall = style(display, 20, 600, -0.3, 1.25, p.textPrimary);
    t.headlineLarge = style(display, 18, 600, -0.2, 1.3, p.textPrimary);
    t.headlineMedium = style(display, 18, 500, -0.2, 1.3, p.textPrimary);
    t.headlineSmall = style(display, 16, 600, -0.15, 1.35, p.textPrimary);
    t.titleLarge = style(display, 16, 500, 0, 1.35, p.textPrimary);
    t.titleMedium = style(display, 16, 500, 0, 1.35, p.textPrimary);
    t.titleSmall = style(display, 14, 500, 0, 1.35, p.textPrimary);
    t.bodyLarge = style(body, 16, 400, 0, 1.5, p.textPrimary, tabular);
    t.bodyMedium = style(body, 14, 400, 0, 1.45, p.textPrimary, tabular);
    // This style and labelSmall take textSecondary, so the mixed colour that modalContent puts in
    // its palette reaches small text through here.
    t.bodySmall = style(body, 12, 400, 0.1, 1.4, p.textSecondary, tabular);
    t.labelLarge = style(body, 14, 600, 0.15, 1.3, p.textPrimary, tabular);
    t.labelMedium = style(body, 12, 500, 0.2, 1.3, p.textPrimary, tabular);
    t.labelSmall = style(body, 11, 500, 0.3, 1.3, p.textSecondary, tabular);
    return t;
}

// Takes textSecondary as it stands: modalContent passes a palette it has already adjusted, while
// install passes the plain one.
vitreon::GlassTheme glassTheme(const TavroPalette& palette) {
    const SurfaceRoles& roles = SurfaceRoles::standard();
    vitreon::GlassTheme g;
    g.textPrimary = palette.textPrimary;
    g.textSecondary = palette.textSecondary;
    g.textTertiary = palette.textTertiary;
    g.accent = palette.primary;
    g.background = palette.background;
    g.surface = palette.surface;
    g.surfaceHighest = palette.surfaceHighest;
    g.surfaceHigh = palette.surfaceHigh;
    g.border = palette.border;
    // Alpha is the top byte, so this is white at 36/255, about 14%, and the hairline below is
    // white at 20/255, about 8%.
    g.outline = 0x24FFFFFF;
    g.hairline = 0x14FFFFFF;
    // The same value as ThemeScope::error, written out in both places; change them together.
    g.danger = 0xFFF04D4D;
    g.controlRadius = roles.controlRadius;
    g.dialogRadius = roles.modalRadius;
    g.compactHeight = 40;
    g.controlHeight = 44;
    g.displayFontFamily = fonts::display;
    g.hooks = applicationHooks();
    return g;
}

Argb glassSecondary(const TavroPalette& palette) { return lerpArgb(palette.textSecondary, palette.textPrimary, 0.5); }

// Both defaults are set from the same inputs, because application views read one scope and the
// glass kit the other; setting just one would leave them showing different themes.
void install(const ThemeInputs& inputs) {
    ThemeScope::setDefaultValue(inputs);
    vitreon::GlassScope::setDefaultValue(vitreon::GlassLook{glassTheme(inputs.palette), {inputs.liquid}});
}

}  // namespace app_theme

void ThemeScope::setTheme(QQuickItem* item, std::optional<ThemeInputs> theme) {
    // The true argument creates the attached object if the item has none yet.
    auto* scope = qobject_cast<ThemeScope*>(qmlAttachedPropertiesObject<ThemeScope>(item, true));
    if (scope) scope->setExplicit(std::move(theme));
}

void ThemeScope::forceLook(const QString& look) { AppThemeController::forceLook(look); }

}  // namespace tavro
