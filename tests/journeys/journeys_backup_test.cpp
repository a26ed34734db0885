// Two devices and one backup: on the first, backup is turned on in the
// settings, its recovery key copied (the X clipboard holds it until the sheet
// closes) and saved to a file through the desktop's save dialog; the second,
// a fresh home with a keyring of its own, restores at "Restore from backup"
// with the key typed in lower case with hyphens, gets the first one's
// accounts (an SMB share on a real smbd) and is then told it is already in a
// backup. The backup relay is fake-backup-relay on 127.0.0.1; each device
// runs in a run of its own (its own bus, keyring and display), driven by input
// events alone.
#include "tests/journeys/journey_app.h"
#include "tests/journeys/journey_backup.h"
#include "tests/journeys/journey_steps.h"
#include "tests/journeys/journey_world.h"

#include "tests/support/run_task.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace tavro::test {
namespace {

using namespace std::chrono_literals;

QString q(const char* text) { return QString::fromUtf8(text); }

// The shared folder holds the key file and the first device's account ids.
QString shared(const char* file) { return BackupJourneyPeers::sharedFile(QString::fromLatin1(file)); }

TEST(Journeys, BackupOnTwoDevices) {
    if (auto missing = missingJourneyTools()) GTEST_SKIP() << missing->toStdString();
    if (auto missing = BackupJourneyPeers::missingTool()) GTEST_SKIP() << missing->toStdString();
    if (QStandardPaths::findExecutable(q("xclip")).isEmpty())
        GTEST_SKIP() << "xclip is not installed (scripts/bootstrap installs it)";
    BackupJourneyPeers peers;
    ASSERT_EQ(peers.failure(), std::nullopt);
    // The first device saves its key through the desktop's own dialog.
    ASSERT_EQ(runJourney(q("JourneyBackupFirstDevice"), q("gtk3")), 0);
    EXPECT_EQ(runJourney(q("JourneyBackupSecondDevice")), 0);
}

class JourneyBackupFirstDevice : public Journey {};
class JourneyBackupSecondDevice : public Journey {};

// The X clipboard's text ("-sel c"); empty when it holds none.
QString clipboardText() {
    QProcess xclip;
    xclip.start(q("xclip"), {q("-o"), q("-sel"), q("c")});
    if (!xclip.waitForFinished(10000) || xclip.exitCode() != 0) return {};
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

TEST_F(JourneyBackupFirstDevice, TurnsBackupOnAndKeepsTheKey) {
    JourneyApp app(q("backup-first"));
    auto env = BackupJourneyPeers::relayEnvironment();
    env.insert(q("QT_QPA_PLATFORMTHEME"), journeyPlatformTheme());
    if (auto failure = app.start(env)) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(BackupJourneyPeers::addShare(app));

    // Settings, Backup: the switch brings the key sheet.
    app.key(q("ctrl+comma"));
    ASSERT_TRUE(app.waitForItem(q("settings-dialog")));
    ASSERT_TRUE(app.clickItem(q("settings-category-backup")));
    ASSERT_TRUE(app.waitForItem(q("backup-switch")));
    ASSERT_TRUE(app.clickItem(q("settings-row-switch-box")));
    const auto sheet = app.waitFor(q("the recovery key"), [](const Observation& o) {
        for (const auto& t : o.texts)
            if (t.objectName == q("recovery-key-text") && !t.text.trimmed().isEmpty()) return true;
        return false;
    });
    ASSERT_TRUE(sheet);
    app.keep(*sheet, q("key-sheet"));
    QString key;
    for (const auto& t : sheet->texts)
        if (t.objectName == q("recovery-key-text")) key = t.text.trimmed();
    static const QRegularExpression form(q("^[0-9A-Z]+( [0-9A-Z]+)+$"));
    ASSERT_TRUE(form.match(key).hasMatch()) << key.toStdString();

    // Copy: the clipboard holds the key.
    ASSERT_TRUE(app.clickItem(q("recovery-key-copy")));
    QString copied;
    ASSERT_TRUE(spinUntil([&] { return (copied = clipboardText()) == key; }, 20s)) << copied.toStdString();

    // Save: the desktop's save dialog, a path typed into its name.
    const QString keyFile = shared("recovery-key.txt");
    ASSERT_TRUE(app.clickItem(q("recovery-key-save")));
    ASSERT_TRUE(app.waitForDialog()) << "no save dialog opened";
    app.key(q("ctrl+a"));
    app.type(keyFile);
    app.key(q("Return"));
    for (int press = 0; press < 2 && !app.dialogWent(10s); ++press) app.key(q("Return"));
    ASSERT_TRUE(app.waitForDialogGone());
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(keyFile); }, 20s)) << keyFile.toStdString();
    QFile saved(keyFile);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), key + u'\n');
    EXPECT_EQ(saved.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadOwner |
                                      QFileDevice::WriteOwner),
              QFileDevice::Permissions())
        << "readable by its owner alone";

    // Saved and turned on: the sheet closes and the clipboard no longer
    // holds the key.
    ASSERT_TRUE(app.clickItem(q("recovery-key-saved-checkbox")));
    ASSERT_TRUE(app.clickItem(q("recovery-key-confirm-button")));
    const auto on = app.waitFor(q("backup on, the sheet closed"), [](const Observation& o) {
        return !o.item(q("recovery-key-sheet")) && o.textContaining(q("Last backed up"));
    }, 90s);
    ASSERT_TRUE(on);
    app.keep(*on, q("backup-on"));
    EXPECT_TRUE(spinUntil([&] { return clipboardText().isEmpty(); }, 20s)) << clipboardText().toStdString();

    ASSERT_TRUE(closeSettings(app));
    app.finish({kAlphaFilm});
    quitKeepingAccounts(app, shared("accounts"));
}

TEST_F(JourneyBackupSecondDevice, RestoresWithTheTypedKey) {
    QFile keyFile(shared("recovery-key.txt"));
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly)) << "the first device saved no key";
    const QString key = QString::fromUtf8(keyFile.readAll()).trimmed();

    JourneyApp app(q("backup-second"));
    if (auto failure = app.start(BackupJourneyPeers::relayEnvironment())) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(app.clickItem(q("add-source-restore")));
    const auto entry = app.waitFor(q("the key's field alone"), [](const Observation& o) {
        return o.item(q("restore-key-field")) && !o.item(q("add-source-screen"));
    });
    ASSERT_TRUE(entry);
    app.keep(*entry, q("restore-entry"));

    // Typed as a person copies it off paper: lower case, hyphens for blanks.
    ASSERT_TRUE(clickToType(app, q("restore-key-field")));
    app.type(key.toLower().replace(u' ', u'-'));
    ASSERT_TRUE(app.clickItem(q("restore-find-button")));
    const auto preview = app.waitForItem(q("restore-confirm-button"), 90s);
    ASSERT_TRUE(preview);
    app.keep(*preview, q("restore-preview"));
    EXPECT_TRUE(showsPart(*preview, q("1 source"))) << preview->describe().toStdString();
    // Restored, and asked again, the screen says this device is in a backup now.
    ASSERT_TRUE(restoreAndSeeItJoined(app));
    app.finish({q("already in a backup")});
    quitHoldingAccountsOf(app, shared("accounts"));
}

}  // namespace
}  // namespace tavro::test
