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
#include "tests/journeys/journey_steps.h"
#include "tests/journeys/journey_world.h"

#include "tests/support/child_server.h"
#include "tests/support/run_task.h"
#include "tests/support/smbd_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro::test {
namespace {

using namespace std::chrono_literals;

QString q(const char* text) { return QString::fromUtf8(text); }

// What the two runs share: the relay's origin, the share's port and
// password, and a folder for the key file and the first device's account ids.
const char* kShared = "TAVRO_JOURNEY_BACKUP_SHARED";
const char* kRelay = "TAVRO_JOURNEY_BACKUP_RELAY";
const char* kSmbPort = "TAVRO_JOURNEY_BACKUP_SMB_PORT";
const char* kSmbPassword = "TAVRO_JOURNEY_BACKUP_SMB_PASSWORD";

QString shared(const char* file) { return QDir(qEnvironmentVariable(kShared)).filePath(QString::fromLatin1(file)); }

TEST(Journeys, BackupOnTwoDevices) {
    if (auto missing = missingJourneyTools()) GTEST_SKIP() << missing->toStdString();
    for (const char* program : {"xclip", "smbd"})
        if (QStandardPaths::findExecutable(q(program), {q("/usr/bin"), q("/usr/sbin"), q("/sbin")}).isEmpty())
            GTEST_SKIP() << program << " is not installed (scripts/bootstrap installs it)";
    const quint16 port = freeTcpPort();
    ChildServer relay(qEnvironmentVariable("TAVRO_BINARY_DIR") + q("/bin/fake-backup-relay"),
                      {q("--port"), QString::number(port)}, q("127.0.0.1"), port);
    ASSERT_TRUE(relay.running()) << relay.error().toStdString();
    SmbdServer smbd({{{"media", ""}}, {}, "127.0.0.1"});
    ASSERT_TRUE(smbd.running()) << "smbd: " << smbd.error();
    ASSERT_TRUE(MediaLibrary::writeInto(QString::fromStdString(smbd.share_path("media").string())));
    QTemporaryDir folder;
    qputenv(kShared, folder.path().toUtf8());
    qputenv(kSmbPort, QByteArray::number(smbd.port()));
    qputenv(kSmbPassword, QByteArray::fromStdString(smbd.password()));
    qputenv(kRelay, QStringLiteral("http://127.0.0.1:%1").arg(port).toUtf8());
    // The first device saves its key through the desktop's own dialog.
    ASSERT_EQ(runJourney(q("JourneyBackupFirstDevice"), q("gtk3")), 0);
    EXPECT_EQ(runJourney(q("JourneyBackupSecondDevice")), 0);
}

class JourneyBackupFirstDevice : public Journey {};
class JourneyBackupSecondDevice : public Journey {};

QMap<QString, QString> relayEnvironment() { return {{q("TAVRO_RELAY_ORIGIN"), qEnvironmentVariable(kRelay)}}; }

// The X clipboard's text ("-sel c"); empty when it holds none.
QString clipboardText() {
    QProcess xclip;
    xclip.start(q("xclip"), {q("-o"), q("-sel"), q("c")});
    if (!xclip.waitForFinished(10000) || xclip.exitCode() != 0) return {};
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

// The account ids of a store's "source_accounts" box (its records, not its
// pointers such as the active account), read once its application has quit.
QStringList storedAccounts(const JourneyApp& app) {
    const auto dump = runDevtool({q("dump-box"), app.home() + q("/data/tavro/tavro_player"), q("source_accounts")});
    if (!dump) {
        ADD_FAILURE() << "tavro-devtool could not read the store";
        return {};
    }
    QStringList ids;
    for (const QString& line : dump->split(u'\n', Qt::SkipEmptyParts))
        if (line.section(u'\t', 1).startsWith(u'{')) ids << line.section(u'\t', 0, 0);
    return ids;
}

TEST_F(JourneyBackupFirstDevice, TurnsBackupOnAndKeepsTheKey) {
    JourneyApp app(q("backup-first"));
    auto env = relayEnvironment();
    env.insert(q("QT_QPA_PLATFORMTHEME"), journeyPlatformTheme());
    if (auto failure = app.start(env)) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addSmb(app, quint16(qEnvironmentVariableIntValue(kSmbPort)), q(SmbdServer::unix_user()),
                       qEnvironmentVariable(kSmbPassword)));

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

    app.key(q("Escape"));
    ASSERT_TRUE(app.waitFor(q("the settings closed"), [](const Observation& o) { return !o.item(q("settings-dialog")); }));
    app.finish({kAlphaFilm});
    ASSERT_EQ(app.quit(), 0) << app.log().right(3000).toStdString();
    const QStringList accounts = storedAccounts(app);
    ASSERT_FALSE(accounts.isEmpty());
    QFile ids(shared("accounts"));
    ASSERT_TRUE(ids.open(QIODevice::WriteOnly));
    ids.write(accounts.join(u'\n').toUtf8());
}

TEST_F(JourneyBackupSecondDevice, RestoresWithTheTypedKey) {
    QFile keyFile(shared("recovery-key.txt"));
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly)) << "the first device saved no key";
    const QString key = QString::fromUtf8(keyFile.readAll()).trimmed();
    QFile ids(shared("accounts"));
    ASSERT_TRUE(ids.open(QIODevice::ReadOnly));
    const QStringList firstAccounts = QString::fromUtf8(ids.readAll()).split(u'\n', Qt::SkipEmptyParts);

    JourneyApp app(q("backup-second"));
    if (auto failure = app.start(relayEnvironment())) FAIL() << failure->toStdString();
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
    ASSERT_TRUE(app.clickItem(q("restore-confirm-button")));
    const auto restored = app.waitForText(q("Backup restored"), 90s);
    ASSERT_TRUE(restored);
    app.keep(*restored, q("restored"));

    // Asked again, the screen says this device is in a backup now.
    const auto after = app.waitFor(q("the chooser or the restored source"), [](const Observation& o) {
        return o.item(q("add-source-restore")) || o.item(q("sidebar-row-add-source"));
    });
    ASSERT_TRUE(after);
    if (!after->item(q("add-source-restore"))) ASSERT_TRUE(openChooserFromShell(app));
    ASSERT_TRUE(app.clickItem(q("add-source-restore")));
    const auto already = app.waitFor(q("the restore screen alone, saying so"), [](const Observation& o) {
        return o.item(q("restore-already-on")) && !o.item(q("add-source-screen"));
    });
    ASSERT_TRUE(already);
    app.keep(*already, q("already-on"));
    EXPECT_TRUE(showsPart(*already, q("already in a backup"))) << already->describe().toStdString();
    app.finish({q("already in a backup")});

    ASSERT_EQ(app.quit(), 0) << app.log().right(3000).toStdString();
    const QStringList accounts = storedAccounts(app);
    for (const QString& id : firstAccounts) EXPECT_TRUE(accounts.contains(id)) << id.toStdString();
}

}  // namespace
}  // namespace tavro::test
