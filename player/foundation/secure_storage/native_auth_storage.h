#pragma once

#include "player/foundation/secure_storage/secure_storage.h"

#include <memory>

namespace tavro {

// The application's one door to secure storage. On top of the platform store
// it promises:
// - a value written is what every later read of this process answers, even
//   when the platform store failed to take it;
// - answers are cached, and concurrent reads of one key share one platform
//   call; a write or delete while a read is pending keeps that read from
//   filling the cache;
// - a failing platform store never fails the caller: reads answer none,
//   writes and deletes live on in memory, one warning line is logged per
//   process, and a write that did not become durable raises `degraded`
//   (never cleared), which callers with stronger needs check.
//
// Handles are cheap; copies share their state. `getAuthStorage()` hands out
// handles over the process-wide state.
class NativeAuthStorage {
public:
    // A storage with state of its own over `platform` (tests, overrides).
    explicit NativeAuthStorage(std::shared_ptr<SecureStorage> platform);

    QCoro::Task<std::optional<QString>> read(QString key);
    // Like read, but a platform failure reaches the caller (to tell an
    // absent key from a failing store). Never shares an in-flight read.
    QCoro::Task<std::optional<QString>> readStrict(QString key);
    // Never fails.
    QCoro::Task<void> write(QString key, QString value);
    // Never fails. The key reads as absent from now on in this process.
    QCoro::Task<void> remove(QString key);
    // remove() of each key, the platform asked for all of them at once.
    QCoro::Task<void> removeEach(QStringList keys);

    // True once a write failed to reach the platform store.
    bool degraded() const;

    // Names the state this handle shares: equal for every handle over the
    // same backend (one-per-backend work keys on it).
    const void* backendId() const { return state_.get(); }

    // Replaces the process-wide state by a fresh one over `platform` (start-up
    // and tests of code that calls getAuthStorage()).
    static void installProcessStorage(std::shared_ptr<SecureStorage> platform);

    struct State;

private:
    explicit NativeAuthStorage(std::shared_ptr<State> state);
    friend NativeAuthStorage getAuthStorage();
    std::shared_ptr<State> state_;
};

// A handle over the process-wide state; its platform store is the Secret
// Service (KeychainSecureStorage) unless installProcessStorage said otherwise.
NativeAuthStorage getAuthStorage();

}  // namespace tavro
