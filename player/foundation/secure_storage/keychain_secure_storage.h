#pragma once

#include "player/foundation/secure_storage/secure_storage.h"

#include <chrono>
#include <memory>
#include <optional>

namespace tavro {

// The platform store over QtKeychain, which on Linux speaks to the Secret
// Service (gnome-keyring, KWallet's bridge). One item per key: service
// `service`, key the item's user name. Its plain-file fallback is switched
// off: without a Secret Service every call fails with `unavailable`.
//
// The Secret Service offers no listing through QtKeychain, so the keys
// written through this class are kept in one more item of the keychain itself
// (service `service` + ".index", key "keys", a JSON list) that `readAll`
// walks. The index is updated before a value is written and after it is
// removed, so it never misses a stored key; keys it lists without a value are
// skipped.
//
// A Secret Service that is registered but does not answer would hold every
// call for the bus's own time-out: each call gets `deadline` instead, after
// which it fails as unavailable (callers then fall back to memory), and
// further calls fail at once until the late call has been answered.
//
// A service that answers late (its unlock prompt waiting for the user) has not
// lost anything written meanwhile: writes and removals that failed only
// because it did not answer are kept, the newest per key, and carried out in
// order once the late call has been answered.
class KeychainSecureStorage : public SecureStorage {
public:
    static constexpr std::chrono::milliseconds defaultDeadline{10'000};

    explicit KeychainSecureStorage(QString service = QStringLiteral("Tavro Player"),
                                   std::chrono::milliseconds deadline = defaultDeadline);
    ~KeychainSecureStorage() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    // All the removals' calls are queued at once, so they run back to back
    // ahead of calls asked after them; the index is updated once.
    QCoro::Task<void> removeEach(QStringList keys) override;
    QCoro::Task<std::map<QString, QString>> readAll(QString prefix) override;

    // Asks the session bus to start the Secret Service and returns at once.
    // A session's first call otherwise waits for the bus to start it (a
    // fresh session has none running); asked early, it starts beside other
    // work. Without a session bus, or with the service running, nothing
    // happens.
    static void startService();

    const QString& service() const;
    QString indexService() const { return service() + QStringLiteral(".index"); }

    // Shared with the coroutines and late answers of this storage.
    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace tavro
