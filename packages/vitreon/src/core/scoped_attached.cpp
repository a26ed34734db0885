#include "packages/vitreon/src/core/scoped_attached.h"

namespace vitreon {

QQuickItem* scopeParentOf(QQuickItem* item) {
    if (item->inherits("QQuickPopupItem")) {
        for (QObject* o = item->parent(); o; o = o->parent()) {
            if (o->inherits("QQuickPopup")) {
                if (auto* anchor = o->property("parent").value<QQuickItem*>()) return anchor;
                break;
            }
        }
    }
    return item->parentItem();
}

}  // namespace vitreon
