/*
 * Splits the index range into consecutive chunks, maps them over the thread pool, and rethrows the
 * first captured exception once all have finished.
 */
#include "player/foundation/async/parallel_chunks.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

namespace tavro {

void runChunksInParallel(std::size_t count, std::size_t chunk,
                         const std::function<void(std::size_t begin, std::size_t end)>& work) {
    // With a chunk of 0 the reserve below would divide by zero and the loop would not advance.
    chunk = std::max<std::size_t>(chunk, 1);
    if (count <= chunk) {
        if (count > 0) work(0, count);
        return;
    }
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    ranges.reserve((count + chunk - 1) / chunk);
    // For count 10 and chunk 4 this gives [0, 4), [4, 8) and [8, 10).
    for (std::size_t begin = 0; begin < count; begin += chunk) ranges.emplace_back(begin, std::min(count, begin + chunk));
    std::mutex failureLock;
    std::exception_ptr failure;
    QtConcurrent::blockingMap(ranges, [&](const std::pair<std::size_t, std::size_t>& range) {
        try {
            work(range.first, range.second);
        } catch (...) {
            const std::lock_guard lock(failureLock);
            if (!failure) failure = std::current_exception();
        }
    });
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tavro
