/*
 * Carries a play queue's origin, position, sort, filters and search text through a flat string map
 * and back. An unset optional is left out of the map and a missing key is read back as unset, so
 * absence survives the trip. The text form is built from the same map, while the hash works on the
 * fields directly.
 */
#include "player/domain/playback_sequence.h"

#include <QStringList>

namespace tavro {

QMap<QString, QString> PlaybackSequence::toQuery() const {
    QMap<QString, QString> q;
    q.insert(QStringLiteral("seq"), toName(origin));
    q.insert(QStringLiteral("seqPos"), QString::number(seqPos));
    if (sortId) q.insert(QStringLiteral("seqSort"), *sortId);
    if (descending) q.insert(QStringLiteral("seqDesc"), *descending ? QStringLiteral("1") : QStringLiteral("0"));
    if (!filterIds.empty()) {
        QStringList ids(filterIds.begin(), filterIds.end());  // std::set iterates in ascending order
        q.insert(QStringLiteral("seqFilter"), ids.join(u','));
    }
    if (query) q.insert(QStringLiteral("seqQ"), *query);
    return q;
}

std::optional<PlaybackSequence> PlaybackSequence::fromQuery(const QMap<QString, QString>& params) {
    const auto origin = enumFromName<SequenceOrigin>(params.value(QStringLiteral("seq")));
    // A missing "seqPos" reads as an empty string, which toInt also refuses, so absent and
    // non-numeric positions share one check.
    bool ok = false;
    const int position = params.value(QStringLiteral("seqPos")).toInt(&ok, 10);
    if (!origin || !ok || position < 0) return std::nullopt;

    PlaybackSequence s;
    s.origin = *origin;
    s.seqPos = position;
    const auto desc = params.find(QStringLiteral("seqDesc"));
    if (desc != params.end()) {
        if (*desc == u"1") {
            s.descending = true;
        } else if (*desc == u"0") {
            s.descending = false;
        } else {
            return std::nullopt;
        }
    }
    const QString filter = params.value(QStringLiteral("seqFilter"));
    // Splitting an empty string gives one empty piece, which would otherwise end up in the set as
    // an id.
    if (!filter.isEmpty()) {
        for (const QString& id : filter.split(u',')) s.filterIds.insert(id);
    }
    // Testing for the key keeps a present but empty value distinct from an unset one.
    if (params.contains(QStringLiteral("seqSort"))) s.sortId = params.value(QStringLiteral("seqSort"));
    if (params.contains(QStringLiteral("seqQ"))) s.query = params.value(QStringLiteral("seqQ"));
    return s;
}

PlaybackSequence PlaybackSequence::at(int position) const {
    PlaybackSequence copy = *this;
    copy.seqPos = position;
    return copy;
}

QString PlaybackSequence::toString() const {
    QStringList parts;
    const auto q = toQuery();
    for (auto it = q.cbegin(); it != q.cend(); ++it) parts << it.key() + QStringLiteral(": ") + it.value();
    return QStringLiteral("PlaybackSequence({") + parts.join(QStringLiteral(", ")) + QStringLiteral("})");
}

size_t qHash(const PlaybackSequence& s, size_t seed) noexcept {
    // Each has_value flag separates unset from empty text; descending maps to 0 unset, 1 false, 2
    // true.
    size_t h = qHashMulti(seed, static_cast<int>(s.origin), s.seqPos, s.sortId.value_or(QString()), s.sortId.has_value(),
                          s.descending.has_value() ? (*s.descending ? 2 : 1) : 0, s.query.value_or(QString()),
                          s.query.has_value());
    // Chaining depends on order, which is fine because the set iterates sorted.
    for (const auto& id : s.filterIds) h = qHashMulti(h, id);
    return h;
}

}  // namespace tavro
