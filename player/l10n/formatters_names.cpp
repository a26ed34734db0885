#include "player/l10n/app_formatters.h"

namespace tavro {

QString AppFormatters::builtinDestinationName(const QString& id) const
{
    using Text = QString (AppLocalizations::*)() const;
    static const std::pair<const char16_t*, Text> names[] = {
        {u"search", &AppLocalizations::navSearch},
        {u"home", &AppLocalizations::navHome},
        {u"continue_watching", &AppLocalizations::nextUpContinueWatching},
        {u"movies", &AppLocalizations::navMovies},
        {u"shows", &AppLocalizations::navShows},
        {u"calendar", &AppLocalizations::navCalendar},
        {u"recently_added", &AppLocalizations::navRecentlyAdded},
        {u"unwatched", &AppLocalizations::navUnwatched},
        {u"favorites", &AppLocalizations::navFavorites},
        {u"collections", &AppLocalizations::navCollections},
        {u"downloads", &AppLocalizations::navDownloads},
        {u"settings", &AppLocalizations::settingsTitle},
    };
    for (const auto& [key, text] : names) {
        if (id == QStringView(key))
            return (m_l10n.*text)();
    }
    return id;
}

QString AppFormatters::sortFieldName(SortField field) const
{
    switch (field) {
    case SortField::title: return m_l10n.sortTitle();
    case SortField::year: return m_l10n.sortYear();
    case SortField::addedAt: return m_l10n.sortDateAdded();
    case SortField::rating: return m_l10n.sortRating();
    case SortField::runtime: return m_l10n.sortDuration();
    case SortField::popularity: return m_l10n.sortPopularity();
    case SortField::contentRating: return m_l10n.sortContentRating();
    case SortField::releaseDate: return m_l10n.sortReleaseDate();
    case SortField::lastPlayed: return m_l10n.sortLastPlayed();
    case SortField::watchState: return m_l10n.sortWatchState();
    case SortField::random: return m_l10n.sortRandom();
    }
    return {};
}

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

QString AppFormatters::themePresetName(ThemePreset preset, const LinuxDesktop& desktop) const
{
    switch (preset) {
    case ThemePreset::projectionBooth: return m_l10n.themePresetProjectionBooth();
    case ThemePreset::oledBlack: return m_l10n.themePresetOledBlack();
    case ThemePreset::slate: return m_l10n.themePresetSlate();
    case ThemePreset::macos: return m_l10n.themePresetMacos();
    case ThemePreset::linux:
        return desktop.displayLabel ? m_l10n.themePresetLinux(*desktop.displayLabel)
                                    : m_l10n.themePresetLinuxGeneric();
    }
    return {};
}

QString AppFormatters::videoScalingToast(VideoScaling scaling) const
{
    return scaling == VideoScaling::fit ? m_l10n.videoScalingFitToast()
                                        : m_l10n.videoScalingFillToast();
}

}  // namespace tavro
