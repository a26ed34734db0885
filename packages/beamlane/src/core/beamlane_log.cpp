/*
 * Defines the shared logging category, with warnings and worse enabled by default.
 */
#include "packages/beamlane/src/core/beamlane_log.h"

namespace beamlane {

Q_LOGGING_CATEGORY(beamlaneLog, "beamlane", QtWarningMsg)

}  // namespace beamlane
