#pragma once

// Buffers of a large load freed at once leave the allocator's heap full of
// free pages that it keeps for the process: the resident size stays where
// the load took it. A trim shortly after hands those pages back.
namespace tavro {

// Asks for one trim of the allocator's free pages a second from now (on the
// calling thread's event loop); asks meanwhile share it.
void trimFreedMemorySoon();

}  // namespace tavro
