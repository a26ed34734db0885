/*
 * Keeps the process-wide reduced-motion flag and one shared Motion object that announces its
 * changes; setting the same value again emits nothing.
 */
#include "packages/vitreon/src/core/motion.h"

#include "packages/vitreon/src/core/glass_theme.h"

namespace vitreon {

namespace {
bool& reducedFlag() {
    static bool value = false;
    return value;
}
}  // namespace

Motion* Motion::instance() {
    static auto* motion = new Motion;
    return motion;
}

bool Motion::reduced() { return reducedFlag(); }

void Motion::setReduced(bool reduced) {
    if (reducedFlag() == reduced) return;
    reducedFlag() = reduced;
    Q_EMIT instance()->reducedChanged();
}

int Motion::standard() const { return motionDurationMs(reduced()); }

Motion* Motion::create(QQmlEngine*, QJSEngine*) {
    // The object is shared and static, so a QML engine must not take ownership and delete it.
    QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
    return instance();
}

}  // namespace vitreon
