/*
 * Converts trending entries to and from JSON and renders a detail target as text. The summary
 * inside an entry goes through functions the caller passes in, so writer and reader must match for
 * a round trip.
 */
#include "player/domain/page.h"

namespace tavro {

Json RankedItem::toJson(const std::function<Json(const ItemSummary&)>& writeItem) const {
    Json j = Json::object();
    j["item"] = writeItem(item);
    j["rank"] = rank;
    return j;
}

RankedItem RankedItem::fromJson(const Json& j, const std::function<ItemSummary(const Json&)>& readItem) {
    json::requireObject(j, "ranked item");
    RankedItem out;
    out.item = readItem(json::requireMember(j, "item"));
    out.rank = static_cast<int>(json::requireInt(j, "rank"));
    return out;
}

QString SourceTarget::toString() const {
    return QStringLiteral("SourceTarget(") + ref.sourceId.value + u'|' + tavro::toName(ref.kind) + u'|' + ref.id +
           u')';
}

}  // namespace tavro
