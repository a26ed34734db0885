/*
 * Runs the QML type registration from a function-local static's initialiser, so repeated calls
 * skip it.
 */
#include "packages/vitreon/src/core/vitreon_types.h"

void qml_register_types_Vitreon();

namespace vitreon {

void registerQmlTypes() {
    static const bool registered = [] {
        qml_register_types_Vitreon();
        return true;
    }();
    (void)registered;
}

}  // namespace vitreon
