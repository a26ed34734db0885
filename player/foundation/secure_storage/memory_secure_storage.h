#pragma once

#include "player/foundation/secure_storage/secure_storage.h"

#include <map>

namespace tavro {

// The in-memory twin of the platform store, for tests. Counts the calls that
// reach it so tests can tell how often a cache above it asked.
class InMemorySecureStorage : public SecureStorage {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    QCoro::Task<std::map<QString, QString>> readAll(QString prefix) override;

    const std::map<QString, QString>& values() const { return values_; }
    int readCount(const QString& key) const;
    int writeCount() const { return writes_; }

private:
    std::map<QString, QString> values_;
    std::map<QString, int> reads_;
    int writes_ = 0;
};

// A store that fails every call, as a system without a Secret Service does.
class FailingSecureStorage : public SecureStorage {
public:
    explicit FailingSecureStorage(SecureStorageErrorKind kind = SecureStorageErrorKind::unavailable);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    QCoro::Task<std::map<QString, QString>> readAll(QString prefix) override;

    int callCount() const { return calls_; }

private:
    [[noreturn]] void fail();
    SecureStorageErrorKind kind_;
    int calls_ = 0;
};

}  // namespace tavro
