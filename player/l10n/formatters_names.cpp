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

QString AppFormatters::themePresetName(ThemePreset preset, LinuxDesktop desktop) const
{
    switch (preset) {
    case ThemePreset::projectionBooth: return m_l10n.themePresetProjectionBooth();
    case ThemePreset::oledBlack: return m_l10n.themePresetOledBlack();
    case ThemePreset::slate: return m_l10n.themePresetSlate();
    case ThemePreset::macos: return m_l10n.themePresetMacos();
    case ThemePreset::linux:
        if (const auto name = linux_desktop::displayName(desktop)) return m_l10n.themePresetLinux(*name);
        return m_l10n.themePresetLinuxGeneric();
    }
    return {};
}

QString AppFormatters::videoScalingToast(VideoScaling scaling) const
{
    return scaling == VideoScaling::fit ? m_l10n.videoScalingFitToast()
                                        : m_l10n.videoScalingFillToast();
}

}  // namespace tavro

namespace tavro {

QString AppFormatters::libraryKindTitle(LibraryKind kind, bool scenes) const
{
    switch (kind) {
    case LibraryKind::movies: return m_l10n.navMovies();
    case LibraryKind::shows: return m_l10n.navShows();
    case LibraryKind::videos: return scenes ? m_l10n.libraryTitleScenes() : m_l10n.libraryTitleVideos();
    }
    return {};
}

QString AppFormatters::libraryTitle(const Library& library) const
{
    return library.title ? *library.title : libraryKindTitle(library.kind, library.scenes);
}

QString AppFormatters::navEntryLabel(const SourceNavEntry& entry) const
{
    if (entry.label)
        return *entry.label;
    if (entry.kind)
        return libraryKindTitle(*entry.kind, entry.scenes);
    return builtinDestinationName(entry.id);
}

QString AppFormatters::navEntryTabLabel(const SourceNavEntry& entry) const
{
    return entry.isShows ? m_l10n.navShowsShort() : navEntryLabel(entry);
}

QString AppFormatters::navDestinationLabel(const NavDestination& destination) const
{
    if (const FilterDestination* filter = destination.filter())
        return filter->label;
    return builtinDestinationName(destination.id());
}

QString AppFormatters::sortName(SortName name) const
{
    switch (name) {
    case SortName::title: return m_l10n.sortTitle();
    case SortName::year: return m_l10n.sortYear();
    case SortName::recentlyAdded: return m_l10n.sortRecentlyAdded();
    case SortName::dateAdded: return m_l10n.sortDateAdded();
    case SortName::rating: return m_l10n.sortRating();
    case SortName::duration: return m_l10n.sortDuration();
    case SortName::popularity: return m_l10n.sortPopularity();
    case SortName::contentRating: return m_l10n.sortContentRating();
    case SortName::releaseDate: return m_l10n.sortReleaseDate();
    case SortName::date: return m_l10n.sortDate();
    case SortName::lastPlayed: return m_l10n.sortLastPlayed();
    case SortName::lastWatched: return m_l10n.sortLastWatched();
    case SortName::mostPlayed: return m_l10n.sortMostPlayed();
    case SortName::watchState: return m_l10n.sortWatchState();
    case SortName::random: return m_l10n.sortRandom();
    }
    return {};
}

QString AppFormatters::categoryFilterName(MediaCategoryFilter category) const
{
    switch (category) {
    case MediaCategoryFilter::movie: return m_l10n.navMovies();
    case MediaCategoryFilter::animeMovie: return m_l10n.filterCategoryAnimeMovies();
    case MediaCategoryFilter::cartoonMovie: return m_l10n.filterCategoryCartoonMovies();
    case MediaCategoryFilter::tvShow: return m_l10n.navShows();
    case MediaCategoryFilter::animeSeries: return m_l10n.filterCategoryAnimeSeries();
    case MediaCategoryFilter::cartoonSeries: return m_l10n.filterCategoryCartoonSeries();
    }
    return {};
}

QString AppFormatters::filterOptionName(const FilterOption& option) const
{
    if (option.category)
        return categoryFilterName(*option.category);
    switch (option.name.value_or(FilterName::unwatched)) {
    case FilterName::unwatched: return m_l10n.navUnwatched();
    case FilterName::unplayed: return m_l10n.filterUnplayed();
    case FilterName::favorites: return m_l10n.navFavorites();
    case FilterName::inProgress: return m_l10n.filterInProgress();
    }
    return {};
}

QString AppFormatters::cleanupPolicyName(CleanupPolicy policy) const
{
    return policy == CleanupPolicy::byDate ? m_l10n.storageCleanupOldestFirst()
                                           : m_l10n.storageCleanupLeastRecentlyUsed();
}

}  // namespace tavro
