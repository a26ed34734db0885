/*
 * Settles what an item's menu offers, where an entry leads and how QML sees it.
 * mediaContextEntries() walks the list from mediaContextActionsFor(), so the presence and order of
 * entries are decided there alone. mediaContextLocation() is asked separately with one action and
 * the same target. Labels are plain strings taken at the time of the call, so a language change
 * needs the entries built again.
 */
#include "player/presentation/widgets/browse/media_context.h"

#include "player/domain/source_navigation.h"
#include "player/l10n/localizations.h"

#include <QVariantMap>

namespace tavro {

std::vector<MediaContextAction> mediaContextActionsFor(const MediaContextTarget& target) {
    std::vector<MediaContextAction> actions{MediaContextAction::play};
    // An episode qualifies even without a show ref, because mediaContextLocation() can use its own
    // ref. An episode with a remove ref gets play, goToShow and removeFromContinueWatching; a
    // movie with neither extra ref gets play and movieDetails.
    if (target.showRef || target.ref.kind == ItemKind::episode) actions.push_back(MediaContextAction::goToShow);
    if (target.ref.kind == ItemKind::movie) actions.push_back(MediaContextAction::movieDetails);
    if (target.removeRef) actions.push_back(MediaContextAction::removeFromContinueWatching);
    return actions;
}

std::optional<QString> mediaContextLocation(MediaContextAction action, const MediaContextTarget& target) {
    switch (action) {
    case MediaContextAction::goToShow:
        // Tested before showRef, so an episode that has a show ref still opens its own page.
        if (target.ref.kind == ItemKind::episode) return detailLocation(SourceTarget{target.ref});
        if (target.showRef) return detailLocation(SourceTarget{*target.showRef});
        // mediaContextActionsFor() doesn't offer goToShow for such a target; this answers a caller
        // that asks anyway.
        return std::nullopt;
    case MediaContextAction::movieDetails: return detailLocation(SourceTarget{target.ref});
    // No location here means there is nothing to navigate to, so the caller has to carry out these
    // actions itself.
    case MediaContextAction::play:
    case MediaContextAction::removeFromContinueWatching: return std::nullopt;
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return std::nullopt;
}

QVariantList mediaContextEntries(const MediaContextTarget& target, const AppLocalizations& texts,
                                 const QString& keyPrefix) {
    QVariantList entries;
    for (const MediaContextAction action : mediaContextActionsFor(target)) {
        QString label, icon;
        // A new action needs a case here, or its entry goes out with an empty label and icon.
        switch (action) {
        case MediaContextAction::play:
            label = texts.commonPlay();
            icon = QStringLiteral("play");
            break;
        case MediaContextAction::goToShow:
            label = texts.mediaMenuGoToShow();
            icon = QStringLiteral("fit");
            break;
        case MediaContextAction::movieDetails:
            label = texts.mediaMenuMovieDetails();
            icon = QStringLiteral("info");
            break;
        case MediaContextAction::removeFromContinueWatching:
            label = texts.mediaMenuRemoveFromContinueWatching();
            icon = QStringLiteral("minus");
            break;
        }
        // The same name serves as the action and ends the key, so play becomes "media-menu-play"
        // under the default prefix.
        const QString name = toName(action);
        entries << QVariantMap{{QStringLiteral("action"), name},
                               {QStringLiteral("label"), label},
                               {QStringLiteral("icon"), icon},
                               {QStringLiteral("key"), keyPrefix + name}};
    }
    return entries;
}

}  // namespace tavro
