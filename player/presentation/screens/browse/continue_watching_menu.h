#pragma once

// The menu of a continue-watching card on the home page and the All servers
// listing, and the removal it offers: the item's details and, where its
// source allows it, "Remove from Continue Watching".
//
//   QVariantList entries = continueWatchingMenu(item, source.get(), texts, QStringLiteral("home-continue-"));
//   const QString failure = co_await removeFromContinueWatching(facet, target);
#include "player/domain/media_source.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantList>

namespace tavro {

class AppLocalizations;

// {action, label, icon, key} each: "details", then "remove" when the source
// can remove the item; keys are `keyPrefix` + "details" / "remove".
QVariantList continueWatchingMenu(const ItemSummary& item, MediaSource* source, const AppLocalizations& texts,
                                  const QString& keyPrefix);

// Asks the source to drop `target` (the show of an episode, else the item);
// a null string once it is gone, else the text of the toast that says why
// not.
QCoro::Task<QString> removeFromContinueWatching(ContinueWatching* facet, ItemRef target);

}  // namespace tavro
