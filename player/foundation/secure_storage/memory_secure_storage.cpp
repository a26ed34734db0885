/*
 * Names the storage error kinds, supplies the one-by-one removeEach that stores inherit unless
 * they override it, and implements two stores for tests. One keeps values in a sorted map and
 * counts reads and writes; the other counts each call and then fails it with a fixed error kind.
 */
#include "player/foundation/secure_storage/memory_secure_storage.h"

namespace tavro {

QString toName(SecureStorageErrorKind kind) {
    switch (kind) {
    case SecureStorageErrorKind::unavailable: return QStringLiteral("unavailable");
    case SecureStorageErrorKind::denied: return QStringLiteral("denied");
    case SecureStorageErrorKind::failed: return QStringLiteral("failed");
    }
    return QStringLiteral("failed");
}

// Tries each key even after one has failed, then rethrows the first failure; later ones are
// dropped. An empty list completes without a call.
QCoro::Task<void> SecureStorage::removeEach(QStringList keys) {
    std::exception_ptr failure;
    for (const QString& key : keys) {
        try {
            co_await remove(key);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

SecureStorageException::SecureStorageException(SecureStorageErrorKind kind, const QString& message)
    : std::runtime_error(message.toStdString()), kind_(kind) {}

QCoro::Task<std::optional<QString>> InMemorySecureStorage::read(QString key) {
    ++reads_[key];
    auto it = values_.find(key);
    co_return it == values_.end() ? std::nullopt : std::optional<QString>(it->second);
}

QCoro::Task<void> InMemorySecureStorage::write(QString key, QString value) {
    ++writes_;
    values_.insert_or_assign(std::move(key), std::move(value));
    co_return;
}

QCoro::Task<void> InMemorySecureStorage::remove(QString key) {
    values_.erase(key);
    co_return;
}

QCoro::Task<std::map<QString, QString>> InMemorySecureStorage::readAll(QString prefix) {
    std::map<QString, QString> out;
    // Keys sharing a prefix lie next to each other in the sorted map, so the walk starts at the
    // first key not below it and stops at the first mismatch: for "source/" it skips "source" and
    // ends before "sourcex/a". An empty prefix matches all keys.
    for (auto it = values_.lower_bound(prefix); it != values_.end() && it->first.startsWith(prefix); ++it)
        out.insert(*it);
    co_return out;
}

int InMemorySecureStorage::readCount(const QString& key) const {
    auto it = reads_.find(key);
    return it == reads_.end() ? 0 : it->second;
}

FailingSecureStorage::FailingSecureStorage(SecureStorageErrorKind kind) : kind_(kind) {}

void FailingSecureStorage::fail() {
    ++calls_;
    throw SecureStorageException(kind_, QStringLiteral("No secure storage is available (test store)"));
}

QCoro::Task<std::optional<QString>> FailingSecureStorage::read(QString) {
    fail();
    // Not reached, but the co_return makes this a coroutine, so the exception surfaces at the
    // caller's co_await rather than from the call itself.
    co_return std::nullopt;
}

QCoro::Task<void> FailingSecureStorage::write(QString, QString) {
    fail();
    co_return;
}

QCoro::Task<void> FailingSecureStorage::remove(QString) {
    fail();
    co_return;
}

QCoro::Task<std::map<QString, QString>> FailingSecureStorage::readAll(QString) {
    fail();
    co_return {};
}

}  // namespace tavro
