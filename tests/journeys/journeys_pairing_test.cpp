// Two devices pair: the real application shows a pairing offer in the hub's
// pair sheet; a second device, tavro-peer-app on the same tavro-relay (on
// 127.0.0.1, its claims at a fake relay service in this process), reads the
// QR code off the window and joins with the code typed in lower case with a
// hyphen; the application announces the device and lists it among its
// devices. The application is driven by input events alone.
#include "tests/journeys/journey_app.h"
#include "tests/journeys/journey_peer.h"
#include "tests/journeys/journey_world.h"

#include "tests/support/missing_tool.h"
#include "tests/support/qr_reader.h"

#include <QJsonDocument>
#include <QJsonObject>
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

class JourneyPairing : public Journey {};

TEST_F(JourneyPairing, AnOfferedCodeJoinedByAnotherDevice) {
    PeerWorld world("journey-pairing");
    ASSERT_TRUE(world.start());
    JourneyApp app(q("pairing"));
    if (auto failure = app.start(world.appEnvironment(q("/sources/manage")))) FAIL() << failure->toStdString();
    ASSERT_TRUE(app.waitForItem(q("connections-pair-cta")));

    QTemporaryDir otherStore;
    OtherDevice other(otherStore.path(), world);
    const auto paired = pairThroughSheet(app, other);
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

}  // namespace
}  // namespace tavro::test
