#pragma once

namespace tavro {

// What happened to a guarded route push, in this order.
enum class PushOutcome { pushed, pushedAfterClosingPages, blockedByPlayer, blockedByForm };

}  // namespace tavro
