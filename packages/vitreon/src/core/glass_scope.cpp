/*
 * Writes a look onto an item through its attached scope, creating that scope if needed, and runs
 * the modal-content hook from the resolved theme.
 */
#include "packages/vitreon/src/core/glass_scope.h"

namespace vitreon {

void GlassScope::setLook(QQuickItem* item, std::optional<GlassLook> look) {
    auto* scope = qobject_cast<GlassScope*>(qmlAttachedPropertiesObject<GlassScope>(item, true));
    if (scope) scope->setExplicit(std::move(look));
}

void GlassScope::applyModalContent(QQuickItem* content, bool apply) {
    const auto& hooks = value().theme.hooks;
    if (content && hooks && hooks->modalContent) hooks->modalContent(content, apply);
}

}  // namespace vitreon
