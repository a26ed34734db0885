// Chromecast discovery over a scripted mDNS session: receivers from resolved
// services, the name and id fallbacks, lost services, a refused browse, and
// a second start that leaves one browser.
#include "player/core/cast/mdns_chromecast_discovery.h"

#include "player/foundation/async/completer.h"

#include <QCoreApplication>

#include <deque>

#include <gtest/gtest.h>

namespace tavro {
namespace {

// Stands in for the daemon's session: start and stop finish without waiting, and the tests emit
// found, resolved and lost on it themselves.
class ScriptedSession : public MdnsBrowseSession {
public:
    explicit ScriptedSession(int* stops) : stops_(stops) {}
    QCoro::Task<void> start() override {
        // Thrown inside a coroutine, so the error appears where browse awaits start(), after the
        // session was opened.
        if (refuse) throw std::runtime_error("daemon not running");
        started = true;
        if (everStarted) *everStarted = true;
        co_return;
    }
    QCoro::Task<void> stop() override {
        // Counted through a pointer, because the session is deleted after its stop and the count
        // has to remain readable.
        ++*stops_;
        co_return;
    }
    void resolve(const QString& name) override { resolving << name; }
    bool refuse = false;
    bool started = false;
    bool* everStarted = nullptr;  // outlives the session, which the discovery deletes once stopped
    QStringList resolving;

private:
    int* stops_;
};

struct Browsers {
    std::vector<ScriptedSession*> opened;  // valid until the discovery stops them
    // A deque keeps its elements in place when it grows at the end, so the pointers handed to
    // earlier sessions stay valid. A vector of bool has no addressable elements at all.
    std::deque<bool> everStarted;          // one per open
    std::vector<Completer> gates;  // one per open, completed by the test
    int stops = 0;
    bool refuse = false;
    bool gated = false;

    // The function keeps a pointer to this object, so the Browsers must be declared before the
    // discovery that calls it.
    MdnsChromecastDiscovery::OpenSession opener() {
        return [this]() -> QCoro::Task<std::unique_ptr<MdnsBrowseSession>> {
            auto session = std::make_unique<ScriptedSession>(&stops);
            session->refuse = refuse;
            // Recorded before the gate, so the index follows the order of the starts and not the
            // order in which the opens finish.
            opened.push_back(session.get());
            session->everStarted = &everStarted.emplace_back(false);
            if (gated) {
                gates.emplace_back();
                // Copied into the coroutine, since a later open can make the vector reallocate
                // while this one waits.
                const Completer gate = gates.back();
                co_await gate.future();
            }
            co_return std::unique_ptr<MdnsBrowseSession>(std::move(session));
        };
    }
};

// Runs queued events for a few rounds without sleeping, which lets the spawned coroutines advance.
void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

MdnsService service(QString name, QStringList addresses, int port, QMap<QString, QString> txt = {}) {
    MdnsService s;
    s.name = std::move(name);
    s.addresses = std::move(addresses);
    s.port = port;
    s.txt = std::move(txt);
    return s;
}

TEST(MdnsChromecastDiscovery, ReceiversFromResolvedServices) {
    // Each expected pair is id, then name, and nullopt means no receiver. The rows take the TXT
    // values, the service name with address and port, the fixed name, and the two rejected inputs.
    const std::vector<std::pair<MdnsService, std::optional<std::pair<const char*, const char*>>>> cases{
        {service("Lounge-abc", {"10.0.0.5"}, 8009, {{"fn", "Lounge"}, {"id", "abc"}, {"md", "Chromecast Ultra"}}),
         std::pair{"abc", "Lounge"}},
        {service("Hall-tv", {"10.0.0.6", "10.0.0.7"}, 8009), std::pair{"10.0.0.6:8009", "Hall-tv"}},
        {service("", {"10.0.0.8"}, 8010), std::pair{"10.0.0.8:8010", "Chromecast"}},
        {service("No address", {}, 8009), std::nullopt},
        {service("No port", {"10.0.0.9"}, 0), std::nullopt},
    };
    for (const auto& [input, expected] : cases) {
        const auto device = MdnsChromecastDiscovery::deviceFrom(input);
        ASSERT_EQ(device.has_value(), expected.has_value()) << input.name.toStdString();
        if (!device) continue;
        EXPECT_EQ(device->id, QString::fromUtf8(expected->first));
        EXPECT_EQ(device->name, QString::fromUtf8(expected->second));
        // The hall row has two addresses, and this holds it to the first.
        EXPECT_EQ(device->address, QHostAddress(input.addresses.first()));
        EXPECT_EQ(device->metadata, input.txt) << "the model travels in the TXT attributes";
    }
}

TEST(MdnsChromecastDiscovery, ListsResolvedAndLosesThem) {
    Browsers browsers;
    // Declared before the discovery: its destructor ends a running discovery
    // and tells the listeners below.
    std::vector<QStringList> lists;
    bool ended = false;
    MdnsChromecastDiscovery discovery(browsers.opener());
    QObject::connect(&discovery, &beamlane::DeviceDiscoveryProvider::devicesFound,
                     [&](const QList<beamlane::CastDevice>& devices) {
                         QStringList names;
                         for (const auto& d : devices) names << d.name;
                         lists.push_back(names);
                     });
    discovery.startDiscovery();
    settle();
    ASSERT_EQ(browsers.opened.size(), 1u);
    ScriptedSession* browser = browsers.opened[0];
    EXPECT_TRUE(browser->started);

    Q_EMIT browser->found(QStringLiteral("Lounge-abc"));
    EXPECT_EQ(browser->resolving, QStringList{"Lounge-abc"});
    EXPECT_TRUE(lists.empty()) << "found is not listed before it resolves";
    Q_EMIT browser->resolved(service("Lounge-abc", {"10.0.0.5"}, 8009, {{"fn", "Lounge"}, {"id", "abc"}}));
    Q_EMIT browser->resolved(service("Hall-tv", {"10.0.0.6"}, 8009));
    // This name has no entry, so it must not add a list to those compared below.
    Q_EMIT browser->lost(QStringLiteral("Never-resolved"));
    Q_EMIT browser->lost(QStringLiteral("Lounge-abc"));
    EXPECT_EQ(lists, (std::vector<QStringList>{{"Lounge"}, {"Hall-tv", "Lounge"}, {"Hall-tv"}}));

    QObject::connect(&discovery, &beamlane::DeviceDiscoveryProvider::discoveryEnded, [&] { ended = true; });
    discovery.stopDiscovery();
    settle();
    // From here the first session is deleted, so the browser pointer must not be used any more.
    EXPECT_EQ(browsers.stops, 1);
    EXPECT_TRUE(ended);

    // A new run starts from an empty list.
    discovery.startDiscovery();
    settle();
    ASSERT_EQ(browsers.opened.size(), 2u);
    Q_EMIT browsers.opened[1]->resolved(service("Attic", {"10.0.0.7"}, 8009));
    // Hall-tv was still listed when the first run stopped, so its absence shows that the stop
    // cleared the maps.
    EXPECT_EQ(lists.back(), QStringList{"Attic"});
}

TEST(MdnsChromecastDiscovery, ASecondStartLeavesOneBrowser) {
    Browsers browsers;
    // Holds each open at its gate, which lets the test finish them in the reverse order.
    browsers.gated = true;
    MdnsChromecastDiscovery discovery(browsers.opener());
    int lists = 0;
    QObject::connect(&discovery, &beamlane::DeviceDiscoveryProvider::devicesFound, [&] { ++lists; });
    discovery.startDiscovery();
    // The first open is still waiting, so this start finds no session to stop and only raises the
    // run number.
    discovery.startDiscovery();
    settle();
    ASSERT_EQ(browsers.gates.size(), 2u);
    // The second opens first; the first, opening late, is an orphan.
    browsers.gates[1].complete();
    settle();
    browsers.gates[0].complete();
    settle();
    EXPECT_EQ(browsers.stops, 1) << "the orphan is stopped";
    // Read from the deque, because the orphan itself has been deleted after its stop.
    EXPECT_FALSE(browsers.everStarted[0]) << "the orphan never started";
    EXPECT_TRUE(browsers.opened[1]->started);
    Q_EMIT browsers.opened[1]->resolved(service("New", {"10.0.0.2"}, 8009));
    // Exactly one list, so the surviving browser is connected once.
    EXPECT_EQ(lists, 1);
}

TEST(MdnsChromecastDiscovery, ARefusedBrowseIsADiscoveryException) {
    Browsers browsers;
    // Opening succeeds and starting throws, so the error passes through the catch in browse to
    // fail, which emits both signals.
    browsers.refuse = true;
    MdnsChromecastDiscovery discovery(browsers.opener());
    QStringList errors;
    std::exception_ptr refused;
    QObject::connect(&discovery, &beamlane::DeviceDiscoveryProvider::discoveryError,
                     [&](const QString& e) { errors << e; });
    QObject::connect(&discovery, &MdnsChromecastDiscovery::refused, [&](std::exception_ptr e) { refused = e; });
    discovery.startDiscovery();
    settle();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Chromecast discovery was refused")));
    ASSERT_TRUE(refused);
    // The signal carries only an exception_ptr, so rethrowing is the way to its type. An error of
    // another type would leave this block and fail the test.
    try {
        std::rethrow_exception(refused);
    } catch (const beamlane::DiscoveryException& e) {
        EXPECT_EQ(e.message(), "Chromecast discovery was refused");
        // The cause is the bare text of the session's error, while the string signal puts the
        // general message in front of it.
        EXPECT_EQ(e.cause(), QStringLiteral("daemon not running"));
    }
}

}  // namespace
}  // namespace tavro
