// Two devices pair: the real application shows a pairing offer in the hub's
// pair sheet; a second device, tavro-peer-app on the same tavro-relay (on
// 127.0.0.1, its claims at a fake relay service in this process), reads the
// QR code off the window and joins with the code typed in lower case with a
// hyphen; the application announces the device and lists it among its
// devices. And a build without a relay service, whose QR code pairs alone.
// The application is driven by input events alone.
#include "tests/journeys/journey_app.h"
#include "tests/journeys/journey_peer.h"
#include "tests/journeys/journey_world.h"

#include "tests/support/missing_tool.h"
#include "tests/support/qr_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro::test {
namespace {

using namespace std::chrono_literals;

QString q(const char* text) { return QString::fromUtf8(text); }

TEST(Journeys, Pairing) {
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(runJourney(q("JourneyPairing")), 0);
}

TEST(Journeys, PairingWithoutARelay) {
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(runJourney(q("JourneyPairingWithoutARelay")), 0);
}

TEST(Journeys, PairingOfferOnTheNextStart) {
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(runJourney(q("JourneyPairingOfferOnTheNextStart")), 0);
}

class JourneyPairing : public Journey {};
class JourneyPairingWithoutARelay : public Journey {};
class JourneyPairingOfferOnTheNextStart : public Journey {};

TEST_F(JourneyPairing, AnOfferedCodeJoinedByAnotherDevice) {
    PeerWorld world("journey-pairing");
    ASSERT_TRUE(world.start());
    QTemporaryDir otherStore;
    OtherDevice other(otherStore.path(), world);
    JourneyApp app(q("pairing"));
    const auto paired = startPaired(app, world, other);
    ASSERT_TRUE(paired);

    // What a camera read off the window.
    const auto read = readQrCodes(paired->offer.image());
    ASSERT_TRUE(read) << "libzbar is not installed";
    ASSERT_EQ(read->size(), 1);
    const QJsonObject payload = QJsonDocument::fromJson(read->front().toUtf8()).object();
    EXPECT_EQ(payload.value(q("claim_code")).toString(), paired->code);
    const QJsonObject address = QJsonDocument::fromJson(payload.value(q("node_addr")).toString().toUtf8()).object();
    EXPECT_FALSE(address.value(q("id")).toString().isEmpty()) << read->front().toStdString();
    app.finish({q("PAIRED DEVICES")});
}

// A build that names no relay service: "Show code on this device" shows its
// QR code at once (the peer host does not wait for a relay it has none of),
// says there is no code to type, and the QR code carries this device's own
// addresses and the offer's code, which a second device (tavro-peer-app)
// joins with over the loopback alone.
TEST_F(JourneyPairingWithoutARelay, TheQrCodeShowsAtOnceAndPairs) {
    PeerWorld world("journey-pairing-no-relay");  // the other device's world only
    ASSERT_TRUE(world.start());
    JourneyApp app(q("pairing-without-relay"));
    if (auto failure = app.start({{q("TAVRO_START_LOCATION"), q("/sources/manage")}})) FAIL() << failure->toStdString();
    ASSERT_TRUE(app.waitForItem(q("connections-pair-cta")));
    ASSERT_TRUE(app.clickItem(q("connections-show-code")));
    const QString noCode = q("This build has no relay service, so there is no code to type. Scan this QR code on your other device:");
    const auto offered = app.waitFor(q("the QR code"), [&](const Observation& o) {
        return o.item(q("pair-active-qr-image")) && o.shows(noCode);
    }, 60s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(offered);
    app.keep(*offered, q("offer"));
    EXPECT_FALSE(offered->item(q("pair-active-code"))) << "a code to type where none can be used";
    // The steps send the other device to its scanner, and say that typing a
    // code there needs the relay service too.
    EXPECT_TRUE(offered->shows(q("On your other device, open Tavro Player and scan this code. Typing a code there "
                                 "(Enter code from other device) needs a relay service, which this build does not have.")))
        << offered->describe().toStdString();
    EXPECT_TRUE(app.log().contains(q("No relay servers - continuing without relay"))) << app.log().right(3000).toStdString();
    EXPECT_FALSE(app.log().contains(q("Waiting for relay connection")));
    EXPECT_FALSE(app.log().contains(q("Claim code not published")));

    const auto read = readQrCodes(offered->image());
    ASSERT_TRUE(read) << "libzbar is not installed";
    ASSERT_EQ(read->size(), 1);
    const QJsonObject payload = QJsonDocument::fromJson(read->front().toUtf8()).object();
    EXPECT_EQ(payload.value(q("claim_code")).toString().size(), 6) << read->front().toStdString();
    const QJsonObject address = QJsonDocument::fromJson(payload.value(q("node_addr")).toString().toUtf8()).object();
    EXPECT_FALSE(address.value(q("id")).toString().isEmpty()) << read->front().toStdString();
    EXPECT_FALSE(address.value(q("addrs")).toArray().isEmpty()) << read->front().toStdString();
    EXPECT_FALSE(address.contains(q("relay_url"))) << read->front().toStdString();

    QTemporaryDir otherStore;
    OtherDevice other(otherStore.path(), world);
    const QJsonObject joined = other.ask("join " + read->front().toUtf8());
    ASSERT_TRUE(joined.value(q("ok")).toBool()) << QJsonDocument(joined).toJson().toStdString();
    ASSERT_TRUE(app.waitFor(q("the pairing announced"), [](const Observation& o) {
        return o.textContaining(q("Synced with ")) != nullptr && !o.item(q("pair-sheet"));
    }));
    app.finish({q("PAIRED DEVICES")});
}

// An offer shown and closed with no device joining leaves this device in the
// group's roster alone. On the next start the hub lists no paired device at
// any moment: not before the peer host is up, not after.
TEST_F(JourneyPairingOfferOnTheNextStart, TheHubNeverListsThisDevice) {
    const QMap<QString, QString> env{{q("TAVRO_START_LOCATION"), q("/sources/manage")}};
    JourneyApp app(q("pairing-next-start"));
    if (auto failure = app.start(env)) FAIL() << failure->toStdString();
    ASSERT_TRUE(app.waitForItem(q("connections-pair-cta")));
    ASSERT_TRUE(app.clickItem(q("connections-show-code")));
    ASSERT_TRUE(app.waitForItem(q("pair-active-qr-image")));
    app.key(q("Escape"));
    ASSERT_TRUE(app.waitFor(q("the pair sheet closed"), [](const Observation& o) { return !o.item(q("pair-sheet")); }));
    EXPECT_EQ(app.quit(), 0);
    const QString host = q("[P2P] Host started with NodeID: ");
    // The log goes on over the next start.
    const qsizetype hostsBefore = app.log().count(host);
    ASSERT_EQ(hostsBefore, 1) << app.log().right(3000).toStdString();

    if (auto failure = app.restart(env)) FAIL() << failure->toStdString();
    const auto listsADevice = [](const Observation& o) {
        return o.itemStartingWith(q("connections-device-")) || o.item(q("connections-devices-section")) ||
               o.shows(q("PAIRED DEVICES")) || o.item(q("paired-sync-now-button"));
    };
    // Every look from the first until a while after the host is up.
    std::optional<QElapsedTimer> sinceHost;
    int looks = 0;
    while (!sinceHost || sinceHost->elapsed() < 3000) {
        const auto seen = app.observe(JourneyApp::Look::picturedWhenRead);
        ASSERT_TRUE(seen) << "the window did not answer";
        ++looks;
        if (seen->item(q("connections-pair-cta")) && listsADevice(*seen)) {
            app.keep(*seen, q("listed"));
            FAIL() << "this device is listed as a paired device: " << seen->describe().toStdString();
        }
        if (!sinceHost && app.log().count(host) > hostsBefore) sinceHost.emplace().start();
        ASSERT_LT(looks, 400) << "the peer host never started: " << app.log().right(3000).toStdString();
    }
    const auto hub = app.waitForItem(q("connections-pair-cta"));
    ASSERT_TRUE(hub);
    EXPECT_FALSE(listsADevice(*hub)) << hub->describe().toStdString();
    app.keep(*hub, q("hub"));
    app.finish({q("Show code on this device")});
}

}  // namespace
}  // namespace tavro::test
