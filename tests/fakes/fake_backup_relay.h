#pragma once

// The relay service's backup vault API as devices speak to it: vaults with
// members, epochs and envelopes, sealed slots with sequence numbers, lookup
// by recovery handle. Every signed request is checked (signature, body hash,
// time within five minutes of the relay's clock); answers follow the API's
// status codes. Tests script failures (429, 500, a relay without the API),
// move the relay's clock and tamper with stored slots.
#include "player/foundation/async/clock.h"
#include "tests/fakes/fake_http_server.h"

#include <QMap>

#include <deque>
#include <variant>

namespace tavro::test {

class FakeBackupRelay {
public:
    struct Member {
        QByteArray signer;
        QByteArray boxPub;
        QString slotId;
        bool recovery = false;
    };
    struct Slot {
        QByteArray bytes;
        qint64 seq = 0;
        qint64 epoch = 0;
        qint64 updatedAt = 0;
    };
    struct Vault {
        qint64 epoch = 1;
        QList<Member> members;
        QMap<QByteArray, QByteArray> envelopes;  // member signer → envelope of the current epoch
        QByteArray recoverySigner;
        QString lookupHash;
        QMap<QString, Slot> slots;  // by slot id, in id order
        qint64 revision = 0;        // moves with every change; part of the entity tag
    };

    explicit FakeBackupRelay(Clock& clock = Clock::system(), TimerFactory& timers = TimerFactory::system());

    bool start() { return server_.start(); }
    QString origin() const { return server_.origin(); }
    FakeHttpServer& server() { return server_; }

    // The relay's clock runs this far ahead of the given clock.
    void setClockOffsetMs(qint64 offset) { offsetMs_ = offset; }
    qint64 nowMs() const { return clock_.nowMs() + offsetMs_; }

    // The next requests whose path starts with `prefix` answer these statuses
    // in turn (429 with "retry-after" `retryAfterSeconds`).
    void scriptStatuses(const QByteArray& prefix, QList<int> statuses, int retryAfterSeconds = 30);
    // Every request answers a bare 404, as a relay without the backup API.
    void setWithoutBackupApi(bool without) { withoutApi_ = without; }

    const QMap<QString, Vault>& vaults() const { return vaults_; }
    Vault* vault(const QString& id);
    // Flips one byte in the middle of a stored slot's ciphertext; the slot's
    // seq and entity tag stay, as a relay that alters data would leave them.
    bool tamper(const QString& vaultId, const QString& slotId);
    int signatureFailures() const { return signatureFailures_; }

private:
    FakeResponse handle(const RecordedRequest& request);
    // The signer of a correctly signed request, or the answer refusing it.
    std::variant<QByteArray, FakeResponse> authenticate(const RecordedRequest& request) const;
    FakeResponse manifest(const RecordedRequest& request, const QString& id, const QByteArray& signer);
    FakeResponse putSlot(const RecordedRequest& request, Vault& vault, const QString& slotId, const QByteArray& signer);
    FakeResponse updateMembers(const RecordedRequest& request, Vault& vault, const QByteArray& signer);
    FakeResponse createVault(const RecordedRequest& request);
    FakeResponse lookup(const RecordedRequest& request);

    Clock& clock_;
    FakeHttpServer server_;
    qint64 offsetMs_ = 0;
    bool withoutApi_ = false;
    QMap<QString, Vault> vaults_;
    QList<QPair<QByteArray, std::deque<int>>> scripted_;
    int retryAfterSeconds_ = 30;
    mutable int signatureFailures_ = 0;
};

}  // namespace tavro::test
