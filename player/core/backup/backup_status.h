#pragma once

// What a backup store shows (its status), how merged records are applied to
// this device (the snapshot's side of it, per origin slot), and the small
// listenable value the sync engine publishes through.
#include "player/core/backup/backup_payload.h"
#include "player/core/backup/backup_relay_client.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <variant>

namespace tavro {

struct BackupOff {
    friend bool operator==(const BackupOff&, const BackupOff&) = default;
};
struct BackupIdle {
    std::optional<qint64> lastSuccessMs;
    friend bool operator==(const BackupIdle&, const BackupIdle&) = default;
};
struct BackupUploading {
    friend bool operator==(const BackupUploading&, const BackupUploading&) = default;
};
struct BackupError {
    BackupRelayError kind = BackupRelayError::server;
    std::optional<qint64> lastSuccessMs;
    friend bool operator==(const BackupError&, const BackupError&) = default;
};
struct BackupUnavailable {
    friend bool operator==(const BackupUnavailable&, const BackupUnavailable&) = default;
};
struct BackupRemoved {
    friend bool operator==(const BackupRemoved&, const BackupRemoved&) = default;
};

// Closed: these six and no other.
using BackupStatus = std::variant<BackupOff, BackupIdle, BackupUploading, BackupError, BackupUnavailable, BackupRemoved>;

enum class BackupApplyMode { live, restore };
QString toString(BackupApplyMode mode);  // "BackupApplyMode.live"

struct ApplyResult {
    int watchChanged = 0;
    int pinsChanged = 0;
    int accountsAdded = 0;
    int settingsApplied = 0;
    QList<PendingAccountOffer> offers;
};

// This device's state as records, and records carried back into it.
class BackupSnapshot {
public:
    virtual ~BackupSnapshot() = default;
    virtual QCoro::Task<QList<BackupRecordPtr>> collect(qint64 nowMs) = 0;
    virtual QCoro::Task<ApplyResult> apply(QList<BackupRecordPtr> records, QString fromDevice, BackupApplyMode mode,
                                           qint64 nowMs) = 0;
    // True when the account was added, false when the record was unusable.
    virtual QCoro::Task<bool> addAccount(std::shared_ptr<const AccountBackupRecord> record) = 0;
};

// Payloads by slot id, in the order they were read.
using SlotPayloads = QList<QPair<QString, BackupPayload>>;

// Merges every payload's records and applies each winner once, in a call
// attributed to the device whose slot carried it.
QCoro::Task<ApplyResult> applyByOrigin(BackupSnapshot& snapshot, SlotPayloads payloads, BackupApplyMode mode,
                                       qint64 nowMs);

// A value with listeners, told of each change. Disposing drops the listeners
// and ignores later sets.
template <typename T>
class Listenable {
public:
    using Listener = std::function<void(const T&)>;
    explicit Listenable(T initial = T()) : state_(std::make_shared<State>()) { state_->value = std::move(initial); }

    const T& value() const { return state_->value; }
    void set(T next) {
        if (state_->disposed) return;
        state_->value = std::move(next);
        const auto listeners = state_->listeners;  // a listener may unsubscribe
        for (const auto& [id, listener] : listeners) listener(state_->value);
    }
    // Listens until the handle goes.
    [[nodiscard]] std::shared_ptr<void> listen(Listener listener) {
        const int id = ++state_->nextId;
        state_->listeners.emplace_back(id, std::move(listener));
        return std::shared_ptr<void>(nullptr, [weak = std::weak_ptr<State>(state_), id](void*) {
            if (auto state = weak.lock())
                std::erase_if(state->listeners, [id](const auto& entry) { return entry.first == id; });
        });
    }
    void dispose() {
        state_->disposed = true;
        state_->listeners.clear();
    }
    bool disposed() const { return state_->disposed; }

private:
    struct State {
        T value;
        std::vector<std::pair<int, Listener>> listeners;
        int nextId = 0;
        bool disposed = false;
    };
    std::shared_ptr<State> state_;
};

}  // namespace tavro
