#include "player/presentation/screens/backup/backup_section_model.h"

#include "player/core/backup/backup_failure.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_formatters.h"
#include "player/l10n/localizations.h"

#include <QDateTime>
#include <QQmlEngine>
#include <QVariantMap>

namespace tavro {
namespace {

QString lastBackupLine(const AppLocalizations& l, std::optional<qint64> lastSuccessMs, qint64 nowMs) {
    if (!lastSuccessMs) return l.backupStatusNever();
    const AppFormatters formatters(l);
    return l.backupStatusLastBackedUp(formatters.relativeTime(QDateTime::fromMSecsSinceEpoch(*lastSuccessMs),
                                                              QDateTime::fromMSecsSinceEpoch(nowMs)));
}

QString errorLine(const AppLocalizations& l, BackupRelayError kind) {
    switch (kind) {
    case BackupRelayError::network: return l.backupErrorNetwork();
    case BackupRelayError::rateLimited: return l.backupErrorRateLimited();
    case BackupRelayError::tooLarge:
    case BackupRelayError::quotaFull: return l.backupErrorTooLarge();
    default: return l.backupErrorGeneric();
    }
}

}  // namespace

QStringList relayStatusLines(const BackupStatus& status, qint64 nowMs) {
    const std::unique_ptr<AppLocalizations> messages = currentAppLocalizations();
    const AppLocalizations& l = *messages;
    if (std::holds_alternative<BackupRemoved>(status)) return {l.backupRemoved()};
    if (const auto* error = std::get_if<BackupError>(&status))
        return {errorLine(l, error->kind), lastBackupLine(l, error->lastSuccessMs, nowMs)};
    if (std::holds_alternative<BackupUploading>(status)) return {l.backupStatusUploading()};
    if (const auto* idle = std::get_if<BackupIdle>(&status)) return {lastBackupLine(l, idle->lastSuccessMs, nowMs)};
    return {};
}

BackupSectionModel::BackupSectionModel(QObject* parent) : QObject(parent) {}

BackupSectionModel::BackupSectionModel(ProviderContainer& container, QObject* parent)
    : QObject(parent), container_(&container) {
    attach();
}

BackupSectionModel::~BackupSectionModel() {
    *alive_ = false;
    listening_.clear();
}

void BackupSectionModel::classBegin() {
    container_ = &ProviderScope::require(this);
}

void BackupSectionModel::componentComplete() {
    attach();
}

// Reads the controller once and follows everything the card shows.
void BackupSectionModel::attach() {
    if (controller_ || !container_) return;
    controller_ = container_->read(backupControllerProvider);
    service_ = controller_->relay();
    const auto notify = [this](const auto&) { Q_EMIT changed(); };
    listening_.push_back(controller_->active.listen(notify));
    listening_.push_back(controller_->offered.listen(notify));
    listening_.push_back(controller_->hint.listen(notify));
    if (service_) {
        listening_.push_back(service_->status().listen(notify));
        listening_.push_back(service_->joinedNotice.listen(notify));
        listening_.push_back(service_->vaultChoice.listen(notify));
        listening_.push_back(service_->engine().unreadableSlots.listen(notify));
        listening_.push_back(service_->keyMismatch.listen(notify));
        listening_.push_back(service_->unsavedRecoveryKey.listen(notify));
        listening_.push_back(service_->members.listen(notify));
        listening_.push_back(service_->pendingRemovals.listen(notify));
    }
    Q_EMIT changed();
}

bool BackupSectionModel::cloudActive() const {
    const auto kind = active();
    return kind && *kind != BackupStoreKind::relay && controller_->offered.value().contains(*kind);
}

bool BackupSectionModel::relayUnavailable() const {
    return !cloudActive() && service_ && std::holds_alternative<BackupUnavailable>(service_->status().value());
}

bool BackupSectionModel::cloudOffered() const {
    if (!controller_) return false;
    for (BackupStoreKind kind : controller_->offered.value())
        if (kind != BackupStoreKind::relay) return true;
    return false;
}

bool BackupSectionModel::relayOn() const { return service_ && service_->enabled(); }

QStringList BackupSectionModel::otherStores() const {
    QStringList names;
    if (!controller_) return names;
    for (BackupStoreKind kind : controller_->offered.value()) {
        if (kind == active()) continue;
        if (kind == BackupStoreKind::relay && relayUnavailable()) continue;
        names << toName(kind);
    }
    return names;
}

QStringList BackupSectionModel::statusLines() const {
    if (!service_) return {};
    return relayStatusLines(service_->status().value(), QDateTime::currentMSecsSinceEpoch());
}

bool BackupSectionModel::joinedNotice() const { return service_ && service_->joinedNotice.value(); }
bool BackupSectionModel::unsavedKey() const {
    return service_ && service_->unsavedRecoveryKey.value() && service_->recoveryKeyText();
}
bool BackupSectionModel::keyMismatch() const { return service_ && service_->keyMismatch.value(); }
bool BackupSectionModel::hasKey() const { return service_ && service_->recoveryKeyText(); }

QVariantList BackupSectionModel::members() const {
    QVariantList rows;
    if (!service_) return rows;
    const std::unique_ptr<AppLocalizations> messages = currentAppLocalizations();
    const AppLocalizations& l = *messages;
    const AppFormatters formatters(l);
    const QDateTime now = QDateTime::currentDateTime();
    for (const BackupMemberInfo& member : service_->members.value()) {
        const QString title = member.deviceName ? *member.deviceName
                              : member.isThisDevice ? l.backupThisDevice()
                                                    : l.backupUnknownDevice();
        const QString subtitle =
            member.updatedAtMs
                ? l.backupMemberLastUpload(formatters.relativeTime(QDateTime::fromMSecsSinceEpoch(*member.updatedAtMs), now))
                : l.backupStatusNever();
        rows << QVariantMap{{QStringLiteral("slotId"), member.slotId},
                            {QStringLiteral("title"), title},
                            {QStringLiteral("subtitle"), subtitle},
                            {QStringLiteral("thisDevice"), member.isThisDevice},
                            // The chip says "This device" unless the title already does.
                            {QStringLiteral("chip"), member.isThisDevice && title != l.backupThisDevice()}};
    }
    return rows;
}

QCoro::Task<bool> BackupSectionModel::run(std::function<QCoro::Task<void>()> action) {
    const auto alive = alive_;
    busy_ = true;
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) backupLog(QStringLiteral("Action failed: ") + backupFailureName(failure));
    if (!*alive) co_return !failure;
    busy_ = false;
    Q_EMIT changed();
    if (failure) Q_EMIT toastRequested(currentAppLocalizations()->backupActionFailed(), QStringLiteral("error"));
    co_return !failure;
}

void BackupSectionModel::turnOff() {
    if (busy_ || !service_) return;
    const auto service = service_;
    spawnGuarded(QStringLiteral("backup off"), run([service]() -> QCoro::Task<void> { co_await service->disable(); }));
}

void BackupSectionModel::pick(const QString& store) {
    const auto kind = parseBackupStoreKind(store);
    if (busy_ || !controller_ || !kind) return;
    const auto controller = controller_;
    if (*kind == BackupStoreKind::relay) {
        if (!service_ || !service_->dormant()) {
            Q_EMIT enableRequested();
            return;
        }
        spawnGuarded(QStringLiteral("backup resume"), run([controller]() -> QCoro::Task<void> {
            co_await controller->switchTo(BackupStoreKind::relay, false);
        }));
        return;
    }
    // Drive would sign in first; this build has no Google sign-in and never offers it.
    spawnGuarded(QStringLiteral("backup cloud on"), run([controller, kind]() -> QCoro::Task<void> {
        co_await controller->enableCloud(*kind);
    }));
}

void BackupSectionModel::deleteBackup() {
    if (busy_ || !service_) return;
    const auto service = service_;
    spawnGuarded(QStringLiteral("backup delete"),
                 run([service]() -> QCoro::Task<void> { co_await service->deleteBackup(); }));
}

void BackupSectionModel::acknowledgeJoined() {
    if (service_) service_->acknowledgeJoinedNotice();
}

QCoro::Task<void> BackupSectionModel::replaceKey(std::function<QCoro::Task<RecoveryKey>()> action) {
    const auto alive = alive_;
    std::optional<RecoveryKey> key;
    const bool done = co_await run([&]() -> QCoro::Task<void> { key = co_await action(); });
    if (!*alive || !done || !key) co_return;
    Q_EMIT keyReplaced(key->display());
}

void BackupSectionModel::regenerateKey() {
    if (busy_ || !service_) return;
    const auto service = service_;
    spawnGuarded(QStringLiteral("backup new key"),
                 replaceKey([service]() -> QCoro::Task<RecoveryKey> { co_return co_await service->regenerateRecoveryKey(); }));
}

void BackupSectionModel::removeMember(const QString& slotId) {
    if (busy_ || !service_) return;
    const auto service = service_;
    spawnGuarded(QStringLiteral("backup member removal"),
                 replaceKey([service, slotId]() -> QCoro::Task<RecoveryKey> { co_return co_await service->removeMember(slotId); }));
}

void BackupSectionModel::acknowledgeNewKey() {
    if (!service_) return;
    spawnGuarded(QStringLiteral("backup key acknowledged"), service_->acknowledgeNewRecoveryKey());
}

RecoveryKeySheetModel* BackupSectionModel::enableSheet() {
    if (!service_) return nullptr;
    const std::weak_ptr<BackupController> controller = controller_;
    auto* sheet = new RecoveryKeySheetModel(service_, [controller](RecoveryKey key) -> QCoro::Task<void> {
        const auto held = controller.lock();
        if (!held) throw std::logic_error("no backup controller");
        co_await held->switchTo(BackupStoreKind::relay, false, key);
    });
    QQmlEngine::setObjectOwnership(sheet, QQmlEngine::JavaScriptOwnership);
    return sheet;
}

RecoveryKeySheetModel* BackupSectionModel::keySheet(const QString& display, bool replaced) {
    const std::optional<QString> text =
        !display.isEmpty() ? std::optional<QString>(display) : service_ ? service_->recoveryKeyText() : std::nullopt;
    if (!text) return nullptr;
    auto* sheet = new RecoveryKeySheetModel(*text, replaced);
    QQmlEngine::setObjectOwnership(sheet, QQmlEngine::JavaScriptOwnership);
    return sheet;
}

}  // namespace tavro
