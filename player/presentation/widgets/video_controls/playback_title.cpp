/*
 * Picks the primary and secondary title lines from optional detail fields, and falls back to the
 * caller's title when the detail has no usable one.
 */
#include "player/presentation/widgets/video_controls/playback_title.h"

#include "player/l10n/gen/app_localizations.h"

#include <QStringList>

namespace tavro {

namespace {

// Text that is only spaces counts as missing, so a blank show title gives the fallback title and a
// blank episode title adds no stray separator.
std::optional<QString> trimmedNonBlank(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    QString t = text->trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

}  // namespace

PlaybackTitle PlaybackTitle::resolve(const PlaybackTitleFields& detail, bool isEpisode, const AppLocalizations& l10n,
                                     const QString& fallbackTitle) {
    if (!isEpisode) {
        return PlaybackTitle{fallbackTitle,
                             detail.year ? std::optional<QString>(QString::number(*detail.year)) : std::nullopt};
    }
    const auto show = trimmedNonBlank(detail.showTitle);
    if (!show) return PlaybackTitle{fallbackTitle, std::nullopt};
    QStringList parts;
    // The code needs both numbers. With season 2 known but no episode number, the secondary line
    // is the episode title alone, or nothing if that is blank too.
    if (detail.seasonNumber && detail.episodeNumber)
        parts << l10n.playerEpisodeCode(*detail.seasonNumber, *detail.episodeNumber);
    if (auto title = trimmedNonBlank(detail.episodeTitle)) parts << *title;
    return PlaybackTitle{*show, parts.isEmpty() ? std::nullopt : std::optional<QString>(parts.join(QStringLiteral(" · ")))};
}

ChromeTitleLines chromeTitleLines(const std::optional<PlaybackTitle>& resolved, const QString& routeTitle) {
    if (!resolved || resolved->primary.isEmpty()) return {routeTitle, std::nullopt};
    return {resolved->primary, resolved->secondary};
}

}  // namespace tavro
