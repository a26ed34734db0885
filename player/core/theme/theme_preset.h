#pragma once

// The appearance choices a user makes, and the Linux desktop families whose
// look the system preset follows.
#include "player/domain/enum_names.h"

#include <QString>

#include <optional>
#include <vector>

// moc takes its predefined macros from the compiler's GNU mode, which defines
// `linux`; the enumerations below use the word as a name.
#if defined(Q_MOC_RUN) && defined(linux)
#undef linux
#endif

namespace tavro {

using Argb = quint32;

// Theme presets, in this order; stored by name under "theme_preset".
enum class ThemePreset { projectionBooth, oledBlack, slate, macos, linux };
#ifndef Q_MOC_RUN
TAVRO_ENUM_NAMES(ThemePreset, "projectionBooth", "oledBlack", "slate", "macos", "linux");
#endif

// The desktop family named by XDG_CURRENT_DESKTOP.
enum class LinuxDesktop { gnome, kde, elementary, other };
#ifndef Q_MOC_RUN
TAVRO_ENUM_NAMES(LinuxDesktop, "gnome", "kde", "elementary", "other");
#endif

// The material of glass surfaces; stored by name under "glass_material".
enum class GlassMaterial { liquid, frosted };
#ifndef Q_MOC_RUN
TAVRO_ENUM_NAMES(GlassMaterial, "liquid", "frosted");
#endif

namespace theme_preset {
// The preset of a fresh install on this platform: the desktop's own look.
ThemePreset defaultFor();
// The presets offered here, in enumeration order. The host's accent does not
// exist on Linux, so `macos` is not offered.
std::vector<ThemePreset> availableOn();
// The stored name's preset when it is offered here; otherwise the default
// (an unknown stored name is logged).
ThemePreset resolve(const std::optional<QString>& stored);
}  // namespace theme_preset

namespace linux_desktop {
// The family of an XDG_CURRENT_DESKTOP value ("ubuntu:GNOME", "KDE", ...).
LinuxDesktop parse(const std::optional<QString>& value);
Argb defaultAccent(LinuxDesktop desktop);
// The family's name for people, none for an unknown desktop.
inline std::optional<QString> displayName(LinuxDesktop desktop) {
    switch (desktop) {
    case LinuxDesktop::gnome: return QStringLiteral("GNOME");
    case LinuxDesktop::kde: return QStringLiteral("KDE Plasma");
    case LinuxDesktop::elementary: return QStringLiteral("elementary OS");
    case LinuxDesktop::other: break;
    }
    return std::nullopt;
}
}  // namespace linux_desktop

namespace glass_material {
// Whether the liquid look can be chosen here. The renderer may still be
// unable to run the lens; views then fall back to frosted glass.
bool liquidAvailable();
GlassMaterial defaultFor();
GlassMaterial resolve(const std::optional<QString>& stored);
}  // namespace glass_material

}  // namespace tavro
