#pragma once

// The two title lines of the playback chrome: an episode shows its show's
// name large with the episode code and title above it; a film shows its
// title with its year above it.
#include <QString>

#include <optional>

namespace tavro {

class AppLocalizations;

// What the title reads of the item's playback detail.
struct PlaybackTitleFields {
    std::optional<QString> showTitle;
    std::optional<int> seasonNumber;
    std::optional<int> episodeNumber;
    std::optional<QString> episodeTitle;
    std::optional<int> year;
};

struct PlaybackTitle {
    QString primary;
    std::optional<QString> secondary;

    static PlaybackTitle resolve(const PlaybackTitleFields& detail, bool isEpisode, const AppLocalizations& l10n,
                                 const QString& fallbackTitle);

    friend bool operator==(const PlaybackTitle&, const PlaybackTitle&) = default;
};

// What the chrome is given: the resolved primary line unless it is empty,
// else the route's title; no kicker before the detail is known or when the
// primary line is empty.
struct ChromeTitleLines {
    QString title;
    std::optional<QString> kicker;
    friend bool operator==(const ChromeTitleLines&, const ChromeTitleLines&) = default;
};
ChromeTitleLines chromeTitleLines(const std::optional<PlaybackTitle>& resolved, const QString& routeTitle);

}  // namespace tavro
