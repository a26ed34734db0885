#pragma once

#include <QString>

#include <optional>

namespace tavro {

// Theme presets, in this order.
enum class ThemePreset { projectionBooth, oledBlack, slate, macos, linux };

// The Linux desktop the system preset follows; the label names it for people
// ("GNOME", "KDE Plasma") when it is known.
struct LinuxDesktop {
    std::optional<QString> displayLabel;
    friend bool operator==(const LinuxDesktop&, const LinuxDesktop&) = default;
};

// The material of glass surfaces.
enum class GlassMaterial { liquid, frosted };

}  // namespace tavro
