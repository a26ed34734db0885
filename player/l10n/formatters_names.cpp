/*
 * Maps ids, enum values and navigation entries to catalogue messages. A text the user or server
 * supplied comes first where one exists, then the name of a library kind, then the built-in name
 * of a destination id. The enum switches list their cases without a default, so a compiler can
 * warn when an enumerator is added, and the empty text after them is reached only by a value
 * outside the enum.
 */
#include "player/l10n/domain_formatters.h"

namespace tavro {

QString DomainFormatters::builtinDestinationName(const QString& id) const
{
    using Text = QString (AppLocalizations::*)() const;
    // Holds pointers to the message methods, not their texts. The table is therefore built once
    // and shared by formatters of all languages; the text is fetched from this formatter's
    // catalogue on a match.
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
        // The comparison is exact, including case: "home" matches, "Home" does not and is returned
        // as it is.
        if (id == QStringView(key))
            return (m_l10n.*text)();
    }
    return id;
}

// Several enumerators and messages differ in name, for instance addedAt reads as sortDateAdded and
// runtime as sortDuration.
QString DomainFormatters::sortFieldName(SortField field) const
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

// The scenes flag matters only for videos; movies and shows ignore it.
QString DomainFormatters::libraryKindTitle(LibraryKind kind, bool scenes) const
{
    switch (kind) {
    case LibraryKind::movies: return m_l10n.navMovies();
    case LibraryKind::shows: return m_l10n.navShows();
    case LibraryKind::videos: return scenes ? m_l10n.libraryTitleScenes() : m_l10n.libraryTitleVideos();
    }
    return {};
}

// Only an absent title falls back to the kind. A title that is present but empty is returned
// empty.
QString DomainFormatters::libraryTitle(const Library& library) const
{
    return library.title ? *library.title : libraryKindTitle(library.kind, library.scenes);
}

// The order decides: an entry with both a label and a kind shows the label, and the id is
// consulted only when both are absent.
QString DomainFormatters::navEntryLabel(const SourceNavEntry& entry) const
{
    if (entry.label)
        return *entry.label;
    if (entry.kind)
        return libraryKindTitle(*entry.kind, entry.scenes);
    return builtinDestinationName(entry.id);
}

// isShows is tested before anything else, so such an entry gets the short form here even when it
// has a custom label, which navEntryLabel would show.
QString DomainFormatters::navEntryTabLabel(const SourceNavEntry& entry) const
{
    return entry.isShows ? m_l10n.navShowsShort() : navEntryLabel(entry);
}

QString DomainFormatters::navDestinationLabel(const NavDestination& destination) const
{
    // A null pointer means the destination is not a saved filter, and its id is looked up instead.
    // An id outside the built-in table then appears unchanged.
    if (const FilterDestination* filter = destination.filter())
        return filter->label;
    return builtinDestinationName(destination.id());
}

// Separate from sortFieldName because it has finer names: recentlyAdded, date, lastWatched and
// mostPlayed have no counterpart there. Where the two overlap they use the same message, so
// dateAdded here and addedAt there read alike.
QString DomainFormatters::sortName(SortName name) const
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

// Plain films and series reuse the navigation texts, so rewording navMovies or navShows changes
// these filters too.
QString DomainFormatters::categoryFilterName(MediaCategoryFilter category) const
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

QString DomainFormatters::filterOptionName(const FilterOption& option) const
{
    // A category takes precedence over a name if both are set.
    if (option.category)
        return categoryFilterName(*option.category);
    // An option with neither category nor name reads as unwatched.
    switch (option.name.value_or(FilterName::unwatched)) {
    case FilterName::unwatched: return m_l10n.navUnwatched();
    case FilterName::unplayed: return m_l10n.filterUnplayed();
    case FilterName::favorites: return m_l10n.navFavorites();
    case FilterName::inProgress: return m_l10n.filterInProgress();
    }
    return {};
}

QString DomainFormatters::cleanupPolicyName(CleanupPolicy policy) const
{
    // Any policy other than byDate gets the least-recently-used text, so a new enumerator would
    // take it without a compiler warning.
    return policy == CleanupPolicy::byDate ? m_l10n.storageCleanupOldestFirst()
                                           : m_l10n.storageCleanupLeastRecentlyUsed();
}

}  // namespace tavro
