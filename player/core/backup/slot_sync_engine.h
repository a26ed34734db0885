#pragma once

// Keeps this device's slot in one backup store current and brings the other
// devices' slots in: uploads some time after backed-up state changed, polls
// every 15 minutes and on the store's change events, reads the slots that
// changed since they were last merged, merges and applies the winners. Runs
// its own work and the work its owner hands it one job at a time; retries
// failures with a growing delay.
//
// A job of the queue calls pollOnce, uploadOnce, uploadNow, apply and
// acceptOffer directly: queuing behind itself would never start.
#include "player/core/backup/backup_meta_store.h"
#include "player/core/backup/backup_status.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/async/completer.h"

#include <QHash>
#include <QSet>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tavro {

struct SlotInfo {
    QString slotId;
    QString tag;  // the store's version of the slot's content, compared for equality only
    std::optional<QString> deviceName;
    std::optional<qint64> updatedAt;
    std::optional<qint64> size;
    friend bool operator==(const SlotInfo&, const SlotInfo&) = default;
};

struct SlotListing {
    std::optional<QString> cursor;
    QList<SlotInfo> slots;
    bool ownMissing = false;  // the store holds no slot of this device
};

// A store's slots, as the engine reaches them.
class SlotTransport {
public:
    virtual ~SlotTransport() = default;
    virtual QString ownSlotId() const = 0;
    // Calls `onChange` when the store says something may have changed, until
    // the handle goes. A store that never says so answers null.
    virtual std::shared_ptr<void> subscribeChanges(std::function<void()> onChange) {
        (void)onChange;
        return nullptr;
    }
    // None only when a cursor was given and nothing changed since.
    virtual QCoro::Task<std::optional<SlotListing>> list(std::optional<QString> cursor) = 0;
    // BackupFormatError for a payload that does not read, its subclass for a
    // newer one, BackupRelayException for store failures.
    virtual QCoro::Task<BackupPayload> read(SlotInfo slot) = 0;
    virtual QCoro::Task<void> writeOwn(BackupPayload payload) = 0;
    // Cloud stores complete the push that woke them with the poll's outcome.
    virtual QCoro::Task<void> completePush(QString fetchResult) {
        (void)fetchResult;
        co_return;
    }
};

class SlotSyncEngine : public std::enable_shared_from_this<SlotSyncEngine> {
public:
    static constexpr std::chrono::milliseconds kUploadDelay{120'000};
    static constexpr std::chrono::milliseconds kPollInterval{900'000};

    struct Hooks {
        std::function<QCoro::Task<void>(const SlotPayloads&)> beforeApply;
        std::function<QList<BackupRecordPtr>(QList<BackupRecordPtr>)> filterOwn;
        std::function<QCoro::Task<void>()> beforeUpload;
        std::function<QCoro::Task<void>(const SlotListing&)> afterPoll;
        // Answers true when it took the failure over (then awaited via the
        // returned task); false leaves it to the engine.
        std::function<std::optional<QCoro::Task<void>>(const BackupRelayException&)> handleFatal;
    };
    using CursorRead = std::function<std::optional<QString>()>;
    using CursorWrite = std::function<void(std::optional<QString>)>;

    static std::shared_ptr<SlotSyncEngine> create(std::function<void()> onUploaded,
                                                  std::function<QCoro::Task<QString>()> deviceName,
                                                  std::shared_ptr<BackupMetaStore> meta,
                                                  std::shared_ptr<BackupSnapshot> snapshot, Hooks hooks = {},
                                                  Clock& clock = Clock::system(),
                                                  TimerFactory& timers = TimerFactory::system());
    ~SlotSyncEngine();

    Listenable<BackupStatus> status{BackupOff{}};
    Listenable<QSet<QString>> unreadableSlots;
    Listenable<bool> newerVersionSeen{false};
    Listenable<std::map<QString, QString>> movedSlots;
    Listenable<QList<PendingAccountOffer>> pendingAccounts;
    Listenable<QList<SlotInfo>> slots;

    void attach(std::shared_ptr<SlotTransport> transport, std::optional<qint64> lastSuccessMs,
                CursorRead readCursor = {}, CursorWrite writeCursor = {},
                std::optional<QString> mergedStore = std::nullopt);
    QCoro::Task<void> detach();
    void dispose();

    // Queues `job` behind every earlier one; its failure reaches only this
    // caller.
    template <typename T>
    QCoro::Task<T> serialise(std::function<QCoro::Task<T>()> job);
    QCoro::Task<void> background(std::function<QCoro::Task<void>()> job);
    // Runs `job` now; a failure becomes status and retry, never an error.
    QCoro::Task<void> attempt(std::function<QCoro::Task<void>()> job);

    QCoro::Task<void> poll();
    QCoro::Task<void> pollOnce(bool conditional = true, bool full = false);
    QCoro::Task<void> uploadOnce(bool force = false);
    QCoro::Task<void> uploadNow();
    void markDirty();
    QCoro::Task<void> flush();
    QCoro::Task<void> pause();
    void unpause();
    void halt();
    void resume();
    void ensurePolling();
    void idle();
    void reportFailure(BackupRelayError kind, std::optional<BackupRelayException> error = std::nullopt);
    QCoro::Task<ApplyResult> apply(SlotPayloads payloads, BackupApplyMode mode);
    void rememberName(const QString& slotId, const QString& deviceName);
    void refreshOffers();
    QCoro::Task<void> dismissOffer(QString accountId);
    QCoro::Task<void> acceptOffer(QString accountId);

    bool attached() const { return transport_ != nullptr; }
    bool halted() const { return halted_; }
    bool paused() const { return paused_; }
    bool dirty() const { return dirty_; }
    bool stalled() const { return stalled_; }
    std::optional<qint64> lastSuccessMs() const { return lastSuccessMs_; }
    // The halted flag the relay service lowers around its user operations.
    void setHalted(bool halted) { halted_ = halted; }
    const QString& fetchResult() const { return fetchResult_; }
    // The delay of the retry scheduled last (what the back-off chose).
    std::optional<std::chrono::milliseconds> lastRetryDelay() const { return lastRetryDelay_; }
    std::shared_ptr<BackupMetaStore> meta() const { return meta_; }
    std::shared_ptr<SlotTransport> transport() const { return transport_; }
    // The platform name written into payloads.
    static QString platformName();

private:
    SlotSyncEngine(std::function<void()> onUploaded, std::function<QCoro::Task<QString>()> deviceName,
                   std::shared_ptr<BackupMetaStore> meta, std::shared_ptr<BackupSnapshot> snapshot, Hooks hooks,
                   Clock& clock, TimerFactory& timers);
    bool stopped() const { return !transport_ || halted_ || paused_ || disposed_; }
    void cancelTimers();
    void startPollTimer();
    void publishStatus(BackupStatus next);
    QCoro::Task<void> handleFailure(BackupRelayError kind, std::optional<BackupRelayException> error);
    QCoro::Task<void> dirtyUpload();
    QCoro::Task<void> onChange();
    // A payload, or none for one that does not read.
    QCoro::Task<std::optional<BackupPayload>> readSlot(SlotInfo slot);
    std::optional<QString> currentCursor() const;

    std::function<void()> onUploaded_;
    std::function<QCoro::Task<QString>()> deviceName_;
    std::shared_ptr<BackupMetaStore> meta_;
    std::shared_ptr<BackupSnapshot> snapshot_;
    Hooks hooks_;
    Clock& clock_;
    TimerFactory& timers_;

    std::shared_ptr<SlotTransport> transport_;
    std::optional<QString> mergedStore_;
    std::shared_ptr<void> changeSubscription_;
    CursorRead readCursor_;
    CursorWrite writeCursor_;
    std::optional<QString> memoryCursor_;
    std::optional<qint64> lastSuccessMs_;
    bool halted_ = false;
    bool paused_ = false;
    bool disposed_ = false;
    bool dirty_ = false;
    bool forcePending_ = false;
    QString fetchResult_ = QStringLiteral("noData");
    bool stalled_ = false;
    int failures_ = 0;
    std::optional<std::chrono::milliseconds> lastRetryDelay_;
    std::optional<QString> lastUploadHash_;
    std::unique_ptr<Timer> uploadTimer_;
    std::unique_ptr<Timer> pollTimer_;
    std::unique_ptr<Timer> retryTimer_;
    Completer queueTail_;
    std::optional<Completer> pollInFlight_;
    QHash<QString, QString> unreadableTags_;
    QSet<QString> newerSlots_;
    QHash<QString, QPair<QString, QString>> movedTags_;
    QHash<QString, std::shared_ptr<const AccountBackupRecord>> knownAccounts_;
};

template <typename T>
QCoro::Task<T> SlotSyncEngine::serialise(std::function<QCoro::Task<T>()> job) {
    auto self = shared_from_this();
    const Completer previous = queueTail_;
    const Completer mine;
    queueTail_ = mine;
    auto wait = previous.wait();
    co_await wait;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await job();
            mine.complete();
        } else {
            T result = co_await job();
            mine.complete();
            co_return result;
        }
    } catch (...) {
        mine.complete();
        throw;
    }
}

}  // namespace tavro
