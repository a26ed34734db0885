#pragma once

#include <string_view>

namespace tavro_p2p {

// The log target of the library's own lines (its bridge, operations and
// event dispatch).
inline constexpr std::string_view kLibraryTarget = "tavro_player_p2p";

}  // namespace tavro_p2p
