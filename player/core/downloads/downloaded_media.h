#pragma once

// A finished download: what offline playback, the library of offline items
// and the storage figures read. Its record lives with the other download
// records.
#include "player/core/downloads/download_records.h"
