#pragma once

// The built backend of a lazy wrapper: one build shared by every call made
// while it runs and kept afterwards; a build that fails is dropped (the next
// call builds again), and so is a built backend when an operation on it fails
// in a way the wrapper names. A late failure on an older build never drops a
// newer one.
#include "player/core/sources/files/backend/file_system_backend.h"
#include "player/foundation/async/shared_future.h"

#include <functional>
#include <memory>

namespace tavro {

template <typename Backend>
class LazyBuild {
public:
    using Build = std::function<QCoro::Task<std::shared_ptr<Backend>>()>;
    using Drops = std::function<bool(const BackendFailure&)>;

    LazyBuild(Build build, Drops drops) : pending_(std::move(build)), drops_(std::move(drops)) {}

    // Runs `operation` on the built backend. The owner keeps this object
    // alive until the call ends.
    template <typename T>
    QCoro::Task<T> call(std::function<QCoro::Task<T>(Backend&)> operation) {
        const int generation = generation_;
        std::shared_ptr<Backend> backend = co_await pending_.get();
        std::exception_ptr error;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await operation(*backend);
                co_return;
            } else {
                co_return co_await operation(*backend);
            }
        } catch (const BackendFailure& failure) {
            if (drops_(failure) && generation == generation_) {
                pending_.reset();
                ++generation_;
            }
            error = std::current_exception();
        }
        std::rethrow_exception(error);
    }

private:
    SharedFuture<std::shared_ptr<Backend>> pending_;
    Drops drops_;
    int generation_ = 0;
};

}  // namespace tavro
