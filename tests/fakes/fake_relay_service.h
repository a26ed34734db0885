#pragma once

// The relay service as the peer link speaks to it: the client configuration
// with its relay list, and pairing claims in both API versions. Claims are
// kept as they are posted; a scripted status replaces every answer of the
// routes it names. Requests are recorded by the underlying server.
#include "tests/fakes/fake_http_server.h"

#include <QMap>

namespace tavro::test {

class FakeRelayService {
public:
    explicit FakeRelayService(TimerFactory& timers = TimerFactory::system());

    bool start() { return server_.start(); }
    QString origin() const { return server_.origin(); }
    FakeHttpServer& server() { return server_; }

    void setRelays(QStringList relays) { relays_ = std::move(relays); }
    // A claim of the older API, in the clear under its code.
    void putFirstVersionClaim(const QString& code, const QString& nodeAddr) { v1_[code] = nodeAddr; }
    void putClaim(const QString& lookupKey, const QString& sealed) { v2_[lookupKey] = sealed; }
    const QMap<QString, QString>& claims() const { return v2_; }
    // Every request whose path starts with `prefix` answers `status` (0 lifts it).
    void failWith(const QByteArray& prefix, int status) { statuses_[prefix] = status; }

private:
    std::optional<FakeResponse> scripted(const RecordedRequest& request) const;

    FakeHttpServer server_;
    QStringList relays_;
    QMap<QString, QString> v1_;
    QMap<QString, QString> v2_;
    QMap<QByteArray, int> statuses_;
};

}  // namespace tavro::test
