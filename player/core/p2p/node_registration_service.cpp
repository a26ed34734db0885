/*
 * Registers this device's node id with the user's Tavro servers and reports how far each
 * registration has come. sync() reads the peer status, the remote-control setting and the account
 * records, keeps one entry per account and passes the inputs to that entry's service. There a
 * single reconcile() loop waits for what is missing, then attempts the registration with growing
 * attempt counts and pauses; a generation counter tells it that inputs changed or a retry was
 * asked for. Status changes return by signal and are published as a map by source id. If only the
 * node id is lacking, sync() may start the peer service.
 */
#include "player/core/p2p/node_registration_service.h"

#include "player/core/lifecycle/first_page_shown.h"
#include "player/core/p2p/p2p_service.h"
#include "player/core/p2p/p2p_status.h"
#include "player/core/remote/remote_control.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/store/source_secrets.h"
#include "player/core/sources/tavro_credentials.h"
#include "player/domain/media_source.h"
#include "player/foundation/async/next_turn.h"
#include "player/foundation/async/spawn.h"

#include <QDebug>
#include <QPointer>

namespace tavro {

namespace {

// Shown when the call returned false; the other text stands for a call that threw.
const QString notConfirmed = QStringLiteral("the server did not confirm the registration");
const QString notReached = QStringLiteral("could not reach the server");

}  // namespace

NodeRegistrationService::NodeRegistrationService(Register registerNode, TimerFactory& timers)
    : register_(std::move(registerNode)), timers_(timers) {}

NodeRegistrationService::~NodeRegistrationService() { dispose(); }

void NodeRegistrationService::emitStatus(RegistrationStatus status) {
    if (disposed_) return;
    status_ = status;
    Q_EMIT statusChanged(status);
}

// Takes the complete set of inputs and ignores a call that changes none of them, so callers may
// repeat it freely.
void NodeRegistrationService::update(bool serverReady, const QString& serverKey, bool enabled,
                                     const std::optional<QString>& nodeId) {
    if (disposed_) return;
    if (serverReady == serverReady_ && serverKey_ == serverKey && enabled == enabled_ && nodeId == nodeId_) return;
    // A confirmation holds for one server key. Under a new key the node id must be registered
    // again, even if the id is the same.
    if (serverKey_ != serverKey) {
        serverKey_ = serverKey;
        registeredNodeId_.reset();
    }
    enabled_ = enabled;
    nodeId_ = nodeId;
    serverReady_ = serverReady;
    // Tells a loop that is already running that its inputs are out of date; the reconcile()
    // started below returns at once in that case.
    ++generation_;
    spawnGuarded(QStringLiteral("node registration"), reconcile());
}

// The new generation ends the current series of attempts, and completing wake_ cuts a back-off
// pause short. The loop then begins again with attempt 1. After a success there is nothing to
// retry.
void NodeRegistrationService::retry() {
    if (disposed_ || std::holds_alternative<RegistrationSucceeded>(status_)) return;
    ++generation_;
    if (wake_) wake_->complete();
    spawnGuarded(QStringLiteral("node registration"), reconcile());
}

void NodeRegistrationService::dispose() {
    if (disposed_) return;
    // Set before the waiting loop is woken, because the loop checks this flag on resuming.
    // QPointer is cleared only in the QObject destructor, so during our own destructor it would
    // not yet stop the loop.
    disposed_ = true;
    if (wake_) wake_->complete();
}

QCoro::Task<void> NodeRegistrationService::reconcile() {
    // One loop at a time: a second one would send the same registration in parallel and overwrite
    // wake_.
    if (running_) co_return;
    running_ = true;
    QPointer<NodeRegistrationService> self(this);
    try {
        while (self && !disposed_) {
            // Read afresh on each pass, so the attempts below belong to the inputs checked in this
            // pass.
            const quint64 generation = generation_;
            if (!enabled_) {
                emitStatus(RegistrationIdle{});
                break;
            }
            // The first missing input decides the status: with neither a node id nor a ready
            // server, the device is reported as the one waited for.
            if (!nodeId_) {
                emitStatus(RegistrationWaiting{RegistrationDependency::deviceOnline});
                break;
            }
            if (!serverReady_) {
                emitStatus(RegistrationWaiting{RegistrationDependency::serverConnection});
                break;
            }
            if (registeredNodeId_ == nodeId_) break;
            const bool changed = co_await attemptUntilSuccess(*nodeId_, generation);
            // False means that nothing is left to do or the service is gone; true means the inputs
            // must be looked at again.
            if (!self || !changed) break;
        }
    } catch (...) {
        // Without this an exception would leave running_ set, and later updates would no longer
        // start a loop.
        if (self) running_ = false;
        throw;
    }
    if (self) running_ = false;
}

// Repeats the call until it is confirmed, the generation moves on or the service ends. Returns
// true if reconcile() should make another pass.
QCoro::Task<bool> NodeRegistrationService::attemptUntilSuccess(QString nodeId, quint64 generation) {
    QPointer<NodeRegistrationService> self(this);
    int attempt = 0;
    while (self && generation_ == generation) {
        // The inputs as they were when the call went out, to be compared with the members when it
        // returns.
        const std::optional<QString> key = serverKey_;
        const bool enabled = enabled_, ready = serverReady_;
        attempt += 1;
        emitStatus(RegistrationInFlight{attempt});
        QString reason = notConfirmed;
        bool confirmed = false;
        try {
            // The copy lives in this coroutine's frame. If the service is destroyed during the
            // call, the callable and its captures still exist until the call ends.
            Register call = register_;
            confirmed = co_await call(nodeId);
        } catch (...) {
            qInfo().noquote() << QStringLiteral("[NodeRegistrationService] attempt %1 threw: %2")
                                     .arg(attempt)
                                     .arg(describeException(std::current_exception()));
            reason = notReached;
        }
        // The service may have been destroyed during the call, so self is tested before any member
        // is touched.
        if (!self || disposed_) co_return false;
        // Compares the inputs and not the generation: a retry() during the call raises the
        // generation but changes nothing the server was told, so the confirmation still counts.
        if (confirmed && nodeId_ == nodeId && serverKey_ == key && enabled_ == enabled && serverReady_ == ready) {
            registeredNodeId_ = nodeId;
            emitStatus(RegistrationSucceeded{});
            co_return generation_ != generation;
        }
        // The failure belongs to outdated inputs or was overtaken by a retry; it is not shown and
        // no pause follows.
        if (generation_ != generation) co_return true;
        emitStatus(RegistrationFailed{reason});
        // Attempt 1 takes entry 0. Past the end of the table the last entry is repeated: with n
        // entries, attempt n + 1 still takes index n - 1.
        const int index = std::min<int>(attempt, std::size(backOffSeconds)) - 1;
        // The timer, retry() and dispose() complete the same completer, so whichever comes first
        // ends the pause. The timer is held in a local and lives through the wait.
        Completer wake;
        wake_ = wake;
        auto timer = timers_.singleShot(std::chrono::seconds(backOffSeconds[index]), [wake] { wake.complete(); });
        co_await wake.future();
        if (!self) co_return false;
        wake_.reset();
        if (disposed_) co_return false;
    }
    co_return true;
}

// ---- the live registrations ------------------------------------------------------

struct OwnServerNodeRegistrations::Entry {
    SourceId sourceId;
    std::unique_ptr<NodeRegistrationService> service;
    QMetaObject::Connection statuses;
    // A failed read leaves it at none, so a later sync() tries again.
    std::optional<bool> reachedByPeer;  // none until the sign-in was read
    bool readingSignIn = false;
};

OwnServerNodeRegistrations::~OwnServerNodeRegistrations() { clearEntries(); }

void OwnServerNodeRegistrations::clearEntries() {
    for (auto& [account, entry] : entries_) {
        // Disconnected first, so that no status from a service being shut down reaches this object
        // while the map is cleared.
        QObject::disconnect(entry->statuses);
        entry->service->dispose();
    }
    entries_.clear();
}

std::map<SourceId, RegistrationStatus> OwnServerNodeRegistrations::build() {
    // Keeps a repeated build from adding the listeners twice. The dispose callback resets the
    // flag, so a build after it subscribes again.
    if (!listening_) {
        listening_ = true;
        // The callbacks hold a weak pointer, so they do not keep this notifier alive.
        std::weak_ptr<NotifierBase> weak = shared_from_this();
        auto resync = [weak](const auto&, const auto&) {
            if (auto self = std::static_pointer_cast<OwnServerNodeRegistrations>(weak.lock())) self->sync();
        };
        ref().listen(p2pStatusNotifierProvider, resync);
        ref().listen(remoteControlEnabledProvider, resync);
        ref().listen(sourceRecordsProvider, resync);
        ref().listen(firstPageShownProvider, resync);
        ref().onDispose([weak] {
            if (auto self = std::static_pointer_cast<OwnServerNodeRegistrations>(weak.lock())) {
                self->clearEntries();
                self->listening_ = false;
            }
        });
    }
    return sync();
}

// Entries are stored by account but reported by source id.
std::map<SourceId, RegistrationStatus> OwnServerNodeRegistrations::shown() const {
    std::map<SourceId, RegistrationStatus> statuses;
    for (const auto& [account, entry] : entries_) {
        RegistrationStatus status = entry->service->status();
        // A setting not yet known is passed to the services as disabled, which makes them idle. It
        // is shown as waiting for the setting, so that it does not look switched off.
        if (settingPending_ && std::holds_alternative<RegistrationIdle>(status)) {
            status = RegistrationWaiting{RegistrationDependency::remoteControlSetting};
        }
        statuses[entry->sourceId] = status;
    }
    return statuses;
}

std::map<SourceId, RegistrationStatus> OwnServerNodeRegistrations::sync() {
    if (!mounted()) return {};
    const P2pStatus p2p = ref().read(p2pStatusNotifierProvider);
    const AsyncValue<bool> setting = ref().read(remoteControlEnabledProvider);
    // A setting without a value counts as off until it has one.
    const bool enabled = setting.valueOrNull() && *setting.valueOrNull();
    settingPending_ = !setting.hasValue();
    const AsyncValue<SourceSnapshot> records = ref().read(sourceRecordsProvider);

    std::vector<std::pair<QString, SourceId>> accounts;
    // Separates "no records yet" from "no accounts". Before the records are there the entries
    // stay; a loaded list without an account removes its entry.
    bool loaded = false;
    if (const SourceSnapshot* snapshot = records.valueOrNull()) {
        loaded = true;
        for (const SourceAccountRecord& record : snapshot->records) {
            if (record.account().kind != SourceKind::tavro) continue;
            if (auto id = tavroSourceIdOf(record)) accounts.emplace_back(record.account().id, *id);
        }
    }
    if (loaded) {
        for (auto it = entries_.begin(); it != entries_.end();) {
            const bool kept = std::any_of(accounts.begin(), accounts.end(), [&](const auto& a) { return a.first == it->first; });
            if (kept) {
                ++it;
            } else {
                QObject::disconnect(it->second->statuses);
                it->second->service->dispose();
                // erase() returns the next position; the erased iterator must not be advanced.
                it = entries_.erase(it);
            }
        }
    }
    std::weak_ptr<NotifierBase> weak = shared_from_this();
    const SourceSnapshot* snapshot = records.valueOrNull();
    for (const auto& [accountId, sourceId] : accounts) {
        auto& entry = entries_[accountId];
        if (!entry) {
            entry = std::make_shared<Entry>();
            entry->sourceId = sourceId;
            ProviderContainer* container = &ref().container();
            const SourceId id = sourceId;
            entry->service = std::make_unique<NodeRegistrationService>(
                [container, id](QString nodeId) -> QCoro::Task<bool> {
                    // Looked up at call time, so an attempt uses the source of that moment. The
                    // shared pointer also keeps the object behind targets alive until the call
                    // returns.
                    std::shared_ptr<MediaSource> source = container->read(mediaSourceProvider(id));
                    RemoteTargets* targets = source ? source->as<RemoteTargets>() : nullptr;
                    // Caught in attemptUntilSuccess(), where it counts as a failed attempt and is
                    // followed by a pause.
                    if (!targets) throw std::runtime_error("No Tavro server");
                    co_return co_await targets->registerNode(nodeId);
                },
                timers_);
            std::weak_ptr<Entry> weakEntry = entry;
            entry->statuses = QObject::connect(entry->service.get(), &NodeRegistrationService::statusChanged,
                                               [weak, weakEntry, accountId](const RegistrationStatus&) {
                                                   auto self = std::static_pointer_cast<OwnServerNodeRegistrations>(weak.lock());
                                                   auto e = weakEntry.lock();
                                                   // During the first sync() built_ is still false: its
                                                   // statuses are returned by build() and not
                                                   // published.
                                                   if (!self || !e || !self->mounted() || !self->built_) return;
                                                   auto current = self->entries_.find(accountId);
                                                   // The account may have been removed, or removed and
                                                   // added again with a new entry; a late signal from
                                                   // the old one is dropped.
                                                   if (current == self->entries_.end() || current->second != e) return;
                                                   // Publishes shown() and not sync(), so a status
                                                   // change does not feed the inputs back into the
                                                   // services.
                                                   self->publish(self->shown());
                                               });
            ref().listen(mediaSourceProvider(sourceId), [weak](const auto&, const auto&) {
                if (auto self = std::static_pointer_cast<OwnServerNodeRegistrations>(weak.lock())) {
                    if (self->built_) self->publish(self->sync());
                }
            });
        }
        // snapshot is not null here, because accounts is filled only from a loaded snapshot.
        const auto record = snapshot->recordOf(accountId);
        const bool needsReauth = record && record->account().needsReauth;
        std::shared_ptr<MediaSource> source = ref().read(mediaSourceProvider(sourceId));
        const bool ready = source && source->as<RemoteTargets>() && !needsReauth;
        // The sign-in state is part of the key. When "a1:false" becomes "a1:true", the service
        // forgets its confirmation and registers again after the next sign-in.
        const QString serverKey = accountId + u':' + (needsReauth ? QStringLiteral("true") : QStringLiteral("false"));
        entry->service->update(ready, serverKey, enabled, p2p.nodeId);
        // Asked for only when the node id is the one thing lacking, as the peer start is what can
        // supply it.
        if (enabled && ready && !p2p.nodeId && record) startPeerFor(entry, record->account());
    }
    std::map<SourceId, RegistrationStatus> statuses = shown();
    if (built_) publish(statuses);
    built_ = true;
    return statuses;
}

// Before the first page is shown, the peer is started only for an account whose sign-in holds a
// node address. That is read once in the background and remembered in the entry.
void OwnServerNodeRegistrations::startPeerFor(const std::shared_ptr<Entry>& entry, const ProviderAccount& account) {
    // Once the window has shown its first page, a keychain prompt the start
    // may bring covers nothing unseen: every registration starts it.
    if (ref().read(firstPageShownProvider)) {
        startPeer();
        return;
    }
    if (entry->reachedByPeer) {
        if (*entry->reachedByPeer) startPeer();
        return;
    }
    if (entry->readingSignIn || !ref().read(p2pServiceProvider)) return;
    entry->readingSignIn = true;
    std::weak_ptr<NotifierBase> weak = shared_from_this();
    std::weak_ptr<Entry> weakEntry = entry;
    std::shared_ptr<SourceSecrets> secrets = ref().read(sourceSecretsProvider);
    spawnGuarded(QStringLiteral("registration sign-in"), [weak, weakEntry, secrets, account]() -> QCoro::Task<void> {
        // Never inside the build that asked: what follows may build again.
        NextTurn later;
        co_await later;
        // Stays none if the read throws, which is different from false, the answer for a sign-in
        // without a node address.
        std::optional<bool> byPeer;
        try {
            const std::optional<TavroCredentials> credentials = co_await readTavroCredentials(secrets, account);
            byPeer = credentials && credentials->nodeAddr && !credentials->nodeAddr->isEmpty();
        } catch (...) {
            qInfo().noquote() << QStringLiteral("[NodeRegistration] Could not read the sign-in of ") + account.id +
                                     QStringLiteral(": ") + describeException(std::current_exception());
        }
        auto e = weakEntry.lock();
        if (!e) co_return;
        e->readingSignIn = false;
        e->reachedByPeer = byPeer;
        auto self = std::static_pointer_cast<OwnServerNodeRegistrations>(weak.lock());
        // The new sync() comes back to startPeerFor() with the answer known and starts the peer if
        // it is still needed.
        if (byPeer && *byPeer && self && self->mounted()) self->sync();
    });
}

void OwnServerNodeRegistrations::startPeer() {
    // Several accounts can ask during one sync(); the first starts the peer and the others return
    // here.
    if (peerStarting_) return;
    std::shared_ptr<P2pService> p2p = ref().read(p2pServiceProvider);
    if (!p2p) return;
    peerStarting_ = true;
    std::weak_ptr<NotifierBase> weak = shared_from_this();
    spawnGuarded(QStringLiteral("peer link for registration"), [weak, p2p]() -> QCoro::Task<void> {
        // The start publishes a status, which builds these registrations again.
        NextTurn later;
        co_await later;
        try {
            co_await p2p->initialize();
        } catch (...) {
            qInfo().noquote() << QStringLiteral("[NodeRegistration] The peer link did not start: ") +
                                     describeException(std::current_exception());
        }
        // Reached after a failure too, so a later sync() can try the start again.
        if (auto self = std::static_pointer_cast<OwnServerNodeRegistrations>(weak.lock())) self->peerStarting_ = false;
    });
}

void OwnServerNodeRegistrations::retry(const SourceId& sourceId) {
    for (auto& [account, entry] : entries_) {
        if (entry->sourceId == sourceId) entry->service->retry();
    }
}

// Services that have already succeeded or been disposed ignore the call.
void OwnServerNodeRegistrations::retryAll() {
    for (auto& [account, entry] : entries_) entry->service->retry();
}

}  // namespace tavro
