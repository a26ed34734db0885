#pragma once

// The log uploader start-up made (none when the log files did not open).
#include "player/foundation/state/provider.h"

namespace tavro {

class LogUploader;

inline const Provider<LogUploader*> logUploaderProvider{"logUploaderProvider", [](Ref) { return static_cast<LogUploader*>(nullptr); }};

}  // namespace tavro
