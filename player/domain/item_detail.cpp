/*
 * Derives short texts and the detail kind from item records, answering none where the data gives
 * nothing to show.
 */
#include "player/domain/item_detail.h"

namespace tavro {

std::optional<DetailKind> detailKindOf(ItemKind kind) {
    // With no default label, the compiler can warn when a new kind is not handled; the return
    // after the switch covers values outside the enumeration.
    switch (kind) {
    case ItemKind::movie: return DetailKind::movie;
    case ItemKind::show: return DetailKind::show;
    case ItemKind::season: return DetailKind::season;
    case ItemKind::episode: return DetailKind::episode;
    case ItemKind::video:
    case ItemKind::folder: return std::nullopt;
    }
    return std::nullopt;
}

QString ItemRef::toString() const {
    return QStringLiteral("ItemRef(") + sourceId.value + QStringLiteral(", ") + toName(kind) + QStringLiteral(", ") +
           id + u')';
}

std::optional<QString> episodeSubtitle(std::optional<int> season, std::optional<int> episode) {
    if (!season || !episode) return std::nullopt;
    // The numbers are not padded: season 1, episode 2 gives "S1 · E2".
    return QStringLiteral("S%1 · E%2").arg(*season).arg(*episode);
}

std::optional<QString> showEpisodeCaption(const ItemSummary& item) {
    if (item.ref.kind != ItemKind::episode) return std::nullopt;
    QStringList parts;
    if (item.showTitle) parts << *item.showTitle;
    if (item.subtitle) parts << *item.subtitle;
    const QString joined = parts.join(QStringLiteral(" · "));
    // Testing the joined text means that a single part that is present but empty also gives none.
    if (joined.isEmpty()) return std::nullopt;
    return joined;
}

QString isoDate(const QDateTime& date) {
    // The date is read in the value's own time zone, without conversion to UTC, which could shift
    // the day.
    const QDate d = date.date();
    return QStringLiteral("%1-%2-%3")
        .arg(d.year(), 4, 10, QChar(u'0'))
        .arg(d.month(), 2, 10, QChar(u'0'))
        .arg(d.day(), 2, 10, QChar(u'0'));
}

}  // namespace tavro
