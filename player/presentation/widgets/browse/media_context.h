#pragma once

// The context menu of an item on the browse screens: which entries it
// offers (play; go to show; movie details; remove from continue watching)
// and where the navigating ones lead.
//
//   const MediaContextTarget target{item.ref, item.showRef, item.showRef.value_or(item.ref)};
//   for (auto action : mediaContextActionsFor(target)) ...
//   if (auto location = mediaContextLocation(MediaContextAction::goToShow, target)) push(*location);
#include "player/domain/item_detail.h"
#include "player/domain/enum_names.h"

#include <QString>
#include <QVariantList>

#include <optional>
#include <vector>

namespace tavro {

class AppLocalizations;

struct MediaContextTarget {
    ItemRef ref;
    std::optional<ItemRef> showRef;
    // What "Remove from Continue Watching" removes; none offers no removal.
    std::optional<ItemRef> removeRef;
};

enum class MediaContextAction { play, goToShow, movieDetails, removeFromContinueWatching };
TAVRO_ENUM_NAMES(MediaContextAction, "play", "goToShow", "movieDetails", "removeFromContinueWatching");

// Play always; go to show for an episode or an item with a show; movie
// details for a movie; removal when the target has a remove ref.
std::vector<MediaContextAction> mediaContextActionsFor(const MediaContextTarget& target);

// Go to show: an episode's own page (it leads to its show), else the show's;
// movie details: the item's page; none for the others.
std::optional<QString> mediaContextLocation(MediaContextAction action, const MediaContextTarget& target);

// The menu's entries for QML: {action, label, icon, key} each, in order;
// keys are `keyPrefix` + the action's name.
QVariantList mediaContextEntries(const MediaContextTarget& target, const AppLocalizations& texts,
                                 const QString& keyPrefix = QStringLiteral("media-menu-"));

}  // namespace tavro
