/*
 * Looks up a source's match-editing facet and, after a change, tests for the item by fetching it
 * again; the fetched item is dropped, as only the way the call ends decides the answer.
 */
#include "player/core/detail/fix_match.h"

#include "player/domain/source_exception.h"
#include "player/foundation/async/spawn.h"

#include <QDebug>

namespace tavro {

bool canFixMatch(MediaSource& source, const ItemRef& ref) {
    auto* editing = source.as<MatchEditing>();
    // The facet is tested first, since the last check calls through it.
    return editing && source.capabilities().contains(SourceCapability::matchEditing) && editing->canEditMatch(ref);
}

QCoro::Task<bool> itemStillThere(std::shared_ptr<MediaSource> source, ItemRef ref) {
    // With no source there is nothing to ask, so the item counts as present.
    if (!source) co_return true;
    try {
        co_await source->item(ref);
    } catch (const SourceException& e) {
        co_return e.kind() != SourceErrorKind::notFound;
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[FixMatch] Could not recheck ") + ref.id + QStringLiteral(": ") +
                                  describeException(std::current_exception());
    }
    co_return true;
}

}  // namespace tavro
