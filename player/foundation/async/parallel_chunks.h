#pragma once

#include <cstddef>
#include <functional>

namespace tavro {

// Runs `work(begin, end)` over consecutive ranges of [0, count), each of at
// most `chunk` items, on the shared thread pool with the calling thread
// taking its share, and returns once every range is done. Ranges run at the
// same time, so `work` touches only what its own range owns. The first
// exception thrown by `work` is rethrown here, after every range ended.
void runChunksInParallel(std::size_t count, std::size_t chunk,
                         const std::function<void(std::size_t begin, std::size_t end)>& work);

}  // namespace tavro
