#pragma once

// What the backup journeys share. Their outer test makes the peers the
// devices use and hands them to each device's run through the environment:
// the relay (fake-backup-relay on 127.0.0.1, whose metadata lookup knows the
// library's films), the journeys' library and Delta Film as the SMB share
// "media" of a real smbd, and a folder where one device leaves what the next
// compares. The steps are those of the restoring device's end
// and of the accounts each device stored.
//
//   TEST(Journeys, Backup) {
//       if (auto missing = BackupJourneyPeers::missingTool()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
//       BackupJourneyPeers peers;
//       ASSERT_EQ(peers.failure(), std::nullopt);
//       EXPECT_EQ(runJourney("JourneyBackupFirstDevice"), 0);
//   }
#include "tests/journeys/journey_app.h"
#include "tests/support/child_server.h"
#include "tests/support/smbd_server.h"

#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace tavro::test {

class BackupJourneyPeers {
public:
    // What a backup journey needs that is not installed (beyond a journey's own tools).
    static std::optional<QString> missingTool();

    BackupJourneyPeers();
    // Why the peers are not all up, or none.
    std::optional<QString> failure() const { return failure_; }

    // Inside a run: the application's relay setting.
    static QMap<QString, QString> relayEnvironment();
    // Inside a run: a file of the shared folder.
    static QString sharedFile(const QString& name);
    // Inside a run: the SMB flow from the chooser for the share (or only its
    // sub-folder `folder`), up to its library.
    static bool addShare(JourneyApp& app, const QString& folder = {});
    // Inside a run: the uploads the relay has taken so far, over all slots.
    static qint64 relayUploads();

private:
    QTemporaryDir folder_;
    std::unique_ptr<ChildServer> relay_;
    SmbdServer smbd_;
    std::optional<QString> failure_;
};

// On a restore preview: Restore, the "Backup restored" toast (kept as
// "restored"), then, asked again, the restore screen saying the device is in
// a backup now. False (the test failed) when one of them did not show.
bool restoreAndSeeItJoined(JourneyApp& app);

// Quits the application, which must end cleanly, and writes the ids of the
// accounts it stored (the records of its "source_accounts" box) to `path`,
// one a line; the test fails when there are none.
void quitKeepingAccounts(JourneyApp& app, const QString& path);
// Quits the application, which must end cleanly; each id that `path` lists is
// among the accounts it stored.
void quitHoldingAccountsOf(JourneyApp& app, const QString& path);

}  // namespace tavro::test
