/*
 * Gives coroutines a one-shot signal to wait on, along with small helpers for event-loop turns,
 * JSON comparison and cache logging. A signal's state is held by shared pointer, and complete()
 * marks it done, passes completion on to chained signals and then resumes the waiters, all within
 * the same call. Chaining is what lets one signal stand for whichever of two finishes first.
 */
#include "player/core/cache/source_watcher.h"

#include <QCoreApplication>
#include <QDebug>

#include <algorithm>

namespace tavro::detail {

struct WatcherSignal::State {
    bool done = false;
    std::vector<std::coroutine_handle<>> waiters;
    std::vector<WatcherSignal> chained;
};

WatcherSignal::WatcherSignal() : state_(std::make_shared<State>()) {}

bool WatcherSignal::isDone() const {
    return state_->done;
}

void WatcherSignal::complete() const {
    const auto state = state_;  // a resumed waiter may drop the last other reference
    if (state->done) return;
    // Set before anything is resumed: a waiter that calls complete() again returns at once, and
    // one that awaits the signal again does not suspend on a list nobody will resume.
    state->done = true;
    const auto chained = std::exchange(state->chained, {});
    const auto waiters = std::exchange(state->waiters, {});
    for (const auto& target : chained) target.complete();
    for (auto handle : waiters) handle.resume();
}

void WatcherSignal::chainTo(const WatcherSignal& target) const {
    if (state_->done) {
        target.complete();
        return;
    }
    // A long-lived signal passed to firstOf() again and again would otherwise keep one finished
    // target for each call.
    std::erase_if(state_->chained, [](const WatcherSignal& s) { return s.isDone(); });
    state_->chained.push_back(target);
}

// If `a` is already done, `either` completes in the first chainTo(); completing it again through
// `b` later does nothing.
WatcherSignal WatcherSignal::firstOf(const WatcherSignal& a, const WatcherSignal& b) {
    WatcherSignal either;
    a.chainTo(either);
    b.chainTo(either);
    return either;
}

bool WatcherSignal::Awaiter::await_ready() const noexcept {
    return state_->done;
}

void WatcherSignal::Awaiter::await_suspend(std::coroutine_handle<> handle) const {
    state_->waiters.push_back(handle);
}

void runOnNextTurn(std::function<void()> fn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

void NextTurn::await_suspend(std::coroutine_handle<> handle) const {
    runOnNextTurn([handle] { handle.resume(); });
}

// Member order in objects does not count, since members are looked up by key, but element order in
// arrays does. The size check makes the one-way lookup enough: {"x":1} against {"x":1,"y":2} fails
// there.
bool sameEncoded(const Json& a, const Json& b) {
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            auto other = b.find(it.key());
            if (other == b.end() || !sameEncoded(it.value(), *other)) return false;
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](const Json& x, const Json& y) { return sameEncoded(x, y); });
    }
    return a == b;
}

namespace {
void logKeyFailure(const char* what, const QueryKey& key, std::exception_ptr error) {
    qWarning().noquote() << QStringLiteral("[SourceWatcher] ") + QLatin1String(what) + key.toString() +
                                QStringLiteral(": ") + describeException(error);
}
}  // namespace

void logCouldNotEncode(const QueryKey& key, std::exception_ptr error) {
    logKeyFailure("could not encode ", key, error);
}

void logCouldNotStore(const QueryKey& key, std::exception_ptr error) {
    logKeyFailure("could not store ", key, error);
}

void logDroppingUnreadable(const QueryKey& key, std::exception_ptr error) {
    logKeyFailure("dropping unreadable ", key, error);
}

// Takes cache and key by value so the coroutine still owns them after it suspends. A failed
// removal is logged and does not reach the awaiting caller.
QCoro::Task<void> dropCacheEntry(std::shared_ptr<SourceCache> cache, QueryKey key) {
    try {
        co_await cache->remove(key);
    } catch (...) {
        logKeyFailure("could not drop ", key, std::current_exception());
    }
}

}  // namespace tavro::detail
