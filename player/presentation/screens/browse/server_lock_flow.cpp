/*
 * Takes one server through a lock change, with signals that ask the page for each input. open()
 * claims the flow with busy_ and asks for the sheet; choose() stores pending_ and starts decide(),
 * which either asks for a PIN or goes on to apply(); pinChosen() continues at apply() with the new
 * PIN. A claimed flow is released in end(), while a refusal in open() emits finished() without
 * having claimed it. The coroutines keep their own copy of alive_ and test it after waiting,
 * before they touch members.
 */
#include "player/presentation/screens/browse/server_lock_flow.h"

#include "player/core/sources/lock/pin_store.h"
#include "player/core/sources/lock/source_lock.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/source_selection.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"

#include <QDebug>

namespace tavro {

// Has no container yet: open() returns at once until classBegin() has found one.
ServerLockFlow::ServerLockFlow(QObject* parent) : QObject(parent) {
    retranslateOnLocaleChange(this);
}

ServerLockFlow::ServerLockFlow(ProviderContainer& container, QObject* parent)
    : QObject(parent), container_(&container) {
    spawnGuarded(QStringLiteral("server lock"), learnDeviceAuth());
}

ServerLockFlow::~ServerLockFlow() {
    *alive_ = false;
}

void ServerLockFlow::classBegin() {
    // QML calls classBegin() before it sets the object's properties, so the container is there
    // when they arrive.
    container_ = &ProviderScope::require(this);
    spawnGuarded(QStringLiteral("server lock"), learnDeviceAuth());
}

QCoro::Task<void> ServerLockFlow::learnDeviceAuth() {
    // The copy keeps the flag readable after the flow is destroyed; reading it through the member
    // would then be invalid.
    auto alive = alive_;
    auto device = container_->read(deviceAuthProvider);
    const QString tag = QStringLiteral("[Lock]");
    const bool available = co_await deviceAuthAvailable(device, tag);
    if (!*alive || available == deviceAuth_) co_return;
    deviceAuth_ = available;
    Q_EMIT changed();
}

QVariantList ServerLockFlow::choices() const {
    const auto l10n = currentAppLocalizations();
    const auto choice = [](SourceLock lock, const QString& title, const QString& body) {
        return QVariantMap{{QStringLiteral("lock"), toName(lock)},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("body"), body},
                           {QStringLiteral("key"), QStringLiteral("lock-choice-") + toName(lock)}};
    };
    return {choice(SourceLock::none, l10n->sourcesLockNoneTitle(), l10n->sourcesLockNoneBody()),
            choice(SourceLock::locked, l10n->sourcesLockLockedTitle(),
                   deviceAuth_ ? l10n->sourcesLockLockedBody() : l10n->sourcesLockLockedBodyPinOnly()),
            choice(SourceLock::hidden, l10n->sourcesLockHiddenTitle(), l10n->sourcesLockHiddenBody())};
}

void ServerLockFlow::open(const QString& accountId, const QString& serverId) {
    if (!container_ || busy_) return;
    // A lock changes only while unlocked, or while nothing is protected yet.
    const bool unlocked = container_->read(sourceLockProvider);
    // With no protected server the change goes ahead even though the lock reads as not unlocked,
    // since there is nothing to unlock.
    if (!container_->read(sourceLocksProvider).empty() && !unlocked) {
        Q_EMIT unlockRequested(unlockLocation());
        Q_EMIT finished();
        return;
    }
    // Kept for the whole call because record points into it. Records that have not loaded count as
    // an unknown account.
    const auto snapshot = container_->read(sourceRecordsProvider);
    const SourceAccountRecord* record = nullptr;
    if (snapshot.hasValue())
        for (const SourceAccountRecord& r : snapshot.value().records)
            if (r.account().id == accountId) record = &r;
    if (!record) {
        Q_EMIT finished();
        return;
    }
    accountId_ = accountId;
    serverId_ = serverId;
    // The id stands in as the name when the account does not list the server.
    serverName_ = serverId;
    for (const SourceServer& server : record->servers())
        if (server.id == serverId) serverName_ = server.name;
    current_ = record->lockOf(serverId);
    // Set before sheetRequested(), because choose() ignores calls while the flow is not busy and a
    // slot may answer directly.
    busy_ = true;
    Q_EMIT changed();
    Q_EMIT sheetRequested(toName(current_));
}

void ServerLockFlow::choose(const QString& lock) {
    // pending_ blocks a second choice while the first is being decided or waits for its PIN.
    if (!busy_ || pending_) return;
    const auto chosen = enumFromName<SourceLock>(lock);
    // A name that is no lock, as when the sheet is dismissed, and the lock already set both end
    // the flow without a write.
    if (!chosen || *chosen == current_) {
        end();
        return;
    }
    pending_ = *chosen;
    spawnGuarded(QStringLiteral("server lock"), decide(*chosen));
}

QCoro::Task<void> ServerLockFlow::decide(SourceLock lock) {
    auto alive = alive_;
    auto pins = container_->read(pinStoreProvider);
    // Removing a lock needs no PIN, so "none" skips the store and goes straight to apply().
    bool hasPin = true;
    if (lock != SourceLock::none) {
        try {
            hasPin = co_await pins->hasPin();
        } catch (const std::exception& e) {
            if (!*alive) co_return;
            qWarning().noquote() << QStringLiteral("[Lock] the PIN could not be read: ") + QString::fromUtf8(e.what());
            Q_EMIT toastRequested(currentAppLocalizations()->sourcesLockChangeFailed(), QStringLiteral("error"));
            end();
            co_return;
        }
    }
    if (!*alive) co_return;
    if (!hasPin) {
        // The first lock that needs it sets the app PIN up.
        Q_EMIT pinSetupRequested();
        // The coroutine ends here, but busy_ and pending_ stay set until pinChosen() or
        // pinCancelled() is called.
        co_return;
    }
    const std::optional<QString> noNewPin;
    co_await apply(lock, noNewPin);
}

void ServerLockFlow::pinChosen(const QString& pin) {
    if (!busy_ || !pending_) return;
    const SourceLock lock = *pending_;
    const std::optional<QString> chosen = pin;
    spawnGuarded(QStringLiteral("server lock"), apply(lock, chosen));
}

void ServerLockFlow::pinCancelled() {
    if (busy_) end();
}

QCoro::Task<void> ServerLockFlow::apply(SourceLock lock, std::optional<QString> pin) {
    auto alive = alive_;
    auto pins = container_->read(pinStoreProvider);
    auto records = container_->notifier(sourceRecordsProvider);
    // Local copies, because the flow may be destroyed while the PIN is stored; the lock write
    // still follows and needs both ids.
    const QString accountId = accountId_;
    const QString serverId = serverId_;
    bool failed = false;
    try {
        // The PIN goes first: if storing it throws, the lock write is skipped and the server is
        // not locked without a PIN.
        if (pin) co_await pins->setPin(*pin);
        co_await records->setServerLock(accountId, serverId, lock);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[Lock] the lock of ") + serverId +
                                    QStringLiteral(" was not changed: ") + QString::fromUtf8(e.what());
        failed = true;
    }
    if (!*alive) co_return;
    const auto l10n = currentAppLocalizations();
    if (failed) {
        Q_EMIT toastRequested(l10n->sourcesLockChangeFailed(), QStringLiteral("error"));
    } else if (lock == SourceLock::hidden && !container_->read(sourceLockProvider)) {
        Q_EMIT toastRequested(l10n->sourcesLockHiddenToast(serverName_), QStringLiteral("info"));
    }
    end();
}

void ServerLockFlow::end() {
    // The state is cleared before finished(), so a slot may call open() again from that signal.
    pending_.reset();
    busy_ = false;
    Q_EMIT changed();
    Q_EMIT finished();
}

}  // namespace tavro
