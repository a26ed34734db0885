/*
 * Climbs InheritedScope's parent chain past objects that are not items, returning null when no
 * item is found.
 */
#include "packages/vitreon/src/core/scoped_attached.h"

namespace vitreon {

QQuickItem* scopeParentOf(QQuickItem* item) {
    for (QObject* p = tavro::InheritedScope::scopeParentOf(item); p; p = tavro::InheritedScope::scopeParentOf(p)) {
        if (auto* parent = qobject_cast<QQuickItem*>(p)) return parent;
    }
    return nullptr;
}

}  // namespace vitreon
