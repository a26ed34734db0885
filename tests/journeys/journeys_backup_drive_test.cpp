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
#include "tests/journeys/journey_peer.h"
#include "tests/journeys/journey_steps.h"
#include "tests/journeys/journey_world.h"

#include "tests/support/curl_fetch.h"
#include "tests/support/fake_server_program.h"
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

// Where fake-google answers, for the runs.
const char* kGoogle = "TAVRO_JOURNEY_DRIVE_GOOGLE";

TEST(Journeys, BackupOnGoogleDrive) {
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    if (auto missing = BackupJourneyPeers::missingTool()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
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
QMap<QString, QString> googleEnvironment() {
    return {{q("TAVRO_GOOGLE_CLIENT_ID"), q("tavro-journey-client")},
            {q("TAVRO_GOOGLE_CLIENT_SECRET"), q("tavro-journey-secret")},
            {q("TAVRO_GOOGLE_FLOW"), q("deviceCode")},
            {q("TAVRO_GOOGLE_ORIGIN"), qEnvironmentVariable(kGoogle)}};
}

QMap<QString, QString> driveEnvironment() {
    QMap<QString, QString> env = BackupJourneyPeers::relayEnvironment();
    env.insert(googleEnvironment());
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

// Taps `action` in the backup section, signs in "on the phone", and waits for
// the backup section to say it backs up to Drive (kept as "drive-on").
bool signInAndBackUpToDrive(JourneyApp& app, const QString& action) {
    if (!app.clickItem(action) || !signInOnThePhone(app, q("sign-in"))) return false;
    const auto on = app.waitFor(q("backing up to Google Drive"), [](const Observation& o) {
        return o.item(q("backup-cloud-body")) && o.textContaining(q("Google Drive (ada@example.com)")) &&
               o.textContaining(q("Last backed up"));
    }, 90s);
    if (!on) return false;
    app.keep(*on, q("drive-on"));
    return true;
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
    ASSERT_TRUE(signInAndBackUpToDrive(app, q("backup-store-gdrive")));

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

// The application joins the group of another device (tavro-peer-app) that
// backs up to Google Drive, is told so in the backup section, and joins that
// backup with the hint's Sign in, which signs in to Google first.
TEST(Journeys, DriveHintAfterPairing) {
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(runJourney(q("JourneyDriveHint")), 0);
}

class JourneyDriveHint : public Journey {};

TEST_F(JourneyDriveHint, JoinsTheGroupsDriveBackupFromItsHint) {
    QTemporaryDir library;
    ASSERT_TRUE(MediaLibrary::writeInto(library.path()));
    // The other device signs in at once; the application's codes wait for the phone.
    FakeServerProgram google(q("fake-google"));
    if (auto failure = google.start()) FAIL() << failure->toStdString();
    ASSERT_TRUE(google.command(q("device-answers approve")));
    ASSERT_TRUE(google.command(q("device-interval 1")));
    qputenv(kGoogle, google.origin().toUtf8());
    PeerWorld world("journey-drive-hint");
    // The lookup knows the library's films (one it does not know leaves the
    // library's screens for the folders view).
    world.titles.addMovie(7101, kAlphaFilm, 2020);
    world.titles.addMovie(7102, kBravoFilm, 2021);
    ASSERT_TRUE(world.start());
    // The other device has the same Google client as the application.
    const QMap<QString, QString> googleEnv = googleEnvironment();
    for (auto it = googleEnv.begin(); it != googleEnv.end(); ++it) qputenv(it.key().toUtf8(), it.value().toUtf8());
    QTemporaryDir otherStore;
    OtherDevice other(otherStore.path(), world);
    const QJsonObject on = other.ask("drive-on");
    ASSERT_EQ(on.value(q("account")).toString(), q("ada@example.com")) << QJsonDocument(on).toJson().toStdString();
    ASSERT_TRUE(google.command(q("device-answers authorization_pending")));

    JourneyApp app(q("drive-hint"));
    QMap<QString, QString> env = world.appEnvironment({});
    env.remove(q("TAVRO_START_LOCATION"));
    env.insert(googleEnv);
    if (auto failure = app.start(env)) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addFolderByPath(app, library.path()));

    // Settings, Servers & devices: the other device's code, typed into the pair sheet.
    app.key(q("ctrl+comma"));
    ASSERT_TRUE(app.waitForItem(q("settings-dialog")));
    ASSERT_TRUE(app.reveal(q("connections-enter-code")));
    ASSERT_TRUE(app.clickItem(q("connections-enter-code")));
    const QString code = other.ask("offer").value(q("code")).toString();
    ASSERT_FALSE(code.isEmpty());
    ASSERT_TRUE(clickToType(app, q("pair-code-input")));
    app.type(code);
    ASSERT_TRUE(app.clickItem(q("pair-submit-code-button")));
    const QString otherNode = other.ask("status").value(q("nodeId")).toString();
    ASSERT_FALSE(otherNode.isEmpty());
    const auto paired = app.waitFor(q("joined: the other device among the devices"), [&](const Observation& o) {
        return !o.item(q("pair-sheet")) && o.item(q("connections-device-") + otherNode);
    }, 90s);
    ASSERT_TRUE(paired);
    app.keep(*paired, q("paired"));

    // Backup: where the group backs up, and its Sign in.
    ASSERT_TRUE(app.clickItem(q("settings-category-backup")));
    const auto hint = app.waitFor(q("the group's backup store"), [](const Observation& o) {
        return o.item(q("backup-hint-join")) && o.shows(q("Your devices back up to Google Drive. Sign in to join."));
    });
    ASSERT_TRUE(hint);
    app.keep(*hint, q("hint"));
    ASSERT_TRUE(signInAndBackUpToDrive(app, q("backup-hint-join")));
    EXPECT_FALSE(app.observe()->item(q("backup-hint"))) << "the hint went once its store was joined";
    ASSERT_TRUE(closeSettings(app));
    app.finish({kAlphaFilm});
    EXPECT_EQ(app.quit(), 0) << app.log().right(3000).toStdString();
}

}  // namespace
}  // namespace tavro::test
