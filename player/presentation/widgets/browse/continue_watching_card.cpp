/*
 * Builds a card's two text lines from one item summary. continueWatchingCaption() gathers the same
 * three kinds of part that continueWatchingHasCaption() tests for, so the test is true exactly
 * when the caption has something to join. A new kind of part therefore has to go into both.
 */
#include "player/presentation/widgets/browse/continue_watching_card.h"

#include "player/l10n/localizations.h"

#include <algorithm>
#include <cmath>

namespace tavro {

QStringList continueWatchingEpisodeParts(const ItemSummary& item) {
    QStringList parts;
    if (item.ref.kind != ItemKind::episode) return parts;
    if (item.subtitle && !item.subtitle->isEmpty()) parts << *item.subtitle;
    if (item.showTitle && !item.title.isEmpty()) parts << item.title;
    return parts;
}

std::optional<int> continueWatchingMinutesLeft(const ItemSummary& item) {
    if (!item.durationSeconds || *item.durationSeconds <= 0) return std::nullopt;
    const double duration = *item.durationSeconds;
    // Missing progress counts as 0. The check above keeps the duration over 0, which std::clamp
    // needs so that its bounds don't cross.
    const double progress = std::clamp(double(item.userState.progressSeconds.value_or(0)), 0.0, duration);
    // With 5400 s and 1830 s watched, 3570 / 60 = 59.5 rounds to 60, which the caption shows in
    // its hours form as 1 and 0. Under 30 s gives 0, still a value and so still a caption part.
    return static_cast<int>(std::round((duration - progress) / 60.0));
}

bool continueWatchingHasCaption(const ItemSummary& item, const QString& label) {
    return !continueWatchingEpisodeParts(item).isEmpty() || continueWatchingMinutesLeft(item).has_value() ||
           !label.isEmpty();
}

QString continueWatchingTitle(const ItemSummary& item) {
    return item.showTitle && !item.showTitle->isEmpty() ? *item.showTitle : item.title;
}

QString continueWatchingCaption(const ItemSummary& item, const QString& label, const AppLocalizations& texts) {
    QStringList parts = continueWatchingEpisodeParts(item);
    if (const auto minutes = continueWatchingMinutesLeft(item)) {
        parts << (*minutes >= 60 ? texts.timeHoursMinutesLeft(*minutes / 60, *minutes % 60)
                                 : texts.timeMinutesLeft(*minutes));
    }
    if (!label.isEmpty()) parts << label;
    return parts.join(QStringLiteral(" \u00b7 "));
}

}  // namespace tavro
