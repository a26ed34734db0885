#pragma once

// Waiting in line.
//
// AsyncSemaphore: at most N holders; waiters are served strictly first come,
// first served (a release hands the permit straight to the oldest waiter, so
// a late caller never overtakes). A permit is returned when its Permit object
// is destroyed or released.
//
//   auto permit = co_await downloads_.acquire();
//   co_await fetch();          // at most N fetches at once
//
// SerialChain: operations run one after another in call order (a semaphore of
// one around the call).
//
//   co_await chain_.run([=] { return writeSnapshot(snapshot); });
//
// KeyedSerialChains<K>: one SerialChain per key, created on demand and
// dropped when idle; operations of different keys run side by side.
//
// Waiters resume inside the release that hands them the permit. All of this is
// used on one thread.
#include <QCoro/QCoroTask>

#include <coroutine>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace tavro {

namespace detail {

struct SemaphoreState {
    int available = 0;
    std::deque<std::coroutine_handle<>> waiters;

    void release() {
        if (!waiters.empty()) {
            auto next = waiters.front();
            waiters.pop_front();
            next.resume();  // the permit passes to it directly
        } else {
            ++available;
        }
    }
};

template <typename T>
struct TaskValue;
template <typename T>
struct TaskValue<QCoro::Task<T>> {
    using type = T;
};

}  // namespace detail

class AsyncSemaphore {
public:
    class Permit {
    public:
        Permit() = default;
        Permit(Permit&& other) noexcept : state_(std::move(other.state_)) {}
        Permit& operator=(Permit&& other) noexcept {
            if (this != &other) {
                release();
                state_ = std::move(other.state_);
            }
            return *this;
        }
        Permit(const Permit&) = delete;
        Permit& operator=(const Permit&) = delete;
        ~Permit() { release(); }

        // Returns the permit early; does nothing on an empty or released one.
        void release() {
            if (auto state = std::move(state_)) state->release();
        }
        bool holds() const { return state_ != nullptr; }

    private:
        friend class AsyncSemaphore;
        explicit Permit(std::shared_ptr<detail::SemaphoreState> state) : state_(std::move(state)) {}
        std::shared_ptr<detail::SemaphoreState> state_;
    };

    class AcquireAwaiter {
    public:
        explicit AcquireAwaiter(std::shared_ptr<detail::SemaphoreState> state) : state_(std::move(state)) {}
        bool await_ready() {
            if (state_->available > 0 && state_->waiters.empty()) {
                --state_->available;
                return true;
            }
            return false;
        }
        void await_suspend(std::coroutine_handle<> handle) { state_->waiters.push_back(handle); }
        Permit await_resume() { return Permit(std::move(state_)); }

    private:
        std::shared_ptr<detail::SemaphoreState> state_;
    };

    explicit AsyncSemaphore(int permits = 1) : state_(std::make_shared<detail::SemaphoreState>()) {
        state_->available = permits;
    }
    AsyncSemaphore(const AsyncSemaphore&) = delete;
    AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

    // `co_await sem.acquire()` gives a Permit once one is free.
    [[nodiscard]] AcquireAwaiter acquire() { return AcquireAwaiter(state_); }
    // A permit now, or none without waiting (never jumps the queue).
    std::optional<Permit> tryAcquire() {
        if (state_->available > 0 && state_->waiters.empty()) {
            --state_->available;
            return Permit(state_);
        }
        return std::nullopt;
    }

    int available() const { return state_->available; }
    std::size_t waiting() const { return state_->waiters.size(); }

private:
    std::shared_ptr<detail::SemaphoreState> state_;
};

class SerialChain {
public:
    // Runs `operation()` (a callable returning a QCoro::Task) after every
    // operation started before it has finished; gives its result. The callable
    // is kept alive until its task ends.
    template <typename F>
    auto run(F operation) -> QCoro::Task<typename detail::TaskValue<std::invoke_result_t<F&>>::type> {
        auto permit = co_await gate_.acquire();
        co_return co_await operation();
    }

    // Whether an operation is running or waiting.
    bool isBusy() const { return gate_.available() == 0; }

private:
    AsyncSemaphore gate_{1};
};

template <typename Key>
class KeyedSerialChains {
public:
    KeyedSerialChains() : chains_(std::make_shared<Map>()) {}

    template <typename F>
    auto run(Key key, F operation) -> QCoro::Task<typename detail::TaskValue<std::invoke_result_t<F&>>::type> {
        using R = typename detail::TaskValue<std::invoke_result_t<F&>>::type;
        auto chains = chains_;
        auto& entry = (*chains)[key];
        if (!entry) entry = std::make_shared<AsyncSemaphore>(1);
        auto gate = entry;
        auto permit = co_await gate->acquire();
        // Drops the key's entry once nobody runs or waits on it any more.
        struct Cleanup {
            std::shared_ptr<Map> chains;
            std::shared_ptr<AsyncSemaphore> gate;
            Key key;
            AsyncSemaphore::Permit* permit;
            ~Cleanup() {
                permit->release();
                auto it = chains->find(key);
                if (it != chains->end() && it->second == gate && gate->waiting() == 0 && gate->available() == 1)
                    chains->erase(it);
            }
        } cleanup{chains, gate, key, &permit};
        if constexpr (std::is_void_v<R>) {
            co_await operation();
        } else {
            co_return co_await operation();
        }
    }

    // Number of keys with a running or waiting operation.
    std::size_t activeKeys() const { return chains_->size(); }

private:
    using Map = std::map<Key, std::shared_ptr<AsyncSemaphore>>;
    std::shared_ptr<Map> chains_;
};

}  // namespace tavro
