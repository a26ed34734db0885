#pragma once

// The library sort fields are domain records; this header stays for the
// places that include it by this path.
#include "player/domain/media_filter.h"
