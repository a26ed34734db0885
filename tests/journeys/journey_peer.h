#pragma once

// Another device of the user beside the application: tavro-peer-app on a
// tavro-relay of the journey's own (127.0.0.1), its pairing codes resolved at
// a relay service in this process. Pairing goes through the hub's pair sheet,
// by input events in the window.
#include "tests/journeys/journey_app.h"

#include "native/peer_endpoint/test_relay_process.h"
#include "tests/fakes/fake_relay_service.h"
#include "tests/fakes/fake_relay_tmdb.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QString>

#include <optional>

namespace tavro::test {

// The relay and the relay service; the service also answers the film and
// series lookups of `titles` (the application asks both at one origin).
class PeerWorld {
public:
    explicit PeerWorld(const char* name);
    // False (the test failed) when the relay or the service did not start.
    bool start();
    QString relayUrl() const { return QString::fromStdString(relay_.url()); }
    QString serviceOrigin() const { return service_.origin(); }
    FakeRelayService& service() { return service_; }
    // The application's environment: the relay service, and the screen it
    // opens on. The relay's certificate is trusted through SSL_CERT_FILE,
    // which the application inherits.
    QMap<QString, QString> appEnvironment(const QString& startLocation) const;

    FakeRelayTmdb titles;

private:
    tavro_p2p::test::TrustedTestRelay relay_;
    FakeRelayService service_;
};

// tavro-peer-app as the other device: one JSON answer per command line.
class OtherDevice {
public:
    OtherDevice(const QString& store, const PeerWorld& world);
    ~OtherDevice();
    OtherDevice(const OtherDevice&) = delete;
    OtherDevice& operator=(const OtherDevice&) = delete;
    // The answer to `command`; empty when none came.
    QJsonObject ask(const QByteArray& command);

private:
    QProcess process_;
    QByteArray buffer_;
};

struct Pairing {
    Observation offer;   // the pair sheet showing the code and its QR code
    QString code;        // as offered, without its hyphen
    QString otherNode;   // the other device's node id
};

// From the hub (connections-pair-cta showing): "Show code" in the pair
// sheet; `other` joins with the code typed in lower case with a hyphen; the
// window announces the pairing and lists the device among its devices.
// None when a step failed (the test has failed).
std::optional<Pairing> pairThroughSheet(JourneyApp& app, OtherDevice& other);
// A fresh start of the application on the hub ("/sources/manage", in
// `world`'s environment), paired with `other` through the sheet. None when
// a step failed (the test has failed).
std::optional<Pairing> startPaired(JourneyApp& app, const PeerWorld& world, OtherDevice& other);

}  // namespace tavro::test
