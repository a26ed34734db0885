#pragma once

// The stale-while-revalidate watcher of one query. It shows the cached answer
// first when the fetch log says the query was fetched before, then always
// fetches afresh, sends the new answer only when it differs from what it sent,
// stores it in the cache and records the fetch time. A failed fetch keeps what
// is shown and reports the failure; with nothing shown, the cached answer
// (also of an invalidated query) serves as a fallback, and only when there is
// none does the error reach the stream.
//
// Screens reach a watcher through a provider that owns it:
//
//   inline const ProviderFamily<StreamProvider<ItemDetail>, ItemRef> itemDetailProvider{
//       "itemDetailProvider",
//       [](Ref ref, StreamEmitter<ItemDetail> emit, ItemRef item) {
//           auto source = ref.watch(mediaSourceProvider(item.sourceId));
//           auto watcher = createSourceWatcher<ItemDetail>(
//               ref, decodeDetail, encodeDetail, [source, item] { return source->item(item); },
//               SourceKeys::item(item));
//           emitSourceWatcher(ref, emit, watcher);
//       },
//       {.autoDispose = true}};
#include "player/core/queries/cache_watcher.h"
#include "player/core/queries/fetch_log.h"
#include "player/core/queries/freshness_registry.h"
#include "player/core/queries/watcher_registry.h"
#include "player/core/sources/source_cache/source_cache.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/async/next_turn.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/clock_providers.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tavro {

namespace detail {

// Maps equal by keys and values whatever their order, lists element by
// element, other values by equality.
bool sameEncoded(const Json& a, const Json& b);

void logCouldNotEncode(const QueryKey& key, std::exception_ptr error);
void logCouldNotStore(const QueryKey& key, std::exception_ptr error);
void logDroppingUnreadable(const QueryKey& key, std::exception_ptr error);
// Deletes an unreadable entry; a failure is logged, never thrown.
QCoro::Task<void> dropCacheEntry(std::shared_ptr<SourceCache> cache, QueryKey key);

}  // namespace detail

// The answers of a watcher, to every listener at the time of sending. A
// listener receives only what is sent after it subscribed.
template <typename T>
class WatcherStream {
    struct Shared;

public:
    struct Listener {
        std::function<void(const T&)> onData;
        std::function<void(std::exception_ptr)> onError;
        std::function<void()> onDone;
    };

    // Ends the listening when cancelled or destroyed.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept { *this = std::move(other); }
        Subscription& operator=(Subscription&& other) noexcept {
            if (this != &other) {
                cancel();
                shared_ = std::exchange(other.shared_, {});
                id_ = other.id_;
            }
            return *this;
        }
        ~Subscription() { cancel(); }
        void cancel() {
            if (auto shared = shared_.lock()) shared->listeners.erase(id_);
            shared_.reset();
        }

    private:
        friend class WatcherStream;
        std::weak_ptr<typename WatcherStream::Shared> shared_;
        std::uint64_t id_ = 0;
    };

    [[nodiscard]] Subscription listen(Listener listener) {
        Subscription subscription;
        if (shared_->closed) {
            if (listener.onDone) listener.onDone();
            return subscription;
        }
        subscription.shared_ = shared_;
        subscription.id_ = shared_->nextId++;
        shared_->listeners.emplace(subscription.id_, std::move(listener));
        return subscription;
    }

    bool isClosed() const { return shared_->closed; }
    void add(const T& value) {
        for (const auto& listener : snapshot())
            if (listener.onData) listener.onData(value);
    }
    void addError(std::exception_ptr error) {
        for (const auto& listener : snapshot())
            if (listener.onError) listener.onError(error);
    }
    void close() {
        if (shared_->closed) return;
        auto listeners = snapshot();
        shared_->closed = true;
        shared_->listeners.clear();
        for (const auto& listener : listeners)
            if (listener.onDone) listener.onDone();
    }

private:
    struct Shared {
        bool closed = false;
        std::uint64_t nextId = 1;
        std::map<std::uint64_t, Listener> listeners;
    };
    // A copy: listeners may subscribe or cancel while being called.
    std::vector<Listener> snapshot() const {
        std::vector<Listener> out;
        if (shared_->closed) return out;
        for (const auto& [id, listener] : shared_->listeners) out.push_back(listener);
        return out;
    }
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

template <typename T>
class SourceWatcher final : public CacheWatcher, public std::enable_shared_from_this<SourceWatcher<T>> {
public:
    using Decode = std::function<T(const Json&)>;
    using Encode = std::function<Json(const T&)>;
    using Fetch = std::function<QCoro::Task<T>()>;
    using CanRefetch = std::function<bool()>;
    using FreshnessCallback = std::function<void(const Freshness&)>;

    struct Inputs {
        QueryKey key;
        Decode decode;
        Encode encode;
        Fetch fetch;
        CanRefetch canRefetch;  // optional
        FreshnessCallback onFreshness;
        std::shared_ptr<SourceCache> cache;
        std::shared_ptr<FetchLog> fetchLog;
        Clock* clock = &Clock::system();
        std::chrono::milliseconds staleWindow = Freshness::staleAfter;
    };

    // Makes the watcher and starts it: its start step runs on a later turn of
    // the event loop, so that listeners can subscribe first.
    static std::shared_ptr<SourceWatcher> create(Inputs inputs) {
        std::shared_ptr<SourceWatcher> watcher(new SourceWatcher(std::move(inputs)));
        spawnGuarded(QStringLiteral("source watcher start"), watcher->start());
        return watcher;
    }

    const QueryKey& key() const override { return in_.key; }
    WatcherStream<T>& stream() { return stream_; }
    bool isClosed() const { return closed_; }
    // Completes once the cached answer was shown (or none was found), or at close.
    QCoro::Task<void> ready() {
        auto self = this->shared_from_this();
        auto waitForReady = ready_.wait();
        co_await waitForReady;
    }
    // Completes at close.
    QCoro::Task<void> closed() {
        auto self = this->shared_from_this();
        auto waitForClose = closedSignal_.wait();
        co_await waitForClose;
    }

    QCoro::Task<void> refetch() override {
        auto self = this->shared_from_this();
        if (closed_) co_return;
        auto waitForReady = ready_.wait();
        co_await waitForReady;
        if (closed_) co_return;
        Completer step;
        if (!inFlight_) {
            step = refreshStep();
        } else {
            if (!queued_) queued_.emplace();
            step = *queued_;
        }
        const auto endedOrClosed = Completer::firstOf(step, closedSignal_);
        auto waitForEnd = endedOrClosed.wait();
        co_await waitForEnd;
    }

    QCoro::Task<bool> refetchAutomatically() override {
        auto self = this->shared_from_this();
        if (in_.canRefetch && !in_.canRefetch()) co_return false;
        co_await refetch();
        co_return true;
    }

    // Stops the watcher: pending waits end, the stream closes, and a fetch
    // that ends later sends, publishes and stores nothing.
    void close() {
        if (closed_) return;
        closed_ = true;
        ready_.complete();
        closedSignal_.complete();
        stream_.close();
    }

private:
    explicit SourceWatcher(Inputs inputs) : in_(std::move(inputs)) {}

    struct Cached {
        T answer;
        QDateTime at;
    };

    QCoro::Task<void> start() {
        auto self = this->shared_from_this();
        NextTurn turn;
        co_await turn;
        if (closed_) co_return;
        if (in_.fetchLog->lastFetchedAt(in_.key)) {
            if (auto cached = readCache()) {
                hasData_ = true;
                send(cached->answer, std::nullopt);
            }
        }
        ready_.complete();
        const auto step = refreshStep();
        auto waitForStep = step.wait();
        co_await waitForStep;
    }

    // The fetch step in flight, or a new one.
    Completer refreshStep() {
        if (inFlight_) return *inFlight_;
        Completer step;
        inFlight_ = step;
        runFetch(step);
        return step;
    }

    void runFetch(Completer step) {
        [](std::shared_ptr<SourceWatcher> self, Completer ended) -> QCoro::Task<void> {
            try {
                co_await self->fetchStep();
            } catch (...) {
                detail::reportAsyncFailure(QStringLiteral("source watcher fetch"), std::current_exception());
            }
            if (self->inFlight_ == ended) self->inFlight_.reset();
            if (self->queued_) {
                const auto queued = std::exchange(self->queued_, std::nullopt);
                if (self->closed_)
                    queued->complete();
                else
                    self->refreshStep().chainTo(*queued);
            }
            ended.complete();
        }(this->shared_from_this(), std::move(step));
    }

    QCoro::Task<void> fetchStep() {
        publishFreshness(in_.fetchLog->lastFetchedAt(in_.key), true);
        std::optional<T> answer;
        std::exception_ptr error;
        try {
            answer.emplace(co_await in_.fetch());
        } catch (...) {
            error = std::current_exception();
        }
        if (closed_) co_return;
        if (error) {
            failureStep(error);
            co_return;
        }

        const QDateTime fetchedAt = in_.clock->now();
        hasData_ = true;
        std::optional<Json> encoded;
        try {
            encoded.emplace(in_.encode(*answer));
        } catch (...) {
            detail::logCouldNotEncode(in_.key, std::current_exception());
        }
        const bool unchanged = hasEmitted_ && encoded && lastEncoded_ && detail::sameEncoded(*encoded, *lastEncoded_);
        if (!unchanged) send(*answer, encoded);
        publishFreshness(fetchedAt);

        if (closed_) co_return;
        try {
            Json data = encoded ? *encoded : in_.encode(*answer);
            co_await in_.cache->write(in_.key, std::move(data), fetchedAt);
            if (closed_) co_return;
            co_await in_.fetchLog->record(in_.key, fetchedAt);
        } catch (...) {
            detail::logCouldNotStore(in_.key, std::current_exception());
        }
    }

    void failureStep(std::exception_ptr error) {
        if (hasData_) {
            auto at = in_.fetchLog->lastFetchedAt(in_.key);
            if (!at) {
                if (auto entry = in_.cache->read(in_.key)) at = entry->at;
            }
            publishFreshness(at, false, true);
            return;
        }
        // Whatever the fetch log holds: an invalidated query's answer serves
        // as a fallback.
        if (auto cached = readCache()) {
            hasData_ = true;
            send(cached->answer, std::nullopt);
            publishFreshness(cached->at, false, true);
            return;
        }
        publishFreshness(std::nullopt);
        if (!stream_.isClosed()) stream_.addError(error);
    }

    std::optional<Cached> readCache() {
        auto entry = in_.cache->read(in_.key);
        if (!entry) return std::nullopt;
        try {
            return Cached{in_.decode(entry->data), entry->at};
        } catch (...) {
            detail::logDroppingUnreadable(in_.key, std::current_exception());
            spawnGuarded(QStringLiteral("source watcher drop"), detail::dropCacheEntry(in_.cache, in_.key));
            return std::nullopt;
        }
    }

    void send(const T& answer, std::optional<Json> encoded) {
        hasEmitted_ = true;
        if (encoded) {
            lastEncoded_ = std::move(encoded);
        } else {
            try {
                lastEncoded_.emplace(in_.encode(answer));
            } catch (...) {
                lastEncoded_.reset();
            }
        }
        if (!stream_.isClosed()) stream_.add(answer);
    }

    void publishFreshness(std::optional<QDateTime> at, bool refreshing = false, bool refreshFailed = false) {
        if (closed_ || !in_.onFreshness) return;
        Freshness freshness;
        freshness.isStale = !at || at->msecsTo(in_.clock->now()) > in_.staleWindow.count();
        freshness.fetchedAt = std::move(at);
        freshness.isRefreshing = refreshing && hasData_;
        freshness.refreshFailed = refreshFailed && hasData_;
        freshness.hasData = hasData_;
        in_.onFreshness(freshness);
    }

    Inputs in_;
    bool hasData_ = false;
    bool hasEmitted_ = false;
    std::optional<Json> lastEncoded_;
    bool closed_ = false;
    Completer ready_;
    Completer closedSignal_;
    std::optional<Completer> inFlight_;
    std::optional<Completer> queued_;
    WatcherStream<T> stream_;
};

// Creates the watcher of a provider, inside the provider's build: registers it
// under its key (replacing the watcher of an equal key) and publishes its
// freshness under the key. When the provider is disposed the watcher is
// unregistered (only if it is still the one registered) and closed; on the
// next turn its freshness is cleared unless a new watcher of the key took its
// place, so a provider rebuilt at once for the same key keeps its freshness.
template <typename T>
std::shared_ptr<SourceWatcher<T>> createSourceWatcher(const Ref& ref, typename SourceWatcher<T>::Decode decode,
                                                      typename SourceWatcher<T>::Encode encode,
                                                      typename SourceWatcher<T>::Fetch fetch, QueryKey key,
                                                      typename SourceWatcher<T>::CanRefetch canRefetch = {}) {
    auto registry = ref.read(watcherRegistryProvider);
    std::weak_ptr<FreshnessRegistry> freshness = ref.notifier(freshnessRegistryProvider);
    auto watcher = SourceWatcher<T>::create({
        .key = key,
        .decode = std::move(decode),
        .encode = std::move(encode),
        .fetch = std::move(fetch),
        .canRefetch = std::move(canRefetch),
        .onFreshness =
            [freshness, key](const Freshness& value) {
                if (auto registry = freshness.lock()) registry->publish(key, value);
            },
        .cache = ref.read(sourceCacheProvider),
        .fetchLog = ref.read(fetchLogProvider),
        .clock = ref.read(clockProvider),
    });
    registry->registerWatcher(key, watcher);
    ref.onDispose([registry, freshness, key, watcher] {
        registry->unregister(key, watcher.get());
        watcher->close();
        runOnNextTurn([registry, freshness, key] {
            if (registry->lookup(key)) return;
            if (auto notifier = freshness.lock()) notifier->clear(key);
        });
    });
    return watcher;
}

// Feeds a watcher's answers and its error into a StreamProvider, until the
// provider's build ends.
template <typename T>
void emitSourceWatcher(const Ref& ref, const StreamEmitter<T>& emit, const std::shared_ptr<SourceWatcher<T>>& watcher) {
    auto subscription = std::make_shared<typename WatcherStream<T>::Subscription>(watcher->stream().listen({
        .onData = [emit](const T& value) { emit.data(value); },
        .onError = [emit](std::exception_ptr error) { emit.error(std::move(error)); },
    }));
    ref.onDispose([subscription] { subscription->cancel(); });
}

}  // namespace tavro
