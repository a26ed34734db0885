#pragma once

// What a continue-watching card says under its artwork: the title (the
// show's for an episode) and a caption of the episode's parts, the time
// left and the server label, joined by " · ".
#include "player/domain/item_detail.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tavro {

class AppLocalizations;

// For an episode: its subtitle, then its own title when it has a show
// title; empty parts dropped. Nothing for other kinds.
QStringList continueWatchingEpisodeParts(const ItemSummary& item);

// Whole minutes left (halves away from zero) of an item with a known
// duration; the progress is clamped to the duration.
std::optional<int> continueWatchingMinutesLeft(const ItemSummary& item);

// Whether the card has a caption line.
bool continueWatchingHasCaption(const ItemSummary& item, const QString& label);

// The title line and the caption line of the card.
QString continueWatchingTitle(const ItemSummary& item);
QString continueWatchingCaption(const ItemSummary& item, const QString& label, const AppLocalizations& texts);

}  // namespace tavro
