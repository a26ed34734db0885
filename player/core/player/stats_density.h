#pragma once

// How much the statistics panel shows: every row, the short set of a small
// window, or the set read from across a room.
namespace tavro {

enum class StatsDensity { full, compact, tv };

}  // namespace tavro
