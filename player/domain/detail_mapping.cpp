/*
 * Turns a source's item records into page views, and views into player locations and download
 * metadata. Artwork is paired with its source id on the way into a view and cut back to its bare
 * reference text on the way into a download. Films and shows share one template for their common
 * fields, while the two episode mappings differ in how much the source has told them.
 * itemDetailDownloadMetadata skips the views and reads the item directly. Nothing is kept between
 * calls, so each result depends on the arguments alone.
 */
#include "player/domain/detail_mapping.h"

#include "player/domain/source_navigation.h"

#include <algorithm>

namespace tavro {

namespace {

// An absent reference stays absent instead of becoming a SourceArt with an empty value, so callers
// can test for missing art and fall back.
std::optional<SourceArt> artOf(const SourceId& source, const std::optional<ArtworkRef>& ref) {
    if (!ref) return std::nullopt;
    return SourceArt{source, *ref};
}

std::vector<CastView> castOf(const SourceId& source, const std::vector<Person>& people) {
    std::vector<CastView> out;
    out.reserve(people.size());
    // Order and count are kept: a person without a photo still gets an entry.
    for (const Person& p : people) out.push_back(CastView{p.name, p.role, artOf(source, p.photo)});
    return out;
}

// What a film's page and a show's page take alike from the item.
template <typename View>
View titleViewOf(const ItemDetail& detail, const DetailFeatures& features) {
    const ItemSummary& s = detail.summary;
    const SourceId& source = s.ref.sourceId;
    // View has to be default constructible and have every field named below. It is used with
    // MovieView and ShowView, so a field added here must exist in both.
    View view;
    view.target = SourceTarget{s.ref};
    view.title = s.title;
    view.year = s.year;
    view.overview = detail.overview;
    view.genres = detail.genres;
    view.contentRating = detail.contentRating;
    view.rating = detail.rating;
    view.backdrop = artOf(source, s.backdrop);
    view.poster = artOf(source, s.poster);
    view.isFavorite = detail.isFavorite;
    view.trailerUrl = detail.trailerUrl;
    view.cast = castOf(source, detail.cast);
    view.capabilities = features;
    return view;
}

std::optional<QString> artText(const std::optional<SourceArt>& art) {
    if (!art) return std::nullopt;
    return art->ref.value;
}

}  // namespace

QString isoUtcText(const QDateTime& time) {
    // The pattern carries no zone, so the Z is true only because of the conversion before it:
    // 21:15:00.250 at one hour ahead of UTC becomes 20:15:00.250Z.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
}

std::optional<Progress> progressFromUserState(const UserState& state, std::optional<int> durationSeconds,
                                              const std::optional<QDateTime>& lastPlayedAt) {
    const int position = state.progressSeconds.value_or(0);
    // A watched item gets past this even at position 0, since a source may report it watched
    // without giving any seconds.
    if (!state.watched && position < 1) return std::nullopt;
    double percentage = 100.0;
    if (!state.watched) {
        // A missing or zero duration gives 0 % and also keeps the division below from dividing by
        // zero.
        if (!durationSeconds || *durationSeconds < 1) {
            percentage = 0.0;
        } else {
            // The cast comes before the division, otherwise 600 / 6000 would be cut to 0 as
            // integers instead of giving 10 %. A position past the end, such as 7000 of 6000, is
            // held at 100 %, but positionSeconds below still reports 7000.
            percentage = std::clamp(static_cast<double>(position) / *durationSeconds * 100.0, 0.0, 100.0);
        }
    }
    Progress progress;
    progress.positionSeconds = position;
    progress.durationSeconds = durationSeconds;
    progress.percentage = percentage;
    progress.watched = state.watched;
    if (lastPlayedAt && lastPlayedAt->isValid()) progress.lastWatchedAt = isoUtcText(*lastPlayedAt);
    return progress;
}

Progress watchedProgress(const std::optional<Progress>& old, const QDateTime& nowUtc) {
    Progress progress;
    // The old position is kept although the item is now watched; resumeSeconds gives none for
    // watched progress, so it does not become a resume point. Without old progress the position is
    // 0 and the duration unset.
    progress.positionSeconds = old ? old->positionSeconds : 0;
    progress.durationSeconds = old ? old->durationSeconds : std::nullopt;
    progress.percentage = 100.0;
    progress.watched = true;
    progress.lastWatchedAt = isoUtcText(nowUtc);
    return progress;
}

DetailFeatures sourceFeatures(const MediaSource& source) {
    return detailFeaturesOf(source.capabilities());
}

MovieView movieViewFromSource(const ItemDetail& detail, const DetailFeatures& features) {
    const ItemSummary& s = detail.summary;
    MovieView view = titleViewOf<MovieView>(detail, features);
    view.runtimeMinutes = runtimeMinutesOf(s.durationSeconds);
    view.progress = progressFromUserState(s.userState, s.durationSeconds, s.lastPlayedAt);
    view.files = filesFromVersions(detail.versions);
    return view;
}

ShowView showViewFromSource(const ItemDetail& detail, const std::vector<ItemSummary>& seasons,
                            const DetailFeatures& features) {
    ShowView view = titleViewOf<ShowView>(detail, features);
    for (const ItemSummary& child : seasons) {
        // A season is identified by its number, so a child without one is skipped. The others keep
        // the source's order; nothing is sorted here.
        if (!child.index) continue;
        SeasonView season;
        season.number = *child.index;
        season.target = SourceTarget{child.ref};
        // The status is left unset when the source said nothing. The count is tested for presence,
        // not for its value, so a known count of 0 still gives a status.
        if (child.userState.watched || child.userState.unwatchedCount)
            season.watchStatus = WatchStatus{child.userState.watched, std::nullopt, child.userState.unwatchedCount};
        view.seasons.push_back(std::move(season));
    }
    return view;
}

EpisodeView episodeViewFromSourceDetail(const ItemDetail& detail, const DetailFeatures& features) {
    const ItemSummary& s = detail.summary;
    const SourceId& source = s.ref.sourceId;
    EpisodeView view;
    view.target = SourceTarget{s.ref};
    // Left unset without a show, which makes episodePlayerLocation and episodeDownloadMetadata
    // leave out the show id.
    if (detail.show) view.showTarget = SourceTarget{*detail.show};
    view.showTitle = s.showTitle.value_or(QString());
    // The view holds plain numbers, so a missing season or episode becomes 0 and the code reads
    // S00E00.
    view.seasonNumber = s.parentIndex.value_or(0);
    view.episodeNumber = s.index.value_or(0);
    view.title = s.title;
    view.overview = detail.overview;
    view.airDate = s.airDate;
    view.runtimeMinutes = runtimeMinutesOf(s.durationSeconds);
    // An episode's own backdrop serves as its still; the show's artwork goes into separate fields.
    view.still = artOf(source, s.backdrop);
    view.showBackdrop = artOf(source, detail.showBackdrop);
    view.showPoster = artOf(source, detail.showPoster);
    view.progress = progressFromUserState(s.userState, s.durationSeconds, s.lastPlayedAt);
    view.files = filesFromVersions(detail.versions);
    view.hasFiles = !detail.versions.empty();
    view.capabilities = features;
    return view;
}

EpisodeView episodeViewFromSource(const ItemSummary& s, int seasonNumber, const DetailFeatures& features,
                                  const std::optional<ArtworkRef>& showPoster, const SourceTarget& show,
                                  const QString& showTitle) {
    const SourceId& source = s.ref.sourceId;
    EpisodeView view;
    view.target = SourceTarget{s.ref};
    view.showTarget = show;
    view.showTitle = s.showTitle.value_or(showTitle);
    // The entry's own values win and the arguments only fill gaps: parentIndex 2 with seasonNumber
    // 3 gives season 2. The show title above follows the same rule.
    view.seasonNumber = s.parentIndex.value_or(seasonNumber);
    view.episodeNumber = s.index.value_or(0);
    view.title = s.title;
    view.overview = s.overview;
    view.airDate = s.airDate;
    view.runtimeMinutes = runtimeMinutesOf(s.durationSeconds);
    view.still = artOf(source, s.backdrop);
    view.showPoster = artOf(source, showPoster);
    view.progress = progressFromUserState(s.userState, s.durationSeconds, s.lastPlayedAt);
    // A list entry names no more than its default version, so the file gets that id and otherwise
    // keeps its defaults apart from the flag set here. hasFiles below tests the same field and
    // must go on agreeing with the list.
    if (s.defaultVersionId) {
        MediaFile file;
        file.id = *s.defaultVersionId;
        file.directPlaySupported = true;
        view.files.push_back(std::move(file));
    }
    view.hasFiles = s.defaultVersionId.has_value();
    view.capabilities = features;
    return view;
}

QString moviePlayerLocation(const MovieView& view, const MediaFile& file) {
    return sourcePlayerLocation(view.target.ref, file.id, view.title);
}

QString episodePlayerLocation(const EpisodeView& view, const MediaFile& file, std::optional<int> resumeSeconds) {
    // The pairs are handed on in this order. The season is written even when it is 0, while the
    // show id and resume point appear only when known. Inside this function resumeSeconds is the
    // parameter, which hides the function of that name.
    std::vector<std::pair<QString, QString>> extra;
    if (view.showTarget) extra.emplace_back(QStringLiteral("showId"), view.showTarget->ref.id);
    extra.emplace_back(QStringLiteral("seasonNumber"), QString::number(view.seasonNumber));
    if (resumeSeconds) extra.emplace_back(QStringLiteral("resume"), QString::number(*resumeSeconds));
    return sourcePlayerLocation(view.target.ref, file.id, view.fullTitle(), extra);
}

std::optional<EpisodeView> resolveSelectedEpisode(const std::optional<QString>& selectedId,
                                                  const std::vector<EpisodeView>& episodes) {
    // This return is what lets the last line call front(). An id that is not in the list, for
    // instance one from another season, ends there too.
    if (episodes.empty()) return std::nullopt;
    if (selectedId) {
        for (const EpisodeView& e : episodes)
            if (e.id() == *selectedId) return e;
    }
    return episodes.front();
}

std::optional<int> resumeSeconds(const EpisodeView& episode) {
    // Progress is tested first because the other two conditions read through it. The limit is
    // exclusive: 30 gives none and 31 gives 31.
    if (!episode.progress || episode.progress->watched || episode.progress->positionSeconds <= 30) return std::nullopt;
    return episode.progress->positionSeconds;
}

DownloadMetadata movieDownloadMetadata(const MovieView& view) {
    DownloadMetadata m;
    m.title = view.title;
    m.mediaType = MediaType::movie;
    m.posterRef = artText(view.poster);
    m.backdropRef = artText(view.backdrop);
    m.overview = view.overview;
    m.runtimeMinutes = view.runtimeMinutes;
    // The list is copied even when empty, so a film's genres are always set, unlike an episode's,
    // which stay unset.
    m.genres = view.genres;
    m.rating = view.rating;
    m.year = view.year;
    m.contentRating = view.contentRating;
    return m;
}

DownloadMetadata episodeDownloadMetadata(const EpisodeView& view) {
    DownloadMetadata m;
    m.title = view.showTitle + QStringLiteral(" - ") + view.episodeCode() + QStringLiteral(": ") + view.title;
    m.mediaType = MediaType::episode;
    // The poster falls back to the show's when there is no still, but the thumbnail does not. With
    // both present, the still is poster and thumbnail and the show's poster appears only in
    // showPosterRef.
    m.posterRef = view.still ? artText(view.still) : artText(view.showPoster);
    m.backdropRef = artText(view.showBackdrop);
    m.thumbnailRef = artText(view.still);
    m.overview = view.overview;
    m.runtimeMinutes = view.runtimeMinutes;
    m.seasonNumber = view.seasonNumber;
    m.episodeNumber = view.episodeNumber;
    m.showTitle = view.showTitle;
    m.airDate = view.airDate;
    if (view.showTarget) m.showId = view.showTarget->ref.id;
    m.showPosterRef = artText(view.showPoster);
    return m;
}

DownloadMetadata itemDetailDownloadMetadata(const ItemDetail& detail) {
    const ItemSummary& s = detail.summary;
    const auto refText = [](const std::optional<ArtworkRef>& ref) {
        return ref ? std::optional<QString>(ref->value) : std::nullopt;
    };
    DownloadMetadata m;
    m.title = s.title;
    // Every kind other than an episode, a video included, counts as a movie.
    m.mediaType = s.ref.kind == ItemKind::episode ? MediaType::episode : MediaType::movie;
    m.posterRef = refText(s.poster);
    m.backdropRef = refText(s.backdrop);
    // The detail's text wins whenever it is present; the list's text is used only when the detail
    // has none.
    m.overview = detail.overview ? detail.overview : s.overview;
    m.runtimeMinutes = runtimeMinutesOf(s.durationSeconds);
    m.genres = detail.genres;
    m.rating = detail.rating;
    m.contentRating = detail.contentRating;
    m.year = s.year;
    // Missing numbers stay unset here, whereas the episode views turn them into 0.
    m.seasonNumber = s.parentIndex;
    m.episodeNumber = s.index;
    // The detail's show comes before the one the summary names; with neither, the id stays unset.
    if (detail.show) m.showId = detail.show->id;
    else if (s.showRef) m.showId = s.showRef->id;
    m.showTitle = s.showTitle;
    m.showPosterRef = refText(detail.showPoster);
    m.airDate = s.airDate;
    return m;
}

}  // namespace tavro
