#pragma once

// Where a play queue comes from and how it travels in a route's query.
#include "player/domain/enum_names.h"
#include "player/domain/item_detail.h"

#include <QHash>
#include <QMap>
#include <QString>

#include <optional>
#include <set>

namespace tavro {

// Names travel in routes.
enum class SequenceOrigin { library, search, continueWatching };
TAVRO_ENUM_NAMES(SequenceOrigin, "library", "search", "continueWatching");

struct PlaybackSequence {
    SequenceOrigin origin = SequenceOrigin::library;
    int seqPos = 0;
    std::optional<QString> sortId;
    std::optional<bool> descending;
    std::set<QString> filterIds;
    std::optional<QString> query;

    // "seq", "seqPos" always; "seqSort", "seqDesc" ("1"/"0"), "seqFilter"
    // (sorted, joined by ","), "seqQ" when present.
    QMap<QString, QString> toQuery() const;
    // None when the origin or position is missing or bad, the position is
    // negative, or "seqDesc" is neither "0" nor "1".
    static std::optional<PlaybackSequence> fromQuery(const QMap<QString, QString>& params);
    PlaybackSequence at(int position) const;
    // "PlaybackSequence(<query map>)"
    QString toString() const;

    friend bool operator==(const PlaybackSequence&, const PlaybackSequence&) = default;
};

size_t qHash(const PlaybackSequence& s, size_t seed = 0) noexcept;

struct SequenceNeighbour {
    ItemSummary item;
    int seqPos = 0;

    friend bool operator==(const SequenceNeighbour&, const SequenceNeighbour&) = default;
};

struct SequenceNeighbours {
    std::optional<SequenceNeighbour> previous;
    std::optional<SequenceNeighbour> next;

    bool isEmpty() const { return !previous && !next; }

    friend bool operator==(const SequenceNeighbours&, const SequenceNeighbours&) = default;
};

}  // namespace tavro
