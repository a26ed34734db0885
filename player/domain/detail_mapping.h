#pragma once

// How the detail pages turn a source's item records into their view records,
// the watch progress of an item, the actions a source allows, the player
// locations of a film or an episode and the descriptive data of a download.
// Everything here is pure.
//
//   MovieView view = movieViewFromSource(detail, sourceFeatures(*source));
//   router.push(moviePlayerLocation(view, view.files.front()));
#include "player/domain/detail_view.h"
#include "player/domain/download_request.h"
#include "player/domain/media_source.h"

#include <QDateTime>

#include <optional>
#include <vector>

namespace tavro {

MovieView movieViewFromSource(const ItemDetail& detail, const DetailFeatures& features);
// `seasons` are the show's children as the source gave them; children without
// an index are left out.
ShowView showViewFromSource(const ItemDetail& detail, const std::vector<ItemSummary>& seasons,
                            const DetailFeatures& features);
// An episode opened on its own page.
EpisodeView episodeViewFromSourceDetail(const ItemDetail& detail, const DetailFeatures& features);
// One entry of a season's episode list. Its files are the default version
// alone (or nothing); the show page reads the chosen episode's full list.
EpisodeView episodeViewFromSource(const ItemSummary& episode, int seasonNumber, const DetailFeatures& features,
                                  const std::optional<ArtworkRef>& showPoster, const SourceTarget& show,
                                  const QString& showTitle);

// None for an untouched item (not watched, under one second in).
std::optional<Progress> progressFromUserState(const UserState& state, std::optional<int> durationSeconds,
                                              const std::optional<QDateTime>& lastPlayedAt);
// The progress an item shows once marked watched: its old position and
// duration, 100 %, watched now.
Progress watchedProgress(const std::optional<Progress>& old, const QDateTime& nowUtc);
// UTC ISO-8601 with milliseconds ("2024-03-01T20:15:00.000Z").
QString isoUtcText(const QDateTime& time);

DetailFeatures sourceFeatures(const MediaSource& source);

// The player of a film's file.
QString moviePlayerLocation(const MovieView& view, const MediaFile& file);
// The player of an episode's file: the full title, the show id (when there
// is a show), the season and the resume point (when given).
QString episodePlayerLocation(const EpisodeView& view, const MediaFile& file, std::optional<int> resumeSeconds);

// The episode a show page puts in its hero: the selected one when this list
// has it, else the list's first; none for an empty list.
std::optional<EpisodeView> resolveSelectedEpisode(const std::optional<QString>& selectedId,
                                                  const std::vector<EpisodeView>& episodes);
// Where an episode resumes: past 30 seconds and not watched; else none.
std::optional<int> resumeSeconds(const EpisodeView& episode);

DownloadMetadata movieDownloadMetadata(const MovieView& view);
// Titled "<show> - S01E02: <episode title>".
DownloadMetadata episodeDownloadMetadata(const EpisodeView& view);
// An item opened on the generic item page (a video, a folder's file): an
// episode when it is one, else a movie.
DownloadMetadata itemDetailDownloadMetadata(const ItemDetail& detail);

}  // namespace tavro
