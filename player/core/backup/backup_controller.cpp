/*
 * Keeps at most one backup store active, the relay or a cloud store, and routes starting, polling,
 * flushing and change marks to it. Initialisation builds the cloud services, subscribes to their
 * statuses and reads the stored choice; operations that depend on it wait in ready(). Afterwards
 * the active store changes in two ways: through enableCloud() and switchTo(), or through follow(),
 * which reacts to a service turning itself on or off. The counter switching_ keeps the two apart.
 * The class at the end passes pairing calls on to the controller and its relay.
 */
#include "player/core/backup/backup_controller.h"

#include "player/core/backup/backup_failure.h"
#include "player/foundation/async/spawn.h"

#include <QFile>
#include <QSaveFile>

namespace tavro {

namespace {

// Everything but the relay counts as cloud, so a newly added kind would too.
bool isCloud(BackupStoreKind kind) { return kind != BackupStoreKind::relay; }

std::invalid_argument notACloudStore() { return std::invalid_argument("kind: is not a cloud store"); }

std::logic_error changeInProgress() { return std::logic_error("backup store change in progress"); }

}  // namespace

Json CloudStoreHint::toJson() const {
    Json object = Json::object();
    object["store"] = toName(store).toStdString();
    object["account"] = account ? Json(account->toStdString()) : Json(nullptr);
    return object;
}

// A value that is no object, has an unknown store name or names the relay gives no hint; a missing
// account is accepted.
std::optional<CloudStoreHint> CloudStoreHint::fromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto name = jsonText(value, "store");
    const auto kind = name ? parseBackupStoreKind(*name) : std::nullopt;
    if (!kind || !isCloud(*kind)) return std::nullopt;
    return CloudStoreHint{*kind, jsonText(value, "account")};
}

// The relay is offered unconditionally and comes first. With both other stores available the order
// is relay, icloud, gdrive.
QCoro::Task<QList<BackupStoreKind>> resolveOfferedStores(bool googleSignIn,
                                                        std::function<QCoro::Task<bool>()> iCloudEnabled) {
    QList<BackupStoreKind> kinds{BackupStoreKind::relay};
    bool icloud = false;
    try {
        // An empty function counts as no, and so does a check that throws, so this optional store
        // cannot spoil the list.
        icloud = iCloudEnabled && co_await iCloudEnabled();
    } catch (...) {
        icloud = false;
    }
    if (icloud) kinds << BackupStoreKind::icloud;
    if (googleSignIn) kinds << BackupStoreKind::gdrive;
    co_return kinds;
}

// initialise() calls shared_from_this(), which needs an owning shared_ptr to exist, so it is
// started here and not in the constructor.
std::shared_ptr<BackupController> BackupController::create(Deps deps) {
    auto controller = std::shared_ptr<BackupController>(new BackupController(std::move(deps)));
    spawnGuarded(QStringLiteral("backup controller initialisation"), controller->initialise());
    return controller;
}

// Without the real_ flag set here, ready() returns at once and start() and the pairing queries do
// nothing.
BackupController::BackupController(Deps deps) : deps_(std::move(deps)), real_(true) {
    offered.set(deps_.initialOffered);
}

QCoro::Task<void> BackupController::ready() {
    if (!real_) co_return;
    auto wait = readyDone_.wait();
    co_await wait;
    // The failure is kept, not consumed, so every caller that waits gets the same one.
    if (readyError_) std::rethrow_exception(readyError_);
}

QCoro::Task<void> BackupController::initialise() {
    auto self = shared_from_this();
    try {
        QList<BackupStoreKind> kinds = offered.value();
        try {
            // If resolving fails, the initially offered kinds stay in use.
            if (deps_.resolveOffered) kinds = co_await deps_.resolveOffered();
        } catch (const std::exception& error) {
            backupLog(QStringLiteral("Offered stores not resolved: ") + backupFailureName(error));
        }
        // dispose() may have run during the await, and the observables set below would then be
        // gone.
        if (disposed_) throw std::logic_error("backup controller disposed");
        QList<BackupStoreKind> built;
        for (BackupStoreKind kind : kinds) {
            if (kind == BackupStoreKind::relay) {
                built << kind;
                continue;
            }
            try {
                std::shared_ptr<CloudBackupService> service = co_await deps_.cloudFactory(kind);
                // This service is not in clouds_ yet, so dispose() could not reach it; it has to
                // be disposed here.
                if (disposed_) {
                    service->dispose();
                    throw std::logic_error("backup controller disposed");
                }
                clouds_[kind] = service;
                built << kind;
            } catch (const std::exception& error) {
                // Tells disposal from an ordinary factory failure: the first ends initialisation,
                // the second only drops this one store.
                if (disposed_) throw;
                backupLog(toName(kind) + QStringLiteral(" not available: ") + backupFailureName(error));
            }
        }
        // Shorter than the resolved list when a factory failed, so users are offered just the
        // stores that were built.
        offered.set(built);
        // The controller owns the listeners, so a strong pointer inside them would keep it alive
        // for good.
        std::weak_ptr<BackupController> weak = self;
        if (deps_.relay)
            listeners_.push_back(deps_.relay->status().listen([weak](const BackupStatus& status) {
                if (auto c = weak.lock()) c->follow(BackupStoreKind::relay, status);
            }));
        for (const auto& [kind, service] : clouds_)
            listeners_.push_back(service->status().listen([weak, kind = kind](const BackupStatus& status) {
                if (auto c = weak.lock()) c->follow(kind, status);
            }));

        // An exception from either read ends up in readyError_, and start() then falls back to the
        // relay.
        const auto stored = co_await deps_.storage.readStrict(QString::fromLatin1(kStoreKey));
        const auto vault = co_await deps_.storage.readStrict(QString::fromLatin1(BackupVaultStateStore::kKey));
        std::optional<BackupStoreKind> current;
        if (!stored) {
            // No stored choice but an existing vault means the relay is in use, and that is saved.
            // With neither, nothing is active.
            if (vault) {
                current = BackupStoreKind::relay;
                saveActive(QStringLiteral("relay"));
            }
        } else {
            current = parseBackupStoreKind(*stored);
            // A stored "relay" counts only together with a vault.
            if (current == BackupStoreKind::relay && !vault) current.reset();
        }
        // The choice is dropped in memory only; the stored name is not changed here, so a later
        // run can pick the store up again.
        if (current && isCloud(*current) && !clouds_.contains(*current)) {
            backupLog(QStringLiteral("Active store ") + toName(*current) + QStringLiteral(" unavailable; off"));
            current.reset();
        }
        const auto hintText = co_await deps_.storage.read(QString::fromLatin1(kHintKey));
        if (!disposed_) {
            active.set(current);
            if (hintText) {
                try {
                    hint.set(CloudStoreHint::fromJson(parseJson(hintText->toUtf8())));
                } catch (const std::exception&) {
                    hint.set(std::nullopt);
                }
            }
            // Set only after the stored choice is in place. Earlier, an idle relay would look like
            // the first store to turn on and could be saved over a stored "gdrive".
            following_ = true;
        }
    } catch (...) {
        readyError_ = std::current_exception();
    }
    // Reached after a failure as well, or the callers waiting in ready() would hang.
    readyDone_.complete();
}

bool BackupController::serviceEnabled(BackupStoreKind kind) const {
    if (kind == BackupStoreKind::relay) return deps_.relay && deps_.relay->enabled();
    const auto it = clouds_.find(kind);
    return it != clouds_.end() && it->second->enabled();
}

// Runs in the background with its own copy of the storage. A failed write is only logged, so the
// choice in memory can then differ from the stored one until the next run.
void BackupController::saveActive(QString value) {
    spawnGuarded(QStringLiteral("backup store save"),
                 [storage = deps_.storage, value]() mutable -> QCoro::Task<void> {
                     try {
                         co_await storage.write(QString::fromLatin1(kStoreKey), value);
                     } catch (const std::exception& error) {
                         backupLog(QStringLiteral("Active store not saved: ") + backupFailureName(error));
                     }
                 });
}

void BackupController::follow(BackupStoreKind kind, const BackupStatus& status) {
    // During a switch the services change status by themselves, for example when the old one is
    // paused; acting on that would overwrite the choice the switch is about to make.
    if (switching_ > 0 || !following_ || disposed_) return;
    const bool enabled = serviceEnabled(kind);
    const bool working = std::holds_alternative<BackupIdle>(status) || std::holds_alternative<BackupUploading>(status);
    // A service that turned itself on is adopted only if no store is active, so it cannot displace
    // another one.
    if (enabled && !active.value() && working) {
        active.set(kind);
        if (hint.value() && hint.value()->store == kind) acknowledgeHint();
        saveActive(toName(kind));
    } else if (!enabled && active.value() == kind &&
               (std::holds_alternative<BackupOff>(status) || std::holds_alternative<BackupRemoved>(status))) {
        active.set(std::nullopt);
        // Written as "off" and not removed: with no value, the next initialisation would take an
        // existing vault as a sign that the relay is active.
        saveActive(QStringLiteral("off"));
    }
}

QCoro::Task<void> BackupController::startService(BackupStoreKind kind) {
    auto self = shared_from_this();
    if (kind == BackupStoreKind::relay) {
        if (deps_.relay) co_await deps_.relay->start();
    } else if (const auto it = clouds_.find(kind); it != clouds_.end()) {
        // This copy of the pointer keeps the service alive while its start is suspended.
        auto service = it->second;
        co_await service->start();
    }
}

QCoro::Task<void> BackupController::start() {
    if (!real_) co_return;
    auto self = shared_from_this();
    // C++ allows no co_await inside a catch handler, so the failure is carried out of it in this
    // variable.
    std::optional<QString> readFailure;
    try {
        co_await ready();
    } catch (const std::exception& error) {
        readFailure = backupFailureName(error);
    }
    if (readFailure) {
        backupLog(QStringLiteral("Store not read, starting the relay: ") + *readFailure);
        if (disposed_ || !deps_.relay) co_return;
        // The relay is named active only once it has shown a vault of its own:
        // a device whose store cannot be read is not in a backup meanwhile
        // (the restore screen would turn a new device away). Its status is
        // followed from then on; the store is not written over storage that
        // failed to answer.
        co_await deps_.relay->start();
        if (disposed_) co_return;
        if (deps_.relay->enabled() && !active.value()) active.set(BackupStoreKind::relay);
        following_ = true;
        co_return;
    }
    // Nothing active is a normal state, and then no service is started.
    if (disposed_ || !active.value()) co_return;
    co_await startService(*active.value());
}

QCoro::Task<void> BackupController::poll() {
    // The kind is read once, so a change of store during the await does not redirect this call.
    const auto kind = active.value();
    if (!kind) co_return;
    auto self = shared_from_this();
    if (*kind == BackupStoreKind::relay) co_await deps_.relay->poll();
    else if (const auto it = clouds_.find(*kind); it != clouds_.end()) co_await it->second->poll();
}

QCoro::Task<void> BackupController::flush() {
    const auto kind = active.value();
    if (!kind) co_return;
    auto self = shared_from_this();
    if (*kind == BackupStoreKind::relay) co_await deps_.relay->flush();
    else if (const auto it = clouds_.find(*kind); it != clouds_.end()) co_await it->second->flush();
}

void BackupController::markDirty() {
    const auto kind = active.value();
    if (!kind) return;
    if (*kind == BackupStoreKind::relay) deps_.relay->markDirty();
    else if (const auto it = clouds_.find(*kind); it != clouds_.end()) it->second->markDirty();
}

// Throws instead of returning null, so callers can use it as a check that the store was built.
std::shared_ptr<CloudBackupService> BackupController::cloud(BackupStoreKind kind) const {
    const auto it = clouds_.find(kind);
    if (it == clouds_.end()) throw std::logic_error((toName(kind) + QStringLiteral(" is not offered on this device")).toStdString());
    return it->second;
}

QCoro::Task<void> BackupController::setActive(BackupStoreKind kind) {
    auto self = shared_from_this();
    if (disposed_) co_return;
    // Written first: if this fails, the active store stays as it was and the exception tells the
    // caller to undo its work. saveActive(), in contrast, only logs.
    co_await deps_.storage.write(QString::fromLatin1(kStoreKey), toName(kind));
    if (disposed_) co_return;
    active.set(kind);
    if (hint.value() && hint.value()->store == kind) acknowledgeHint();
}

// Only for turning backup on when no store is active; with one active it throws, and switchTo() is
// the way to change.
QCoro::Task<void> BackupController::enableCloud(BackupStoreKind kind) {
    auto self = shared_from_this();
    co_await ready();
    if (switching_ > 0) throw changeInProgress();
    if (!isCloud(kind)) throw notACloudStore();
    auto service = cloud(kind);
    if (const auto current = active.value())
        throw std::logic_error((QStringLiteral("backup is on in ") + toName(*current)).toStdString());
    // Nothing suspends between the check of the counter and this line, so two calls on the same
    // thread cannot both get past it.
    ++switching_;
    std::exception_ptr failure;
    try {
        co_await service->enable();
        try {
            co_await setActive(kind);
        } catch (...) {
            failure = std::current_exception();
        }
        // Undoes an enable whose choice could not be stored; if enable() itself failed, this is
        // skipped. Should the rollback throw, its error replaces the first one.
        if (failure) co_await service->rollbackEnable();
    } catch (...) {
        failure = std::current_exception();
    }
    // Lowered before the rethrow, so a failed attempt does not block later ones.
    --switching_;
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> BackupController::turnOn(BackupStoreKind kind, std::optional<RecoveryKey> relayKey) {
    auto self = shared_from_this();
    if (isCloud(kind)) {
        auto service = cloud(kind);
        co_await service->enable();
        co_return;
    }
    auto relay = deps_.relay;
    // Three cases for the relay: already enabled, it only resumes syncing; dormant, its old vault
    // is woken; otherwise a new one is set up with the key. switchTo() has made sure that the key
    // is there in the last case.
    if (relay->enabled()) {
        relay->resumeSync();
    } else if (relay->dormant()) {
        co_await relay->resumeDormant();
        if (!relay->enabled()) throw std::logic_error("the dormant relay vault could not be resumed");
    } else {
        co_await relay->confirmEnable(std::move(*relayKey));
    }
}

QCoro::Task<void> BackupController::rollBack(BackupStoreKind kind) {
    auto self = shared_from_this();
    if (isCloud(kind)) {
        auto service = cloud(kind);
        co_await service->rollbackEnable();
    } else {
        // The relay is only paused, where a cloud store has its enabling rolled back.
        co_await deps_.relay->pauseSync();
    }
}

// Pauses the old store, turns the new one on, records it as active and only then leaves the old
// one, so that up to the last step a failure can go back to the old store.
QCoro::Task<void> BackupController::switchTo(BackupStoreKind kind, bool deleteOld, std::optional<RecoveryKey> relayKey) {
    auto self = shared_from_this();
    co_await ready();
    if (switching_ > 0) throw changeInProgress();
    if (active.value() == kind) co_return;
    // Called just for its exception: a store that is not offered must be refused before the old
    // one is paused. For the relay, a key is demanded only if it is neither dormant nor enabled.
    if (isCloud(kind)) cloud(kind);
    else if (!deps_.relay->dormant() && !deps_.relay->enabled() && !relayKey)
        throw std::invalid_argument("relayKey: Must not be null");

    const auto old = active.value();
    const QString newName = toName(kind);
    ++switching_;
    std::exception_ptr failure;
    try {
        auto oldCloud = old && isCloud(*old) ? cloud(*old) : nullptr;
        if (oldCloud) co_await oldCloud->pauseSync();
        else if (old) co_await deps_.relay->pauseSync();
        std::exception_ptr turnFailure;
        try {
            co_await turnOn(kind, std::move(relayKey));
            try {
                co_await setActive(kind);
            } catch (...) {
                turnFailure = std::current_exception();
            }
            // Needed when the new store is on but could not be recorded, or two stores would be
            // running.
            if (turnFailure) co_await rollBack(kind);
        } catch (...) {
            // Keeps the first error: a rollback that throws does not hide why the switch failed.
            if (!turnFailure) turnFailure = std::current_exception();
        }
        if (turnFailure) {
            // The old store was only paused and is still the active one, so syncing goes on as
            // before the attempt.
            if (oldCloud) oldCloud->resumeSync();
            else if (old) deps_.relay->resumeSync();
            std::rethrow_exception(turnFailure);
        }
        // The new store is already active and stored. An error from here on reaches the caller but
        // does not reverse the switch.
        if (oldCloud) co_await oldCloud->switchAway(newName, deleteOld);
        else if (old) co_await deps_.relay->switchAway(kind, deleteOld);
    } catch (...) {
        failure = std::current_exception();
    }
    --switching_;
    if (failure) std::rethrow_exception(failure);
}

void BackupController::acknowledgeHint() {
    if (disposed_) return;
    // The hint disappears at once while its stored copy is removed in the background; if that
    // fails, the hint comes back on the next run.
    hint.set(std::nullopt);
    spawnGuarded(QStringLiteral("backup hint clear"), [storage = deps_.storage]() mutable -> QCoro::Task<void> {
        try {
            co_await storage.remove(QString::fromLatin1(kHintKey));
        } catch (const std::exception& error) {
            backupLog(QStringLiteral("Store hint not cleared: ") + backupFailureName(error));
        }
    });
}

QCoro::Task<void> BackupController::noteStoreHint(QString store, std::optional<QString> account) {
    const auto kind = parseBackupStoreKind(store);
    // An unknown name or the relay is ignored without an error, and so, below, is a hint for the
    // store already active.
    if (!kind || !isCloud(*kind)) co_return;
    auto self = shared_from_this();
    co_await ready();
    if (disposed_ || active.value() == kind) co_return;
    const CloudStoreHint next{*kind, account};
    // Shown before it is stored, so a failed write reaches the caller with the hint already
    // visible.
    hint.set(next);
    co_await deps_.storage.write(QString::fromLatin1(kHintKey), QString::fromUtf8(dumpJsonBytes(next.toJson())));
}

QCoro::Task<std::optional<BackupCloudStore>> BackupController::cloudStoreForPair() {
    if (!real_) co_return std::nullopt;
    auto self = shared_from_this();
    try {
        co_await ready();
    } catch (...) {
        // With an unreadable choice there is simply no store to tell the other device about; the
        // error is not passed on.
        co_return std::nullopt;
    }
    const auto kind = active.value();
    if (!kind || *kind == BackupStoreKind::relay) co_return std::nullopt;
    std::optional<QString> account;
    // An account is looked up for gdrive only, first from the running service and then from the
    // Google sign-in. If both fail the store is still returned, without an account.
    if (*kind == BackupStoreKind::gdrive) {
        if (const auto it = clouds_.find(*kind); it != clouds_.end()) account = it->second->account.value();
        if (!account && deps_.google) {
            try {
                account = co_await deps_.google->currentEmail();
            } catch (...) {
                account.reset();
            }
        }
    }
    co_return BackupCloudStore{account, toName(*kind)};
}

QCoro::Task<std::optional<BackupPairKeys>> BackupController::pairKeys() {
    if (!real_ || !deps_.relay) co_return std::nullopt;
    auto self = shared_from_this();
    // A failed initialisation is ignored: active is then usually empty, and the relay is still
    // asked for its keys. Only an active cloud store rules them out.
    try {
        co_await ready();
    } catch (...) {
    }
    const auto kind = active.value();
    if (kind && *kind != BackupStoreKind::relay) co_return std::nullopt;
    const auto keys = co_await deps_.relay->pairKeys();
    if (!keys) co_return std::nullopt;
    co_return BackupPairKeys{keys->box, keys->signer};
}

void BackupController::dispose() {
    if (disposed_) return;
    // Set first, because suspended coroutines test it when they resume and must not touch the
    // observables disposed below. It also makes a second call harmless. The relay, which came in
    // with deps_, is not disposed here.
    disposed_ = true;
    listeners_.clear();
    for (const auto& [kind, service] : clouds_) service->dispose();
    offered.dispose();
    active.dispose();
    hint.dispose();
}

namespace {

// Asks the function for the controller on every call instead of holding one, so the hooks use
// whichever controller it returns at that moment. Without a relay, the vault calls end quietly.
class ControllerPairingHooks final : public BackupPairingHooks {
public:
    explicit ControllerPairingHooks(std::function<std::shared_ptr<BackupController>()> controller)
        : controller_(std::move(controller)) {}

    QCoro::Task<std::optional<BackupPairKeys>> pairKeys() override {
        // The local pointer keeps the controller alive until the awaited call has finished.
        auto controller = controller_();
        co_return co_await controller->pairKeys();
    }
    QCoro::Task<std::optional<QString>> addMemberForPair(QString joinerNodeId, QString signerKey, QString boxKey,
                                                         qint64 deadlineMs) override {
        auto relay = controller_()->relay();
        if (!relay) co_return std::nullopt;
        // The order differs from the hook's: the joiner's node id moves from first to last.
        co_return co_await relay->addMemberForPair(signerKey, boxKey, deadlineMs, joinerNodeId);
    }
    QCoro::Task<void> adoptVault(QString vaultId) override {
        auto relay = controller_()->relay();
        if (relay) co_await relay->adoptVault(vaultId);
    }
    QCoro::Task<void> notePeerRevoked(QString nodeId, std::optional<QString> deviceName) override {
        auto relay = controller_()->relay();
        if (relay) relay->notePeerRevoked(nodeId, deviceName);
        co_return;
    }
    QCoro::Task<std::optional<BackupCloudStore>> cloudStoreForPair() override {
        auto controller = controller_();
        co_return co_await controller->cloudStoreForPair();
    }
    QCoro::Task<void> noteStoreHint(QString store, std::optional<QString> account) override {
        auto controller = controller_();
        co_await controller->noteStoreHint(std::move(store), std::move(account));
    }

private:
    std::function<std::shared_ptr<BackupController>()> controller_;
};

}  // namespace

std::shared_ptr<BackupPairingHooks> backupPairingHooksFor(std::function<std::shared_ptr<BackupController>()> controller) {
    return std::make_shared<ControllerPairingHooks>(std::move(controller));
}

void saveRecoveryKeyFile(const RecoveryKey& key, const QString& path) {
    // QSaveFile writes to a temporary file and renames it in commit(), so a failed save leaves an
    // existing file at the path as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("recovery key file not opened");
    // Owner-only access is requested before the key's text is written.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray text = (key.display() + QLatin1Char('\n')).toUtf8();
    // A short write counts as failure too; both sizes are in UTF-8 bytes.
    if (file.write(text) != text.size() || !file.commit()) throw std::runtime_error("recovery key file not written");
}

// Uses the default constructor and not create(), which is the function that spawns initialise().
const Provider<std::shared_ptr<BackupController>> backupControllerProvider{
    "backupControllerProvider", [](Ref) { return std::make_shared<BackupController>(); }};

}  // namespace tavro
