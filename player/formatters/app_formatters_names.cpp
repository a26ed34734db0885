/*
 * Maps settings choices to texts of the catalogue behind m_l10n, one catalogue entry per choice.
 * The methods keep no state and do not depend on each other. Their switches have no default
 * branch, so a compiler that checks enum switches can report an enumerator without a case; a value
 * that matches none ends in an empty string.
 */
#include "player/formatters/app_formatters.h"

namespace tavro {

QString AppFormatters::updateTrackName(UpdateTrack track) const
{
    switch (track) {
    case UpdateTrack::stable: return m_l10n.updateTrackStable();
    case UpdateTrack::beta: return m_l10n.updateTrackBeta();
    case UpdateTrack::dev: return m_l10n.updateTrackDev();
    }
    return {};
}

QString AppFormatters::updateTrackDescription(UpdateTrack track) const
{
    switch (track) {
    case UpdateTrack::stable: return m_l10n.updateTrackStableDescription();
    case UpdateTrack::beta: return m_l10n.updateTrackBetaDescription();
    case UpdateTrack::dev: return m_l10n.updateTrackDevDescription();
    }
    return {};
}

QString AppFormatters::glassMaterialName(GlassMaterial material) const
{
    // Only liquid is tested, so any other material takes the frosted name.
    return material == GlassMaterial::liquid ? m_l10n.glassMaterialLiquid()
                                             : m_l10n.glassMaterialFrosted();
}

QString AppFormatters::subtitleSizeName(SubtitleSize size) const
{
    switch (size) {
    case SubtitleSize::small: return m_l10n.subtitleSizeSmall();
    case SubtitleSize::medium: return m_l10n.subtitleSizeMedium();
    case SubtitleSize::large: return m_l10n.subtitleSizeLarge();
    case SubtitleSize::extraLarge: return m_l10n.subtitleSizeExtraLarge();
    }
    return {};
}

// The short names are catalogue entries of their own, not cut from the long ones, so a new size
// needs a case here and in subtitleSizeName.
QString AppFormatters::subtitleSizeShortName(SubtitleSize size) const
{
    switch (size) {
    case SubtitleSize::small: return m_l10n.subtitleSizeShortSmall();
    case SubtitleSize::medium: return m_l10n.subtitleSizeShortMedium();
    case SubtitleSize::large: return m_l10n.subtitleSizeShortLarge();
    case SubtitleSize::extraLarge: return m_l10n.subtitleSizeShortExtraLarge();
    }
    return {};
}

QString AppFormatters::themePresetName(ThemePreset preset, LinuxDesktop desktop) const
{
    switch (preset) {
    case ThemePreset::projectionBooth: return m_l10n.themePresetProjectionBooth();
    case ThemePreset::oledBlack: return m_l10n.themePresetOledBlack();
    case ThemePreset::slate: return m_l10n.themePresetSlate();
    case ThemePreset::macos: return m_l10n.themePresetMacos();
    case ThemePreset::linux:
        // Only this preset looks at `desktop`: its name goes into the text if displayName has one
        // for it, otherwise the generic Linux name is used.
        if (const auto name = linux_desktop::displayName(desktop)) return m_l10n.themePresetLinux(*name);
        return m_l10n.themePresetLinuxGeneric();
    }
    return {};
}

QString AppFormatters::videoScalingToast(VideoScaling scaling) const
{
    // As with the glass material, everything except fit takes the second text.
    return scaling == VideoScaling::fit ? m_l10n.videoScalingFitToast()
                                        : m_l10n.videoScalingFillToast();
}

}  // namespace tavro
