// Journeys through the settings' diagnostics: logs sent to a relay (a fake
// HTTP relay on loopback in this process) for a share code.
#include "tests/journeys/journey_app.h"
#include "tests/journeys/journey_steps.h"
#include "tests/journeys/journey_world.h"

#include "player/foundation/gzip/gzip.h"
#include "tests/fakes/fake_http_server.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro::test {
namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

TEST(Journeys, SendLogs) {
    if (auto missing = missingJourneyTools()) GTEST_SKIP() << missing->toStdString();
    EXPECT_EQ(runJourney(q("JourneySendLogs")), 0);
}

class JourneySendLogs : public Journey {};

TEST_F(JourneySendLogs, TheRelaysCodeAfterSendingLogs) {
    FakeHttpServer relay;
    ASSERT_TRUE(relay.start());
    relay.on("POST", "/player-logs", FakeResponse::json({{"code", "JRN-0042"}}));
    const QMap<QString, QString> env{{q("TAVRO_RELAY_ORIGIN"), relay.origin()}};

    QTemporaryDir library;
    ASSERT_TRUE(MediaLibrary::writeInto(library.path()));
    JourneyApp app(q("send-logs"));
    if (auto failure = app.start(env)) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addFolderByPath(app, library.path()));

    // The diagnostics screen, where this build lets a person reach it: the
    // next start's location.
    EXPECT_EQ(app.quit(), 0) << app.log().right(3000).toStdString();
    QMap<QString, QString> atDiagnostics = env;
    atDiagnostics.insert(q("TAVRO_START_LOCATION"), q("/settings/diagnostics"));
    if (auto failure = app.restart(atDiagnostics)) FAIL() << failure->toStdString();
    ASSERT_TRUE(app.waitForItem(q("diagnostics-screen")));
    // "Send logs now" shows once the stored consent has loaded.
    ASSERT_TRUE(app.clickItem(q("diagnostics-send-logs")));
    // Send has the focus: the note is clicked first.
    ASSERT_TRUE(app.clickItem(q("diagnostics-send-logs-note-field")));
    app.type(q("The second episode froze"));
    ASSERT_TRUE(app.clickItem(q("diagnostics-send-logs-confirm")));
    const auto sent = app.waitForText(q("JRN-0042"));
    ASSERT_TRUE(sent);
    app.keep(*sent, q("code"));
    EXPECT_TRUE(sent->shows(q("Share this code with the Tavro developers:")));
    bool noted = false;
    // The report's lines go gzipped, the note in its first line.
    for (const RecordedRequest& request : relay.requests(QByteArrayLiteral("/player-logs")))
        noted = noted || gzipDecode(request.body).contains("The second episode froze");
    EXPECT_TRUE(noted) << "the note did not reach the relay";
    app.finish({q("JRN-0042")});
}

}  // namespace
}  // namespace tavro::test
