#include "packages/vitreon/src/core/glass_scope.h"

namespace vitreon {

void GlassScope::setLook(QQuickItem* item, std::optional<GlassLook> look) {
    auto* scope = qobject_cast<GlassScope*>(qmlAttachedPropertiesObject<GlassScope>(item, true));
    if (scope) scope->setExplicit(std::move(look));
}

}  // namespace vitreon
