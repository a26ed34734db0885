// Two devices pair: the real application shows a pairing offer in the hub's
// pair sheet; a second device, tavro-peer-app on the same tavro-relay (on
// 127.0.0.1, its claims at a fake relay service in this process), reads the
// QR code off the window and joins with the code typed in lower case with a
// hyphen; the application announces the device and lists it among its
// devices. The application is driven by input events alone.
#include "tests/journeys/journey_app.h"
#include "tests/journeys/journey_steps.h"
#include "tests/journeys/journey_world.h"

#include "native/peer_endpoint/test_relay_process.h"
#include "tests/fakes/fake_relay_service.h"
#include "tests/support/qr_reader.h"
#include "tests/support/run_task.h"
#include "tests/support/test_time.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro::test {
namespace {

using namespace std::chrono_literals;

QString q(const char* text) { return QString::fromUtf8(text); }

TEST(Journeys, Pairing) {
    if (auto missing = missingJourneyTools()) GTEST_SKIP() << missing->toStdString();
    EXPECT_EQ(runJourney(q("JourneyPairing")), 0);
}

class JourneyPairing : public Journey {};

// tavro-peer-app as the other device: one JSON answer per command line.
class OtherDevice {
public:
    OtherDevice(const QString& store, const QString& relayUrl, const QString& relayService) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Its pairing codes resolve at the relay service the application uses.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(q("TAVRO_RELAY_ORIGIN"), relayService);
        process_.setProcessEnvironment(env);
        process_.start(qEnvironmentVariable("TAVRO_BINARY_DIR") + q("/bin/tavro-peer-app"),
                       {q("--store"), store, q("--relay"), relayUrl, q("--relay-service"), relayService,
                        q("--memory-keyring")});
    }
    ~OtherDevice() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.write("quit\n");
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    QJsonObject ask(const QByteArray& command) {
        process_.write(command + '\n');
        QJsonObject answer;
        spinUntil([&] {
            buffer_ += process_.readAllStandardOutput();
            for (qsizetype end = buffer_.indexOf('\n'); end >= 0; end = buffer_.indexOf('\n')) {
                const QByteArray line = buffer_.left(end);
                buffer_.remove(0, end + 1);
                if (!line.startsWith('{')) continue;
                answer = QJsonDocument::fromJson(line).object();
                return true;
            }
            return false;
        }, scaledTimeout(120s));
        return answer;
    }

private:
    QProcess process_;
    QByteArray buffer_;
};

TEST_F(JourneyPairing, AnOfferedCodeJoinedByAnotherDevice) {
    tavro_p2p::test::TrustedTestRelay relay("journey-pairing");
    if (!relay.process()) FAIL() << "tavro-relay did not start (openssl makes its certificate)";
    const QString relayUrl = QString::fromStdString(relay.url());
    FakeRelayService relayService;
    ASSERT_TRUE(relayService.start());
    relayService.setRelays({relayUrl});
    // The relay's certificate is trusted through SSL_CERT_FILE, which the
    // application inherits.
    const QMap<QString, QString> env{{q("TAVRO_RELAY_ORIGIN"), relayService.origin()},
                                     {q("TAVRO_START_LOCATION"), q("/sources/manage")}};

    JourneyApp app(q("pairing"));
    if (auto failure = app.start(env)) FAIL() << failure->toStdString();
    ASSERT_TRUE(app.waitForItem(q("connections-pair-cta")));
    ASSERT_TRUE(app.clickItem(q("connections-show-code")));
    const auto offered = app.waitFor(q("the offered code"), [](const Observation& o) {
        const auto* code = o.item(q("pair-active-code"));
        return code && o.item(q("pair-active-qr-image"));
    }, 90s);
    ASSERT_TRUE(offered);
    app.keep(*offered, q("offer"));
    const CapturedText* codeText = nullptr;
    for (const auto& t : offered->texts)
        if (t.objectName == q("pair-active-code")) codeText = &t;
    ASSERT_NE(codeText, nullptr) << offered->describe().toStdString();
    const QString shown = codeText->text;
    ASSERT_EQ(shown.size(), 7) << shown.toStdString();
    EXPECT_EQ(shown[3], u'-');
    const QString code = QString(shown).remove(u'-');

    // What a camera would read off the window.
    const auto read = readQrCodes(offered->image);
    ASSERT_TRUE(read) << "libzbar is not installed";
    ASSERT_EQ(read->size(), 1);
    const QJsonObject payload = QJsonDocument::fromJson(read->front().toUtf8()).object();
    EXPECT_EQ(payload.value(q("claim_code")).toString(), code);
    const QJsonObject address = QJsonDocument::fromJson(payload.value(q("node_addr")).toString().toUtf8()).object();
    EXPECT_FALSE(address.value(q("id")).toString().isEmpty()) << read->front().toStdString();

    QTemporaryDir otherStore;
    OtherDevice other(otherStore.path(), relayUrl, relayService.origin());
    const QString typed = code.left(3).toLower() + u'-' + code.mid(3).toLower();
    const QJsonObject joined = other.ask("join " + typed.toUtf8());
    ASSERT_TRUE(joined.value(q("ok")).toBool()) << QJsonDocument(joined).toJson().toStdString();
    // Joining started its peer host: its node id is known now.
    const QString otherNode = other.ask("status").value(q("nodeId")).toString();
    ASSERT_FALSE(otherNode.isEmpty());

    const auto announced = app.waitFor(q("the pairing announced"), [](const Observation& o) {
        return o.textContaining(q("Synced with ")) != nullptr && !o.item(q("pair-sheet"));
    });
    ASSERT_TRUE(announced);
    app.keep(*announced, q("announced"));
    const auto listed = app.waitFor(q("the other device among the devices"), [&](const Observation& o) {
        return o.item(q("connections-device-") + otherNode) != nullptr;
    });
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->shows(q("PAIRED DEVICES"))) << listed->describe().toStdString();
    app.finish({q("PAIRED DEVICES")});
}

}  // namespace
}  // namespace tavro::test
