#pragma once

// What the player offers next near the end of an episode or of a scene of a
// play sequence, and when.
#include "player/domain/media_segment.h"
#include "player/domain/playback_sequence.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <vector>

namespace tavro {

class AppLocalizations;

// One episode of the current season as the up-next controller lists it.
struct UpNextCandidate {
    QString id;
    int seasonNumber = 0;
    int episodeNumber = 0;
    std::optional<QString> title;
    QStringList fileIds;  // playable files, in order
    std::optional<QString> thumbnailUrl;

    friend bool operator==(const UpNextCandidate&, const UpNextCandidate&) = default;
};

struct UpNextTarget {
    // Set when the next item comes from a play sequence; the fields below then
    // describe that item.
    std::optional<SequenceNeighbour> neighbour;
    QString itemId;
    QString fileId;
    int seasonNumber = 0;
    int episodeNumber = 0;
    std::optional<QString> title;
    std::optional<QString> stillUrl;
    bool seasonPremiere = false;

    // The next item of a play sequence: its title and default version.
    static UpNextTarget forNeighbour(const SequenceNeighbour& neighbour);

    // "S1E2": season and episode without leading zeros.
    QString episodeCode() const;
    // The next player route's title: the neighbour's title, else the code,
    // " - " and the title (the code alone without a title).
    QString routeTitle() const;
    // "Next season" for a premiere, else "Next up".
    QString eyebrow(const AppLocalizations& l10n) const;
    // "Next up · S1E3" (a neighbour by its title).
    QString pillLabel(const AppLocalizations& l10n) const;
    // The card's secondary line: the neighbour's subtitle, else the code.
    std::optional<QString> secondaryLine() const;
    // The card's title: the title, else "Episode " and the number.
    QString cardTitle(const AppLocalizations& l10n) const;

    friend bool operator==(const UpNextTarget&, const UpNextTarget&) = default;
};

// Whether to offer the next item now. Credits segments decide alone once
// they exist: the offer comes when one is reached. Without them: in the last
// 60 s, or for a scene in its scene window.
bool shouldOfferUpNext(std::chrono::microseconds duration, std::chrono::microseconds position,
                       const std::vector<MediaSegment>& segments, bool isScene);
// 10 % of a scene's length, at least 10 s and at most 60 s.
std::chrono::microseconds sceneUpNextWindow(std::chrono::microseconds duration);
bool hasCreditsSegment(const std::vector<MediaSegment>& segments);
// The candidate after `index` in the season; none at the end or for a
// candidate without files.
std::optional<UpNextTarget> resolveInSeasonNext(const std::vector<UpNextCandidate>& candidates, int index);
// The next season's first numbered episode (lowest episode number above 0,
// the first listed on a tie).
std::optional<UpNextTarget> resolveSeasonPremiere(const std::vector<UpNextCandidate>& candidates);

}  // namespace tavro
