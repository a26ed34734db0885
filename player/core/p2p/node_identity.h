#pragma once

// This device's node identity: a 32-byte secret made once, kept in the
// platform's secure store and read once per process, from which the peer
// host derives the node id servers and devices know this device by.
#include "player/foundation/async/clock.h"
#include "player/foundation/async/shared_future.h"
#include "player/foundation/secure_storage/secure_storage.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tavro {

// A stored secret that is not 32 bytes of Base64.
class NodeSecretFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The secret in the platform store itself, not through the credential
// storage: there is no in-memory fallback, a failing store is a failure.
class NativeP2pKeystore {
public:
    static constexpr int secretBytes = 32;

    explicit NativeP2pKeystore(std::shared_ptr<SecureStorage> store);
    // None when nothing is stored; NodeSecretFormatError for a value that is
    // not Base64 of 32 bytes.
    QCoro::Task<std::optional<QByteArray>> read();
    QCoro::Task<void> write(QByteArray secret);

private:
    std::shared_ptr<SecureStorage> store_;
};

// The keystore over the desktop's Secret Service.
std::shared_ptr<NativeP2pKeystore> createKeystore();

// Loads the secret, or makes and stores one. Storage is read at most once
// after a success; a failed load is forgotten so that the next start tries
// again.
class NodeIdentityLoader {
public:
    using KeystoreFactory = std::function<std::shared_ptr<NativeP2pKeystore>()>;

    explicit NodeIdentityLoader(KeystoreFactory factory = &createKeystore,
                                TimerFactory& timers = TimerFactory::system());

    QCoro::Task<QByteArray> load() { return loaded_.get(); }

    // The one loader of the process.
    static std::shared_ptr<NodeIdentityLoader> process();

private:
    QCoro::Task<QByteArray> readOrCreate();

    KeystoreFactory factory_;
    TimerFactory& timers_;
    SharedFuture<QByteArray> loaded_;
};

// 32 bytes from the secure random source.
QByteArray generateNodeSecret();

// The node id the peer host derives from a secret: the Ed25519 public key
// of the 32-byte seed as 64 lower-case hex characters. Throws
// NodeSecretFormatError for a secret of another length.
QString nodeIdOfSecret(const QByteArray& secret);

}  // namespace tavro
