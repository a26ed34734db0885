// Two devices and one backup in Google Drive, each signing in to Google with
// a device code as a person does: the code and its address read off the
// sheet (the address from its QR code, as a phone's camera reads it) and the
// code entered there. The first device chooses Google Drive in the settings'
// backup section, which signs in first and then backs up its SMB share's
// account; the second, a fresh home, restores at "Restore from backup" from
// Google Drive, which signs in before it searches, and is then told it is in
// a backup. Google is fake-google and the relay fake-backup-relay, on
// 127.0.0.1; each device runs in a run of its own (its own bus, keyring and
// display), driven by input events alone.
#include "tests/journeys/journey_app.h"
#include "tests/journeys/journey_backup.h"
#include "tests/journeys/journey_steps.h"
#include "tests/journeys/journey_world.h"

#include "tests/support/curl_fetch.h"
#include "tests/support/fake_server_program.h"
#include "tests/support/qr_reader.h"

#include <gtest/gtest.h>

namespace tavro::test {
namespace {

using namespace std::chrono_literals;

QString q(const char* text) { return QString::fromUtf8(text); }

// Where fake-google answers, for the runs.
const char* kGoogle = "TAVRO_JOURNEY_DRIVE_GOOGLE";

TEST(Journeys, BackupOnGoogleDrive) {
    if (auto missing = missingJourneyTools()) GTEST_SKIP() << missing->toStdString();
    if (auto missing = BackupJourneyPeers::missingTool()) GTEST_SKIP() << missing->toStdString();
    BackupJourneyPeers peers;
    ASSERT_EQ(peers.failure(), std::nullopt);
    // Device codes stay pending until their code is entered at the address.
    FakeServerProgram google(q("fake-google"));
    if (auto failure = google.start()) FAIL() << failure->toStdString();
    ASSERT_TRUE(google.command(q("device-answers authorization_pending")));
    ASSERT_TRUE(google.command(q("device-interval 1")));
    qputenv(kGoogle, google.origin().toUtf8());

    ASSERT_EQ(runJourney(q("JourneyDriveFirstDevice")), 0);
    // The first device's backup is in its Drive folder.
    ASSERT_TRUE(google.command(q("files")));
    EXPECT_TRUE(google.output().contains(q("\nfile "))) << google.output().toStdString();
    EXPECT_EQ(runJourney(q("JourneyDriveSecondDevice")), 0);
}

class JourneyDriveFirstDevice : public Journey {};
class JourneyDriveSecondDevice : public Journey {};

// A build with a Google client that signs in with device codes, at fake-google.
QMap<QString, QString> driveEnvironment() {
    QMap<QString, QString> env = BackupJourneyPeers::relayEnvironment();
    env.insert({{q("TAVRO_GOOGLE_CLIENT_ID"), q("tavro-journey-client")},
                {q("TAVRO_GOOGLE_CLIENT_SECRET"), q("tavro-journey-secret")},
                {q("TAVRO_GOOGLE_FLOW"), q("deviceCode")},
                {q("TAVRO_GOOGLE_ORIGIN"), qEnvironmentVariable(kGoogle)}});
    return env;
}

QString namedText(const Observation& seen, const char* objectName) {
    for (const auto& t : seen.texts)
        if (t.objectName == QString::fromLatin1(objectName)) return t.text.trimmed();
    return {};
}

// Signs in "on the phone": the code and the address read off the sheet (the
// address from its QR code where zbar is installed), the code entered there;
// true once the sheet has closed.
bool signInOnThePhone(JourneyApp& app, const QString& label) {
    const auto sheet = app.waitFor(q("the Google sign-in code"), [](const Observation& o) {
        return !namedText(o, "google-device-code").isEmpty() && o.item(q("google-device-code-qr"));
    }, 90s);
    if (!sheet) return false;
    app.keep(*sheet, label);
    const QString code = namedText(*sheet, "google-device-code");
    const QString address = qEnvironmentVariable(kGoogle) + q("/device");
    EXPECT_EQ(code, q("WXYZ-1234"));
    EXPECT_EQ(namedText(*sheet, "google-device-code-body"), q("On your phone, open %1 and enter this code:").arg(address));
    if (const auto read = readQrCodes(sheet->image())) EXPECT_TRUE(read->contains(address)) << read->join(u' ').toStdString();
    const CurlAnswer entered = curlFetch(address, {q("--data-urlencode"), q("user_code=") + code});
    EXPECT_EQ(entered.status, 200) << entered.body.toStdString();
    return app.waitFor(q("the sign-in sheet closed"), [](const Observation& o) {
        return !o.item(q("google-device-code-sheet"));
    }, 60s).has_value();
}

TEST_F(JourneyDriveFirstDevice, ChoosesGoogleDriveAndSignsInFirst) {
    JourneyApp app(q("drive-first"));
    if (auto failure = app.start(driveEnvironment())) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(BackupJourneyPeers::addShare(app));

    // Settings, Backup: nothing backs up yet, so the stores to choose from.
    app.key(q("ctrl+comma"));
    ASSERT_TRUE(app.waitForItem(q("settings-dialog")));
    ASSERT_TRUE(app.clickItem(q("settings-category-backup")));
    const auto picker = app.waitFor(q("the relay and Google Drive to choose from"), [](const Observation& o) {
        return o.item(q("backup-store-relay")) && o.item(q("backup-store-gdrive"));
    });
    ASSERT_TRUE(picker);
    app.keep(*picker, q("picker"));

    // Google Drive: a Google sign-in first, then the backup there.
    ASSERT_TRUE(app.clickItem(q("backup-store-gdrive")));
    ASSERT_TRUE(signInOnThePhone(app, q("sign-in")));
    const auto on = app.waitFor(q("backing up to Google Drive"), [](const Observation& o) {
        return o.item(q("backup-cloud-body")) && o.textContaining(q("Google Drive (ada@example.com)")) &&
               o.textContaining(q("Last backed up"));
    }, 90s);
    ASSERT_TRUE(on) << app.log().right(3000).toStdString();
    app.keep(*on, q("drive-on"));

    ASSERT_TRUE(closeSettings(app));
    app.finish({kAlphaFilm});
    quitKeepingAccounts(app, BackupJourneyPeers::sharedFile(q("accounts")));
}

TEST_F(JourneyDriveSecondDevice, RestoresFromGoogleDriveAfterSigningIn) {
    JourneyApp app(q("drive-second"));
    if (auto failure = app.start(driveEnvironment())) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(app.clickItem(q("add-source-restore")));
    const auto stores = app.waitFor(q("where to restore from"), [](const Observation& o) {
        return o.item(q("restore-entry-gdrive")) && o.item(q("restore-entry-key")) && !o.item(q("add-source-screen"));
    });
    ASSERT_TRUE(stores);
    app.keep(*stores, q("stores"));

    // Google Drive: signed in first, then what the backup there holds.
    ASSERT_TRUE(app.clickItem(q("restore-entry-gdrive")));
    ASSERT_TRUE(signInOnThePhone(app, q("sign-in")));
    const auto preview = app.waitForItem(q("restore-confirm-button"), 90s);
    ASSERT_TRUE(preview) << app.log().right(3000).toStdString();
    app.keep(*preview, q("preview"));
    EXPECT_TRUE(showsPart(*preview, q("1 source"))) << preview->describe().toStdString();
    EXPECT_TRUE(showsPart(*preview, q("from 1 device"))) << preview->describe().toStdString();
    ASSERT_TRUE(restoreAndSeeItJoined(app));
    app.finish({q("already in a backup")});
    quitHoldingAccountsOf(app, BackupJourneyPeers::sharedFile(q("accounts")));
}

}  // namespace
}  // namespace tavro::test
