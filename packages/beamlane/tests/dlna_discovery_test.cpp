/*
 * Tests the discovery side of DLNA in two layers. The text layer builds the search message, reads
 * answers as headers, and turns a description document into a device with resolved URLs. The
 * provider layer drives a whole run through injected hooks: addresses are listed, each is bound,
 * answers go straight into handleResponse, their descriptions are fetched, and the signals are
 * collected for checking. Time comes from a fake clock, so a run ends only when a test advances it
 * or when no bind succeeds. Start discovery and turn the event loop before handing in answers,
 * because binding is asynchronous.
 */
#include "packages/beamlane/src/protocols/dlna/dlna_discovery_provider.h"
#include "packages/beamlane/src/protocols/dlna/ssdp_discovery.h"

#include "player/foundation/async/completer.h"
#include "player/foundation/async/fake_clock.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/run_task.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace beamlane;
using namespace std::chrono_literals;
using tavro::test::FakeHttpServer;
using tavro::test::FakeResponse;
using tavro::test::spinUntil;

TEST(SsdpMessageTest, SearchTextAndAnswers) {
    EXPECT_EQ(SsdpMessage::mSearch("urn:schemas-upnp-org:device:MediaRenderer:1"),
              "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
              "ST: urn:schemas-upnp-org:device:MediaRenderer:1\r\nMX: 3\r\n\r\n");
    struct Case {
        const char* datagram;
        std::optional<QString> location;
        std::optional<QString> usn;
    };
    // The rows fix how lenient header reading is: names match in any case, blanks around name and
    // value are dropped, and a bare line feed ends a line too. A repeated header keeps its last
    // value, so "second" wins over "first". Lines with no colon or no name are skipped, and a
    // missing header is nullopt rather than empty text.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nLocation: http://10.0.0.4:49152/d.xml\r\nUSN: uuid:abc::urn:x\r\n\r\n",
         QString("http://10.0.0.4:49152/d.xml"), QString("uuid:abc::urn:x")},
        {"HTTP/1.1 200 OK\nLOCATION :  http://a/ \nusn:uuid:1\n", QString("http://a/"), QString("uuid:1")},
        {"HTTP/1.1 200 OK\r\nlocation:http://first/\r\nLOCATION: http://second/\r\n:no name\r\nnocolon\r\n",
         QString("http://second/"), std::nullopt},
        // The status line is never a header.
        {"LOCATION: http://status-line/\r\n", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const SsdpResponse r = SsdpMessage::parseResponse(QString::fromLatin1(c.datagram));
        EXPECT_EQ(r.location, c.location) << c.datagram;
        EXPECT_EQ(r.usn, c.usn) << c.datagram;
    }
    // The id is whatever stands before the first "::", or the whole text when there is none. A
    // missing USN stays missing.
    EXPECT_EQ(SsdpMessage::extractUuid(QString("uuid:abc::urn:schemas-upnp-org:device:MediaRenderer:1")), "uuid:abc");
    EXPECT_EQ(SsdpMessage::extractUuid(QString("uuid:plain")), "uuid:plain");
    EXPECT_EQ(SsdpMessage::extractUuid(std::nullopt), std::nullopt);
}

namespace {

// The sample mixes forms on purpose: one service tag is capitalised, one control URL tag is too,
// URLs are relative, rooted and absolute, and an embedded device repeats the name and UDN tags.
// Changing the case of a tag changes what the test below proves.
const char* kDescription = R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
  <URLBase>http://10.0.0.4:49152/base/</URLBase>
  <device>
    <friendlyName> Living &amp;lt; Room &#65;&#x41;&nbsp; </friendlyName>
    <manufacturer>Maker &amp; Co</manufacturer>
    <modelName>R1</modelName>
    <UDN>uuid:root</UDN>
    <serviceList>
      <Service>
        <serviceType>urn:schemas-upnp-org:service:AVTransport:1</serviceType>
        <controlURL>ctl/avt</controlURL>
      </Service>
      <service>
        <serviceType>urn:schemas-upnp-org:service:RenderingControl:1</serviceType>
        <SCPDURL>/rc.xml</SCPDURL>
        <controlURL>http://10.0.0.4:49152/ctl/rc</controlURL>
      </service>
      <service>
        <serviceType>urn:schemas-upnp-org:service:ConnectionManager:1</serviceType>
        <ControlURL>/ctl/cm</ControlURL>
      </service>
    </serviceList>
    <deviceList><device><friendlyName>Embedded</friendlyName><UDN>uuid:inner</UDN></device></deviceList>
  </device>
</root>)";

}  // namespace

TEST(DlnaDeviceDescriptionTest, ReadsTheRootDeviceAndItsServices) {
    const DlnaDeviceDescription d = DlnaDeviceDescription::parse(kDescription, "http://10.0.0.4:49152/desc.xml");
    // Entities are decoded once: "&amp;lt;" becomes "&lt;" and stops there. Both numeric forms
    // give "A", the unknown "&nbsp;" stays as written, and the outer blanks are trimmed.
    EXPECT_EQ(d.friendlyName, "Living &lt; Room AA&nbsp;");
    EXPECT_EQ(d.manufacturer, "Maker & Co");
    // The embedded device's UDN comes later in the document and must not replace the root's.
    EXPECT_EQ(d.udn, "uuid:root");
    // A relative URL is joined to URLBase, not to the description's own location: "/base/" plus
    // "ctl/avt" gives "/base/ctl/avt". A leading slash, as in "/rc.xml" below, replaces the whole
    // base path.
    EXPECT_EQ(d.avTransportControlUrl, "http://10.0.0.4:49152/base/ctl/avt");
    EXPECT_EQ(d.renderingControlUrl, "http://10.0.0.4:49152/ctl/rc");
    EXPECT_EQ(d.renderingControlScpdUrl, "http://10.0.0.4:49152/rc.xml");
    EXPECT_EQ(d.connectionManagerControlUrl, std::nullopt);  // "ControlURL" is not "controlURL"

    const CastDevice device = d.toCastDevice();
    // Metadata holds only the URLs that were found, so the connection manager has no key here
    // instead of a null one.
    EXPECT_EQ(device.toJsonText(),
              R"({"id":"uuid:root","name":"Living &lt; Room AA&nbsp;","protocol":"dlna","address":"10.0.0.4","port":49152,)"
              R"("metadata":{"avTransportControlUrl":"http://10.0.0.4:49152/base/ctl/avt","manufacturer":"Maker & Co",)"
              R"("modelName":"R1","renderingControlScpdUrl":"http://10.0.0.4:49152/rc.xml",)"
              R"("renderingControlUrl":"http://10.0.0.4:49152/ctl/rc"}})");

    // A document with no fields still parses: the name falls back to "Unknown" and the UDN to
    // empty text. Without a port in the location, the device gets the HTTP default of 80.
    const DlnaDeviceDescription bare = DlnaDeviceDescription::parse("<root/>", "http://10.0.0.9/d.xml");
    EXPECT_EQ(bare.friendlyName, "Unknown");
    EXPECT_EQ(bare.udn, "");
    EXPECT_EQ(bare.toCastDevice().port, 80);
    // The device address has to be a numeric IP. Parsing accepts a host name, and the conversion
    // to a device is what throws.
    EXPECT_THROW(DlnaDeviceDescription::parse("<root/>", "http://tv.local:8080/d.xml").toCastDevice(),
                 std::invalid_argument);

    struct Escape {
        const char* in;
        const char* out;
    };
    // Each entity is decoded in a single pass, and what cannot be decoded is left untouched. That
    // covers code point 0, 1114112 (one past the last Unicode code point, 1114111) and a capital X
    // in the hex form. The last code point tested lies above 0xFFFF, so it needs a surrogate pair
    // in a QString.
    for (const Escape& e : {Escape{"a &amp;amp; b", "a &amp; b"}, Escape{"&#0;&#1114112;&#X41;&bogus;", "&#0;&#1114112;&#X41;&bogus;"},
                            Escape{"&quot;&apos;&gt;&#x1F600;", "\"'>\U0001F600"}, Escape{"plain", "plain"}}) {
        EXPECT_EQ(DlnaDeviceDescription::unescapeXml(QString::fromUtf8(e.in)), QString::fromUtf8(e.out)) << e.in;
    }
}

TEST(DlnaDeviceDescriptionTest, ControlUrlsOnAnotherHostAreDropped) {
    // There is no URLBase, so "/rc" resolves against the location and keeps its host and port. The
    // bare service type names also show that the full URN is not needed for a match.
    DlnaDeviceDescription d = DlnaDeviceDescription::parse(
        R"(<root><service><serviceType>AVTransport</serviceType><controlURL>http://203.0.113.9/steal</controlURL></service>
           <service><serviceType>RenderingControl</serviceType><controlURL>/rc</controlURL></service></root>)",
        "http://10.0.0.4:1400/d.xml");
    d.dropUrlsOffHost();
    EXPECT_EQ(d.avTransportControlUrl, std::nullopt);
    EXPECT_EQ(d.renderingControlUrl, "http://10.0.0.4:1400/rc");
}

namespace {

// Holds a provider with its hooks and records what it does. The hooks and slots capture this
// object's address, so it must stay where it was built. The clock is declared before the provider
// and so outlives it.
struct Discovery {
    tavro::FakeClock clock;
    // Addresses whose bind went through, in order, including those of a run that was superseded
    // meanwhile.
    QList<QHostAddress> bound;
    // One gate for each bind begun while gateBinds is set. Completing them by index lets a test
    // choose which run's bind finishes first.
    QList<std::shared_ptr<tavro::Completer>> bindGates;
    bool gateBinds = false;
    // Filled only by the default fetch hook; it stays empty when a test passes its own.
    QList<QUrl> fetched;
    std::unique_ptr<DlnaDiscoveryProvider> provider;
    // One entry for each devicesFound signal, with every device written as "id=name".
    QList<QStringList> lists;
    QStringList errors;
    int ended = 0;

    explicit Discovery(QList<QHostAddress> addresses, std::function<QCoro::Task<QString>(QUrl)> fetch = {}) {
        DlnaDiscoveryProvider::Hooks hooks;
        hooks.addresses = [addresses] { return addresses; };
        hooks.bind = [this](QHostAddress address) -> QCoro::Task<std::unique_ptr<QUdpSocket>> {
            if (gateBinds) {
                auto gate = std::make_shared<tavro::Completer>();
                bindGates << gate;
                // The bind waits here before its address is recorded or refused, so a gated bind
                // leaves no trace in bound until its gate completes.
                co_await gate->future();
            }
            // This one address plays the interface that cannot be bound; the exception reaches the
            // provider through the awaited task.
            if (address == QHostAddress("192.0.2.1")) throw std::runtime_error("Cannot assign requested address");
            bound << address;
            // The test binds loopback whatever the address: nothing leaves the host.
            auto socket = std::make_unique<QUdpSocket>();
            // Port 0 lets the system pick a free port, so sockets of the same run do not collide.
            socket->bind(QHostAddress::LocalHost, 0);
            co_return socket;
        };
        hooks.fetch = fetch ? fetch : [this](QUrl url) -> QCoro::Task<QString> {
            fetched << url;
            co_return QString();
        };
        provider = std::make_unique<DlnaDiscoveryProvider>(hooks, clock);
        QObject::connect(provider.get(), &DeviceDiscoveryProvider::devicesFound, [this](const QList<CastDevice>& d) {
            QStringList names;
            for (const CastDevice& device : d) names << device.id + "=" + device.name;
            lists << names;
        });
        QObject::connect(provider.get(), &DeviceDiscoveryProvider::discoveryError, [this](const QString& e) { errors << e; });
        QObject::connect(provider.get(), &DeviceDiscoveryProvider::discoveryEnded, [this] { ++ended; });
    }
    void spin() {
        // Resuming one coroutine can queue the next step, so a single pass may stop halfway. This
        // does not wait for network traffic; use spinUntil for that.
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    }
};

// The suffix is added to the USN here, so callers pass just the id, and "uuid:den" is what
// extractUuid gives back.
QString answer(const QString& location, const QString& usn) {
    return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nLOCATION: " + location + "\r\nUSN: " + usn +
           "::urn:schemas-upnp-org:device:MediaRenderer:1\r\n\r\n";
}

}  // namespace

TEST(DlnaDiscoveryProviderTest, ListsEachRendererOnceFromItsOwnHostAndEndsAfterTheWindow) {
    FakeHttpServer renderer;
    ASSERT_TRUE(renderer.start());
    renderer.on("GET", "/desc.xml",
                FakeResponse::text("<root><friendlyName>Den</friendlyName><UDN>uuid:den</UDN><service><serviceType>"
                                   "urn:schemas-upnp-org:service:AVTransport:1</serviceType><controlURL>/avt</controlURL>"
                                   "</service></root>"));
    Discovery d({QHostAddress("192.0.2.1"), QHostAddress("10.1.2.3")}, &DlnaDiscoveryProvider::defaultHttpFetch);
    d.provider->startDiscovery();
    d.spin();
    // The first address throws and the second still binds: one failed bind does not end the run.
    EXPECT_EQ(d.bound, QList<QHostAddress>{QHostAddress("10.1.2.3")});

    const QString location = renderer.url("/desc.xml").toString();
    d.provider->handleResponse(answer(location, "uuid:den"), QHostAddress::LocalHost);
    ASSERT_TRUE(spinUntil([&] { return !d.lists.isEmpty(); }));
    EXPECT_EQ(d.lists, QList<QStringList>{{"uuid:den=Den"}});
    // Known already; a LOCATION on another host than the sender's; no USN.
    d.provider->handleResponse(answer(location, "uuid:den"), QHostAddress::LocalHost);
    d.provider->handleResponse(answer(location, "uuid:other"), QHostAddress("127.0.0.2"));
    d.provider->handleResponse("HTTP/1.1 200 OK\r\nLOCATION: " + location + "\r\n", QHostAddress::LocalHost);
    d.spin();
    // One request in all, made for the first answer; none of the three after it led to a fetch.
    EXPECT_EQ(renderer.requests().size(), 1);

    // The clock has not moved since the start, so these two steps pin the window to exactly 10 s:
    // still open at 9999 ms, over at 10000 ms.
    d.clock.advance(9999ms);
    d.spin();
    EXPECT_EQ(d.ended, 0);
    d.clock.advance(1ms);
    d.spin();
    EXPECT_EQ(d.ended, 1);
}

TEST(DlnaDiscoveryProviderTest, FailsWhenNothingBindsAndASupersededRunKeepsNoSocket) {
    Discovery none({QHostAddress("192.0.2.1")});
    none.provider->startDiscovery();
    // The run ends without the clock moving, since with no socket there is nothing to wait for.
    ASSERT_TRUE(spinUntil([&] { return none.ended == 1; }));
    EXPECT_EQ(none.errors, QStringList{"DLNA: no socket could be bound"});

    Discovery d({QHostAddress("10.0.0.1"), QHostAddress("10.0.0.2")});
    d.gateBinds = true;
    d.provider->startDiscovery();
    d.spin();
    // Addresses are bound one after another, so a run has at most one gate waiting, and gate 0
    // belongs to the first run.
    ASSERT_EQ(d.bindGates.size(), 1);
    d.provider->startDiscovery();  // the first run is still binding
    d.spin();
    ASSERT_EQ(d.bindGates.size(), 2);
    d.bindGates[0]->complete();  // the first run's bind ends after it was superseded
    d.spin();
    d.bindGates[1]->complete();
    d.spin();
    // The third gate is the live run's second address. Had the stale run gone on to its own second
    // address, there would be four.
    ASSERT_EQ(d.bindGates.size(), 3);
    d.bindGates[2]->complete();
    d.spin();
    // The superseded run has been reported as ended, while the live one still has its full window
    // ahead and brings the count to 2 below.
    EXPECT_EQ(d.ended, 1);
    // Two addresses bound by the live run, one by the stale run and closed.
    EXPECT_EQ(d.bound.size(), 3);
    d.clock.advance(10s);
    d.spin();
    EXPECT_EQ(d.ended, 2);
}

TEST(DlnaDiscoveryProviderTest, FetchesAtMost32DescriptionsARun) {
    Discovery d({QHostAddress("10.0.0.1")});
    d.provider->startDiscovery();
    d.spin();
    // Every answer has its own id and location, so only the limit, not the check for known
    // devices, can bring 40 down to 32.
    for (int i = 0; i < 40; ++i)
        d.provider->handleResponse(answer("http://127.0.0.1:9/d" + QString::number(i), "uuid:" + QString::number(i)),
                                   QHostAddress::LocalHost);
    d.spin();
    EXPECT_EQ(d.fetched.size(), 32);
}

// A renderer left with no AVTransport control URL on its own host (it named
// another host, or none) cannot be steered: it is not offered at all.
TEST(DlnaDiscoveryProviderTest, ARendererWithoutItsOwnControlUrlIsNotOffered) {
    const auto description = [](const char* name, const char* control) {
        return QStringLiteral("<root><friendlyName>%1</friendlyName><UDN>uuid:%1</UDN><service><serviceType>"
                              "urn:schemas-upnp-org:service:AVTransport:1</serviceType><controlURL>%2</controlURL>"
                              "</service></root>")
            .arg(QLatin1String(name), QLatin1String(control));
    };
    const QMap<QString, QString> descriptions{
        {"/den.xml", description("Den", "/avt")},
        {"/far.xml", description("Far", "http://10.9.9.9/avt")},
        {"/none.xml", "<root><friendlyName>None</friendlyName><UDN>uuid:None</UDN></root>"},
    };
    // Looks up the document by path alone. The map is captured by reference and declared before
    // the provider, so it outlives the fetches.
    Discovery d({QHostAddress("10.0.0.1")}, [&](QUrl url) -> QCoro::Task<QString> { co_return descriptions.value(url.path()); });
    d.provider->startDiscovery();
    d.spin();
    // The renderer that will be listed answers last, so the wait below ends after the other two
    // were handed in. Their USNs are just paths: the listed id comes from the description's UDN.
    for (const char* path : {"/far.xml", "/none.xml", "/den.xml"})
        d.provider->handleResponse(answer(QStringLiteral("http://127.0.0.1:9") + QLatin1String(path), QLatin1String(path)),
                                   QHostAddress::LocalHost);
    ASSERT_TRUE(spinUntil([&] { return !d.lists.isEmpty(); }));
    d.spin();
    EXPECT_EQ(d.lists.last(), QStringList{"uuid:Den=Den"});
}
