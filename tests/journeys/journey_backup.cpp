/*
 * Runs the servers the backup journeys need and drives the application through the restoring end
 * of a backup. The constructor starts the relay, fills the SMB share, and puts the addresses and
 * the password into the environment; the static helpers read them back from there, so they work in
 * a device's run that has no peers object of its own. Account ids travel by file: one function
 * writes what a device stored, the other compares a later device with that list. Both quit the
 * application before they read its store.
 */
#include "tests/journeys/journey_backup.h"

#include "tests/journeys/journey_steps.h"
#include "tests/journeys/journey_world.h"
#include "tests/support/curl_fetch.h"
#include "tests/support/ui_capture.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace tavro::test {

namespace {

using namespace std::chrono_literals;

QString q(const char* text) { return QString::fromUtf8(text); }

// These names link the constructor, which sets the four variables, with the static helpers that
// read them.
const char* kShared = "TAVRO_JOURNEY_BACKUP_SHARED";
const char* kRelay = "TAVRO_JOURNEY_BACKUP_RELAY";
const char* kSmbPort = "TAVRO_JOURNEY_BACKUP_SMB_PORT";
const char* kSmbPassword = "TAVRO_JOURNEY_BACKUP_SMB_PASSWORD";

// The account ids of the store's "source_accounts" box (its records, not its
// pointers such as the active account), read once the application has quit.
QStringList storedAccounts(const JourneyApp& app) {
    const auto dump = runDevtool({q("dump-box"), app.home() + q("/data/tavro/tavro_player"), q("source_accounts")});
    if (!dump) {
        // The failure is recorded and the run goes on with an empty list, which
        // quitKeepingAccounts then refuses and quitHoldingAccountsOf reports id by id.
        ADD_FAILURE() << "tavro-devtool could not read the store";
        return {};
    }
    QStringList ids;
    // Each line is an id, a tab and a value. "a1<tab>{...}" gives "a1", while "active<tab>a1" is
    // skipped because its value is no JSON object.
    for (const QString& line : dump->split(u'\n', Qt::SkipEmptyParts))
        if (line.section(u'\t', 1).startsWith(u'{')) ids << line.section(u'\t', 0, 0);
    return ids;
}

}  // namespace

std::optional<QString> BackupJourneyPeers::missingTool() {
    // Given a list of folders, findExecutable searches those and not PATH, which often lacks the
    // sbin folders for an ordinary user.
    if (QStandardPaths::findExecutable(q("smbd"), {q("/usr/sbin"), q("/usr/bin"), q("/sbin")}).isEmpty())
        return q("smbd is not installed (scripts/bootstrap installs it)");
    return std::nullopt;
}

// smbd_ is built before the body runs. A failed step sets failure_ and returns early, so the
// environment is filled only when everything is up.
BackupJourneyPeers::BackupJourneyPeers() : smbd_({{{"media", ""}}, {}, "127.0.0.1"}) {
    const quint16 port = freeTcpPort();
    relay_ = std::make_unique<ChildServer>(qEnvironmentVariable("TAVRO_BINARY_DIR") + q("/bin/fake-backup-relay"),
                                           QStringList{q("--port"), QString::number(port), q("--movie"),
                                                       q("7101:2020:Alpha Film"), q("--movie"), q("7102:2021:Bravo Film"),
                                                       q("--movie"), q("7103:2022:Delta Film")},
                                           q("127.0.0.1"), port);
    if (!relay_->running()) {
        failure_ = q("fake-backup-relay: ") + relay_->error();
        return;
    }
    if (!smbd_.running()) {
        failure_ = q("smbd: ") + QString::fromStdString(smbd_.error());
        return;
    }
    const QString share = QString::fromStdString(smbd_.share_path("media").string());
    // The library is written first and the extra film added to the same folder; an empty result
    // from addFilm counts as a failure.
    if (!MediaLibrary::writeInto(share) || MediaLibrary::addFilm(share).isEmpty()) {
        failure_ = q("the library could not be written into the share");
        return;
    }
    // Processes started after this point inherit these values, so the runs have to be started
    // after the constructor.
    qputenv(kShared, folder_.path().toUtf8());
    qputenv(kRelay, QStringLiteral("http://127.0.0.1:%1").arg(port).toUtf8());
    qputenv(kSmbPort, QByteArray::number(smbd_.port()));
    qputenv(kSmbPassword, QByteArray::fromStdString(smbd_.password()));
}

QMap<QString, QString> BackupJourneyPeers::relayEnvironment() {
    return {{q("TAVRO_RELAY_ORIGIN"), qEnvironmentVariable(kRelay)}};
}

QString BackupJourneyPeers::sharedFile(const QString& name) { return QDir(qEnvironmentVariable(kShared)).filePath(name); }

bool BackupJourneyPeers::addShare(JourneyApp& app, const QString& folder) {
    return addSmb(app, quint16(qEnvironmentVariableIntValue(kSmbPort)), QString::fromLatin1(SmbdServer::unix_user()),
                  qEnvironmentVariable(kSmbPassword), folder);
}

qint64 BackupJourneyPeers::relayUploads() {
    // One "slot <vault> <slot> <seq> <epoch>" line a slot; a slot's seq
    // counts its uploads.
    qint64 uploads = 0;
    // "slot v a 3 1" and "slot v b 2 1" add up to 5. Lines without exactly five words, such as the
    // empty piece after the last newline, are left out.
    for (const QByteArray& line : curlFetch(qEnvironmentVariable(kRelay) + q("/slots")).body.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 5 && words[0] == "slot") uploads += words[3].toLongLong();
    }
    return uploads;
}

bool restoreAndSeeItJoined(JourneyApp& app) {
    if (!app.clickItem(q("restore-confirm-button"))) return false;
    const auto restored = app.waitForText(q("Backup restored"), 90s);
    if (!restored) return false;
    app.keep(*restored, q("restored"));
    // Where the restore left the person: the chooser, or the restored source.
    const auto after = app.waitFor(q("the chooser or the restored source"), [](const Observation& o) {
        return o.item(q("add-source-restore")) || o.item(q("sidebar-row-add-source"));
    });
    if (!after) return false;
    // The chooser is opened only when the restore ended in the shell; if it already shows, the
    // second half is not evaluated.
    if (!after->item(q("add-source-restore")) && !openChooserFromShell(app)) return false;
    if (!app.clickItem(q("add-source-restore"))) return false;
    // Both conditions must hold in one look, so a moment in which the chooser is still there does
    // not count.
    const auto already = app.waitFor(q("the restore screen alone, saying so"), [](const Observation& o) {
        return o.item(q("restore-already-on")) && !o.item(q("add-source-screen"));
    });
    if (!already) return false;
    app.keep(*already, q("already-on"));
    EXPECT_TRUE(showsPart(*already, q("already in a backup"))) << already->describe().toStdString();
    return true;
}

void quitKeepingAccounts(JourneyApp& app, const QString& path) {
    // ASSERT leaves this function only and needs it to return void. A caller that must stop as
    // well has to check for the failure itself.
    ASSERT_EQ(app.quit(), 0) << app.log().right(3000).toStdString();
    const QStringList accounts = storedAccounts(app);
    ASSERT_FALSE(accounts.isEmpty());
    QFile ids(path);
    ASSERT_TRUE(ids.open(QIODevice::WriteOnly)) << path.toStdString();
    ids.write(accounts.join(u'\n').toUtf8());
}

void quitHoldingAccountsOf(JourneyApp& app, const QString& path) {
    QFile ids(path);
    ASSERT_TRUE(ids.open(QIODevice::ReadOnly)) << "no accounts kept in " << path.toStdString();
    const QStringList expected = QString::fromUtf8(ids.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(app.quit(), 0) << app.log().right(3000).toStdString();
    const QStringList accounts = storedAccounts(app);
    // Extra accounts are accepted: with a and b expected, a stored list of a, b and c passes.
    // quitKeepingAccounts never writes an empty list, which would make this loop check nothing.
    for (const QString& id : expected) EXPECT_TRUE(accounts.contains(id)) << id.toStdString();
}

}  // namespace tavro::test
