#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <stdexcept>

namespace tavro {

enum class SecureStorageErrorKind {
    unavailable,  // no secure store on this system (no Secret Service)
    denied,       // the store refused access (locked, or the user said no)
    failed,       // anything else the store reported
};

QString toName(SecureStorageErrorKind kind);

class SecureStorageException : public std::runtime_error {
public:
    SecureStorageException(SecureStorageErrorKind kind, const QString& message);
    SecureStorageErrorKind kind() const { return kind_; }

private:
    SecureStorageErrorKind kind_;
};

// The platform's secure key-value store. Keys are slash-separated paths or
// plain names; values are texts, kept exactly as given. Every call may fail
// with SecureStorageException; an absent key is not a failure. No
// implementation ever keeps a value in a plain file.
class SecureStorage {
public:
    virtual ~SecureStorage() = default;

    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    // Removing an absent key succeeds.
    virtual QCoro::Task<void> remove(QString key) = 0;
    // Removes each of `keys`, trying every one; fails (with the first
    // failure) when any removal failed. This one removes them in turn; a
    // platform that can ask for them all at once does.
    virtual QCoro::Task<void> removeEach(QStringList keys);
    // Every key that starts with `prefix` (all keys for an empty prefix) with
    // its value, ordered by key.
    virtual QCoro::Task<std::map<QString, QString>> readAll(QString prefix) = 0;
};

}  // namespace tavro
