/*
 * Puts a layer of memory and cache over a platform store, so callers keep working when that store
 * fails. A read looks in memory, then in the cache, then joins or starts a platform read for its
 * key. Writes and removals change the shared state first and call the platform afterwards, so the
 * new answer holds while that call is pending and after it fails. A write counter tells a
 * finishing read whether its answer may be cached. Handles point to a shared State, and the
 * coroutines hold their own reference to it while suspended.
 */
#include "player/foundation/secure_storage/native_auth_storage.h"

#include "player/foundation/async/shared_future.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/secure_storage/keychain_secure_storage.h"

#include <QDebug>

#include <map>

namespace tavro {

struct NativeAuthStorage::State {
    explicit State(std::shared_ptr<SecureStorage> p) : platform(std::move(p)) {}

    std::shared_ptr<SecureStorage> platform;
    std::map<QString, QString> memory;
    std::map<QString, std::optional<QString>> readCache;
    std::map<QString, std::shared_ptr<SingleFlight<std::optional<QString>>>> inflight;
    quint64 writeCounter = 0;
    bool degraded = false;
    bool failureLogged = false;

    void noteFailure(bool durable, const QString& cause) {
        // Set ahead of the early return: a failed read may already have used up the one warning,
        // and a later lost write must still raise the flag.
        if (durable) degraded = true;
        if (failureLogged) return;
        failureLogged = true;
        qWarning().noquote() << QStringLiteral(
                                    "[AuthStorage] Secure storage call failed; using in-memory storage for this "
                                    "operation. If this repeats for writes, credentials will not survive an app "
                                    "restart. Cause: ") +
                                    cause;
    }

    // Fills the cache with a platform answer unless something changed the
    // key since the read started.
    void cacheIfUnchanged(const QString& key, quint64 counterAtStart, const std::optional<QString>& value) {
        // The counter covers all keys, so a write to another key also keeps the answer out; the
        // next read then asks again. A removal leaves nothing in memory, so there the counter
        // alone keeps a late old value from replacing the cached none.
        if (writeCounter == counterAtStart && !memory.contains(key)) readCache.insert_or_assign(key, value);
    }

    // Memory first, then the cache.
    std::optional<std::optional<QString>> known(const QString& key) const {
        // The outer optional says whether the key is known, the inner one whether it has a value.
        // A removed key gives a filled outer with an empty inner, which callers return without
        // asking the platform.
        if (auto it = memory.find(key); it != memory.end()) return std::optional<QString>(it->second);
        if (auto it = readCache.find(key); it != readCache.end()) return it->second;
        return std::nullopt;
    }
};

namespace {

QCoro::Task<std::optional<QString>> readBackend(std::shared_ptr<NativeAuthStorage::State> state, QString key) {
    const quint64 counter = state->writeCounter;
    std::optional<QString> value;
    std::exception_ptr failure;
    try {
        value = co_await state->platform->read(key);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        state->noteFailure(false, describeException(failure));
        co_return std::nullopt;  // not cached: the next read asks again
    }
    state->cacheIfUnchanged(key, counter, value);
    co_return value;
}

std::shared_ptr<NativeAuthStorage::State>& processState() {
    static std::shared_ptr<NativeAuthStorage::State> state;
    return state;
}

}  // namespace

NativeAuthStorage::NativeAuthStorage(std::shared_ptr<SecureStorage> platform)
    : state_(std::make_shared<State>(std::move(platform))) {}

NativeAuthStorage::NativeAuthStorage(std::shared_ptr<State> state) : state_(std::move(state)) {}

bool NativeAuthStorage::degraded() const { return state_->degraded; }

void NativeAuthStorage::installProcessStorage(std::shared_ptr<SecureStorage> platform) {
    processState() = std::make_shared<State>(std::move(platform));
}

NativeAuthStorage getAuthStorage() {
    auto& state = processState();
    // Built on first use, so a store installed earlier keeps the keychain one from being created
    // here.
    if (!state) state = std::make_shared<NativeAuthStorage::State>(std::make_shared<KeychainSecureStorage>());
    return NativeAuthStorage(state);
}

QCoro::Task<std::optional<QString>> NativeAuthStorage::read(QString key) {
    auto state = state_;
    if (auto answer = state->known(key)) co_return *answer;
    auto& slot = state->inflight[key];
    if (!slot)
        slot = std::make_shared<SingleFlight<std::optional<QString>>>(
            [state, key]() { return readBackend(state, key); });
    // Held by this coroutine because the map entry, and `slot` with it, may be erased during the
    // await.
    auto flight = slot;
    auto value = co_await flight->run();
    // Several waiters get here, and a newer flight may sit under the key by then; comparing
    // pointers erases only the flight this read waited for.
    if (auto it = state->inflight.find(key); it != state->inflight.end() && it->second == flight)
        state->inflight.erase(it);
    co_return value;
}

QCoro::Task<std::optional<QString>> NativeAuthStorage::readStrict(QString key) {
    auto state = state_;
    if (auto answer = state->known(key)) co_return *answer;
    const quint64 counter = state->writeCounter;
    // A throw here goes to the caller, leaves the cache untouched and logs nothing.
    auto value = co_await state->platform->read(key);
    state->cacheIfUnchanged(key, counter, value);
    co_return value;
}

QCoro::Task<void> NativeAuthStorage::write(QString key, QString value) {
    auto state = state_;
    state->memory.insert_or_assign(key, value);
    ++state->writeCounter;
    try {
        co_await state->platform->write(key, value);
    } catch (...) {
        state->noteFailure(true, describeException(std::current_exception()));
    }
}

QCoro::Task<void> NativeAuthStorage::remove(QString key) { co_await removeEach(QStringList{key}); }

QCoro::Task<void> NativeAuthStorage::removeEach(QStringList keys) {
    auto state = state_;
    for (const QString& key : keys) {
        state->memory.erase(key);
        state->readCache.insert_or_assign(key, std::nullopt);
        state->inflight.erase(key);
    }
    ++state->writeCounter;
    try {
        if (keys.size() == 1)
            co_await state->platform->remove(keys.front());
        else
            co_await state->platform->removeEach(keys);
    } catch (...) {
        state->noteFailure(false, describeException(std::current_exception()));
    }
}

}  // namespace tavro
