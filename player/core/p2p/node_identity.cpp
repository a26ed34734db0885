/*
 * Keeps the device's 32-byte node secret in secure storage and derives the public node id from it.
 * A load goes through the shared future to readOrCreate(), which reads the stored Base64 text, or
 * generates a secret and writes it before handing it out. A malformed value is replaced, whereas a
 * failing or slow store ends the load with an error.
 */
#include "player/core/p2p/node_identity.h"

#include "player/foundation/async/spawn.h"
#include "player/foundation/async/timeout.h"
#include "player/foundation/secure_storage/keychain_secure_storage.h"

#include <QDebug>
#include <QRandomGenerator>

#include <sodium.h>

#include <array>

namespace tavro {

namespace {

const QString nodeSecretKey = QStringLiteral("p2p_node_secret");
constexpr std::chrono::seconds keystoreLimit{10};

}  // namespace

NativeP2pKeystore::NativeP2pKeystore(std::shared_ptr<SecureStorage> store) : store_(std::move(store)) {}

QCoro::Task<std::optional<QByteArray>> NativeP2pKeystore::read() {
    // The local pointer keeps the store alive while the read is suspended, even if the keystore is
    // released meanwhile, as may happen after a timeout.
    std::shared_ptr<SecureStorage> store = store_;
    const std::optional<QString> stored = co_await store->read(nodeSecretKey);
    if (!stored) co_return std::nullopt;
    // Without the abort flag Qt skips invalid characters, and damaged text would decode to other
    // bytes instead of being reported.
    const auto decoded =
        QByteArray::fromBase64Encoding(stored->toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw NodeSecretFormatError("Stored p2p node secret is not Base64");
    // Valid Base64 can still have the wrong length: 24 characters ending in "==" decode to 16
    // bytes and are refused here.
    if (decoded.decoded.size() != secretBytes) {
        throw NodeSecretFormatError(QStringLiteral("Stored p2p node secret is %1 bytes, expected 32")
                                        .arg(decoded.decoded.size())
                                        .toStdString());
    }
    co_return QByteArray(decoded.decoded);
}

QCoro::Task<void> NativeP2pKeystore::write(QByteArray secret) {
    std::shared_ptr<SecureStorage> store = store_;
    const QString text = QString::fromLatin1(secret.toBase64());
    co_await store->write(nodeSecretKey, text);
}

std::shared_ptr<NativeP2pKeystore> createKeystore() {
    return std::make_shared<NativeP2pKeystore>(std::make_shared<KeychainSecureStorage>());
}

QByteArray generateNodeSecret() {
    QByteArray secret(NativeP2pKeystore::secretBytes, Qt::Uninitialized);
    QRandomGenerator* random = QRandomGenerator::system();
    // The bound is exclusive, so the values run from 0 to 255.
    for (char& byte : secret) byte = static_cast<char>(random->bounded(256));
    return secret;
}

QString nodeIdOfSecret(const QByteArray& secret) {
    if (secret.size() != NativeP2pKeystore::secretBytes)
        throw NodeSecretFormatError(QStringLiteral("A node secret is %1 bytes, expected 32").arg(secret.size()).toStdString());
    // A repeated call returns 1, which is no failure; only a negative result is.
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secretKey{};
    crypto_sign_seed_keypair(publicKey.data(), secretKey.data(), reinterpret_cast<const unsigned char*>(secret.constData()));
    // Only the public half is needed; sodium_memzero is not optimised away as a plain memset could
    // be.
    sodium_memzero(secretKey.data(), secretKey.size());
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(publicKey.data()), publicKey.size()).toHex());
}

NodeIdentityLoader::NodeIdentityLoader(KeystoreFactory factory, TimerFactory& timers)
    : factory_(std::move(factory)), timers_(timers), loaded_([this] { return readOrCreate(); }) {}

QCoro::Task<QByteArray> NodeIdentityLoader::readOrCreate() {
    std::shared_ptr<NativeP2pKeystore> keystore = factory_();
    TimerFactory& timers = timers_;
    std::optional<QByteArray> stored;
    bool replace = false;
    // Only a format error leads to a replacement. A timeout or a store error leaves this function,
    // so a locked keychain does not cost the device its identity.
    try {
        stored = co_await withTimeout(keystore->read(), keystoreLimit, timers);
    } catch (const NodeSecretFormatError& e) {
        // A malformed secret would fail every start and cost the device its
        // group and its registrations each run: it is replaced once.
        qInfo().noquote() << QStringLiteral("[P2P] Could not load the stored node identity: ") + QString::fromUtf8(e.what());
        replace = true;
    }
    if (stored) co_return QByteArray(*stored);
    QByteArray secret = generateNodeSecret();
    // Written before it is returned: if the write fails, the caller gets the error and not an id
    // that would be lost at the next start.
    co_await withTimeout(keystore->write(secret), keystoreLimit, timers);
    qInfo().noquote() << (replace ? QStringLiteral("[P2P] Replaced the malformed node identity")
                                  : QStringLiteral("[P2P] Stored a new node identity"));
    co_return secret;
}

std::shared_ptr<NodeIdentityLoader> NodeIdentityLoader::process() {
    static std::shared_ptr<NodeIdentityLoader> loader = std::make_shared<NodeIdentityLoader>();
    return loader;
}

}  // namespace tavro
