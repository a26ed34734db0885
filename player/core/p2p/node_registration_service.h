#pragma once

// Registers this device's peer node id with one own server and keeps trying
// until the server confirms it: one loop at a time, restarted by new inputs
// (a generation), with a growing pause after each failure.
#include "player/core/p2p/node_registrations.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/async/completer.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

namespace tavro {

struct ProviderAccount;

class NodeRegistrationService : public QObject {
    Q_OBJECT
public:
    using Register = std::function<QCoro::Task<bool>(QString nodeId)>;
    // Pauses after the 1st, 2nd, ... failed attempt; the last repeats.
    static constexpr int backOffSeconds[] = {2, 4, 8, 16, 32, 60};

    explicit NodeRegistrationService(Register registerNode, TimerFactory& timers = TimerFactory::system());
    ~NodeRegistrationService() override;

    // New inputs. A new server key forgets the confirmed node id, so a
    // re-authenticated account registers again.
    void update(bool serverReady, const QString& serverKey, bool enabled, const std::optional<QString>& nodeId);
    // Ends a pause at once and starts again at attempt 1, unless succeeded.
    void retry();
    void dispose();

    const RegistrationStatus& status() const { return status_; }
    bool disposed() const { return disposed_; }

Q_SIGNALS:
    void statusChanged(const tavro::RegistrationStatus& status);

private:
    void emitStatus(RegistrationStatus status);
    QCoro::Task<void> reconcile();
    // True when the inputs changed meanwhile.
    QCoro::Task<bool> attemptUntilSuccess(QString nodeId, quint64 generation);

    Register register_;
    TimerFactory& timers_;
    RegistrationStatus status_ = RegistrationIdle{};
    bool enabled_ = false;
    std::optional<QString> nodeId_;
    bool serverReady_ = false;
    std::optional<QString> serverKey_;
    std::optional<QString> registeredNodeId_;
    quint64 generation_ = 0;
    bool running_ = false;
    std::optional<Completer> wake_;
    bool disposed_ = false;
};

// The live registrations: one service per own-server account, fed by the
// peer status, the remote-control setting and the configured sources. A
// registration that has no node id yet starts the peer service: at once for
// an own server reached over the peer link (browsing it needs the peer
// anyway), once the first page has been shown for one reached by its
// address (the start reads the node identity from the keychain, which may
// ask to be unlocked).
class OwnServerNodeRegistrations : public NodeRegistrations {
public:
    explicit OwnServerNodeRegistrations(TimerFactory& timers = TimerFactory::system()) : timers_(timers) {}
    ~OwnServerNodeRegistrations() override;

    std::map<SourceId, RegistrationStatus> build() override;
    void retry(const SourceId& sourceId) override;
    void retryAll() override;

private:
    struct Entry;
    std::map<SourceId, RegistrationStatus> sync();
    std::map<SourceId, RegistrationStatus> shown() const;
    void clearEntries();
    // Starts the peer service for the account's registration: after the first
    // page, or before it when its sign-in names the server's node (the
    // sign-in is read once per entry).
    void startPeerFor(const std::shared_ptr<Entry>& entry, const ProviderAccount& account);
    void startPeer();

    TimerFactory& timers_;
    std::map<QString, std::shared_ptr<Entry>> entries_;
    bool settingPending_ = false;
    bool built_ = false;
    bool listening_ = false;
    bool peerStarting_ = false;
};

}  // namespace tavro
