/*
 * Decides when the next item is offered, which one it is and what the offer says. Episodes become
 * targets through targetOf(), which needs a playable file, while forNeighbour() wraps an item of a
 * sequence. That path sets no season or episode number, so the texts that would show an episode
 * code look at neighbour first.
 */
#include "player/presentation/widgets/video_controls/up_next.h"

#include "player/l10n/gen/app_localizations.h"

namespace tavro {

using std::chrono::microseconds;
using std::chrono::seconds;

namespace {

std::optional<UpNextTarget> targetOf(const UpNextCandidate& c, bool premiere) {
    if (c.fileIds.isEmpty()) return std::nullopt;
    UpNextTarget t;
    t.itemId = c.id;
    t.fileId = c.fileIds.first();
    t.seasonNumber = c.seasonNumber;
    t.episodeNumber = c.episodeNumber;
    t.title = c.title;
    t.stillUrl = c.thumbnailUrl;
    t.seasonPremiere = premiere;
    return t;
}

}  // namespace

UpNextTarget UpNextTarget::forNeighbour(const SequenceNeighbour& neighbour) {
    UpNextTarget t;
    t.neighbour = neighbour;
    // Without a default version the file id is empty and the target is still returned, unlike in
    // targetOf().
    t.fileId = neighbour.item.defaultVersionId.value_or(QString());
    t.title = neighbour.item.title;
    return t;
}

QString UpNextTarget::episodeCode() const {
    return QStringLiteral("S%1E%2").arg(seasonNumber).arg(episodeNumber);
}

QString UpNextTarget::routeTitle() const {
    if (neighbour) return neighbour->item.title;
    if (!title) return episodeCode();
    // Season 2, episode 6 titled "Undertow" gives "S2E6 - Undertow".
    return episodeCode() + QStringLiteral(" - ") + *title;
}

QString UpNextTarget::eyebrow(const AppLocalizations& l10n) const {
    return seasonPremiere ? l10n.videoUpNextSeason() : l10n.nextUpNextUp();
}

QString UpNextTarget::pillLabel(const AppLocalizations& l10n) const {
    const QString label = neighbour ? neighbour->item.title : episodeCode();
    return l10n.videoUpNextPill(eyebrow(l10n), label);
}

std::optional<QString> UpNextTarget::secondaryLine() const {
    if (neighbour) return neighbour->item.subtitle;
    return episodeCode();
}

QString UpNextTarget::cardTitle(const AppLocalizations& l10n) const {
    if (title) return *title;
    return l10n.upNextEpisodeFallback(episodeNumber);
}

bool shouldOfferUpNext(microseconds duration, microseconds position, const std::vector<MediaSegment>& segments,
                       bool isScene) {
    const qint64 positionMs = position.count() / 1000;
    bool credits = false;
    for (const auto& segment : segments) {
        if (segment.type != SegmentType::credits) continue;
        // Only the start is compared, so the offer stays due after the segment has ended.
        if (positionMs >= segment.startMs) return true;
        credits = true;
    }
    // Known credits that haven't been reached rule out the time window below, even in the last
    // minute.
    if (credits) return false;
    // With a duration of zero the remaining time would fall within the window at once.
    if (duration.count() <= 0) return false;
    const microseconds window = isScene ? sceneUpNextWindow(duration) : microseconds(seconds(60));
    return duration - position <= window;
}

// A tenth of the duration, held between 10 and 60 seconds: 1 minute gives 10 s, 5 minutes give 30
// s, 20 minutes give 60 s.
microseconds sceneUpNextWindow(microseconds duration) {
    const microseconds w(duration.count() / 10);
    if (w < seconds(10)) return seconds(10);
    if (w <= seconds(60)) return w;
    return seconds(60);
}

bool hasCreditsSegment(const std::vector<MediaSegment>& segments) {
    for (const auto& s : segments)
        if (s.type == SegmentType::credits) return true;
    return false;
}

std::optional<UpNextTarget> resolveInSeasonNext(const std::vector<UpNextCandidate>& candidates, int index) {
    // Adding to the index avoids size() - 1, which would wrap round for an empty list.
    if (index < 0 || std::size_t(index) + 1 >= candidates.size()) return std::nullopt;
    return targetOf(candidates[std::size_t(index) + 1], false);
}

std::optional<UpNextTarget> resolveSeasonPremiere(const std::vector<UpNextCandidate>& candidates) {
    const UpNextCandidate* best = nullptr;
    for (const auto& c : candidates) {
        if (c.episodeNumber <= 0) continue;
        // The list needn't be sorted: 3, 1, 2 picks 1. On equal numbers the earlier entry stays.
        if (!best || c.episodeNumber < best->episodeNumber) best = &c;
    }
    if (!best) return std::nullopt;
    // If the chosen episode has no file the result is empty; later episodes aren't tried.
    return targetOf(*best, true);
}

}  // namespace tavro
