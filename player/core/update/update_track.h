#pragma once

namespace tavro {

// The release track that update checks follow, in this order.
enum class UpdateTrack { stable, beta, dev };

}  // namespace tavro
