/*
 * Turns stored names and the desktop variable into theme choices, with a default for whatever is
 * not recognised. Both resolve() functions log a rejected name but stay silent when nothing was
 * stored.
 */
#include "player/core/theme/theme_preset.h"

#include <QDebug>
#include <QStringList>

#include <algorithm>

namespace tavro {

namespace theme_preset {

ThemePreset defaultFor() { return ThemePreset::linux; }

std::vector<ThemePreset> availableOn() {
    return {ThemePreset::projectionBooth, ThemePreset::oledBlack, ThemePreset::slate, ThemePreset::linux};
}

ThemePreset resolve(const std::optional<QString>& stored) {
    if (!stored) return defaultFor();
    // Matching against the offered list, not the whole enumeration, is what turns a stored "macos"
    // into the default. The comparison is case-sensitive.
    const auto offered = availableOn();
    for (ThemePreset preset : offered) {
        if (toName(preset) == *stored) return preset;
    }
    qInfo().noquote() << QStringLiteral("[ThemePreset] ignoring stored \"%1\"").arg(*stored);
    return defaultFor();
}

}  // namespace theme_preset

namespace linux_desktop {

// An absent value becomes an empty string, which splits into one empty part and ends as `other`.
LinuxDesktop parse(const std::optional<QString>& value) {
    QStringList parts = value.value_or(QString()).split(QLatin1Char(':'));
    for (QString& part : parts) part = part.trimmed().toLower();
    // The order of these tests decides, not the order of the parts: "KDE:GNOME" is kde, and
    // "pantheon:kde" is elementary.
    auto any = [&](auto test) { return std::any_of(parts.begin(), parts.end(), test); };
    if (any([](const QString& p) { return p == QLatin1String("pantheon"); })) return LinuxDesktop::elementary;
    if (any([](const QString& p) { return p == QLatin1String("kde"); })) return LinuxDesktop::kde;
    // A prefix test, so that "GNOME-Classic" counts too.
    if (any([](const QString& p) { return p.startsWith(QLatin1String("gnome")); })) return LinuxDesktop::gnome;
    return LinuxDesktop::other;
}

Argb defaultAccent(LinuxDesktop desktop) {
    switch (desktop) {
    case LinuxDesktop::kde: return 0xFF3DAEE9;
    case LinuxDesktop::elementary: return 0xFF3689E6;
    case LinuxDesktop::gnome:
    case LinuxDesktop::other: break;
    }
    return 0xFF3584E4;
}

}  // namespace linux_desktop

namespace glass_material {

bool liquidAvailable() { return true; }

GlassMaterial defaultFor() { return liquidAvailable() ? GlassMaterial::liquid : GlassMaterial::frosted; }

// Unlike the preset, any enumeration name is accepted here without asking liquidAvailable().
GlassMaterial resolve(const std::optional<QString>& stored) {
    if (stored) {
        if (auto material = enumFromName<GlassMaterial>(*stored)) return *material;
        qInfo().noquote() << QStringLiteral("[GlassMaterial] ignoring stored \"%1\"").arg(*stored);
    }
    return defaultFor();
}

}  // namespace glass_material

}  // namespace tavro
