#pragma once

// A personal cloud store of backup slots at the level of bytes per slot:
// which account can use it, the listing with its change token, reading,
// writing and deleting one slot, signing out, and the store's change events.
#include "player/core/backup/slot_sync_engine.h"

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace tavro {

enum class CloudStoreKind { icloud, gdrive };
// "icloud" or "gdrive": the store name of the meta store's per-store keys.
QString toName(CloudStoreKind kind);

struct CloudAvailable {
    std::optional<QString> account;  // the label the screens show (Drive's e-mail)
    friend bool operator==(const CloudAvailable&, const CloudAvailable&) = default;
};
struct CloudSignedOut {
    friend bool operator==(const CloudSignedOut&, const CloudSignedOut&) = default;
};
struct CloudUnavailable {
    friend bool operator==(const CloudUnavailable&, const CloudUnavailable&) = default;
};
using CloudAvailability = std::variant<CloudAvailable, CloudSignedOut, CloudUnavailable>;

struct CloudListing {
    std::optional<QString> token;
    QList<SlotInfo> slots;
};

// Every failure is a BackupRelayException.
class CloudBackend {
public:
    virtual ~CloudBackend() = default;
    virtual CloudStoreKind kind() const = 0;
    virtual QCoro::Task<CloudAvailability> availability() = 0;
    // None only when `cursor` was given and nothing changed since.
    virtual QCoro::Task<std::optional<CloudListing>> list(std::optional<QString> cursor) = 0;
    // Kind notFound when the slot does not exist.
    virtual QCoro::Task<QByteArray> readBytes(QString slotId) = 0;
    virtual QCoro::Task<void> writeBytes(QString slotId, QByteArray bytes, QString deviceName, QString platform) = 0;
    // A slot already gone is no error.
    virtual QCoro::Task<void> remove(QString slotId) = 0;
    virtual QCoro::Task<void> signOut() = 0;
    // Calls `onChange` when the store signals a possible change, until the
    // handle goes; null for a store that never does.
    virtual std::shared_ptr<void> subscribeChanges(std::function<void()> onChange) {
        (void)onChange;
        return nullptr;
    }
    // Completes the push that woke the engine (stores with pushes only).
    virtual QCoro::Task<void> completePush(QString result) {
        (void)result;
        co_return;
    }
};

}  // namespace tavro
