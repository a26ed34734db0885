#pragma once

// An in-process cloud database for the host's iCloud backup channel: one zone
// whose records carry change tags, a change log read page by page through
// tokens, assets kept as bytes (a fetched asset is written to a file of its
// own), scripted failures, calls held until the test releases them, and an
// account whose status and user the test sets.
#include "player/foundation/async/completer.h"
#include "player/runner/platform/linux/cloud_database.h"

#include <QTemporaryDir>

#include <deque>
#include <map>

namespace tavro::test {

class FakeCloudDatabase : public host::CloudDatabase {
public:
    FakeCloudDatabase();

    // --- what the test scripts
    host::CloudAccountStatus status = host::CloudAccountStatus::available;
    QString userRecordName = QStringLiteral("_user-1");
    // Changes per listed page (the last page says no more is coming).
    std::size_t pageSize = 100;
    bool zoneExists = true;

    // The next call of `method` ("fetchZoneChanges", "fetchRecord",
    // "saveRecord", "deleteRecord", "saveSubscription", "createZone",
    // "accountStatus") fails with `error`.
    void failNext(const QString& method, host::CloudError error);
    // The next call of `method` waits until the returned completer completes.
    Completer holdNext(const QString& method);
    // Puts a record as another device would (`tag`: whether it gets a change tag).
    void putRecord(host::CloudRecord record, bool withTag = true);
    // Logs a deletion of any record name.
    void logDeletion(const QString& name);
    // The user deleted the zone: records and history are gone.
    void deleteZone();
    void changeAccount();

    // --- what the test reads
    const host::CloudRecord* record(const QString& name) const;
    QByteArray asset(const QString& name) const;
    // The asset file's permissions and whether it was inside a folder only
    // its owner may enter, as seen when the last record was saved.
    QFile::Permissions lastAssetPermissions;
    QFile::Permissions lastAssetFolderPermissions;
    QString lastAssetPath;
    QStringList calls;
    QStringList subscriptions;
    QStringList desiredKeys;

    // --- CloudDatabase
    QCoro::Task<host::CloudAccountStatus> accountStatus() override;
    QCoro::Task<QString> currentUserRecordName() override;
    bool isReadableToken(const QByteArray& serialized) const override;
    QCoro::Task<host::CloudZoneChanges> fetchZoneChanges(std::optional<QByteArray> token,
                                                         std::vector<QString> keys) override;
    QCoro::Task<host::CloudRecord> fetchRecord(QString name) override;
    QCoro::Task<void> saveRecord(host::CloudRecord record) override;
    QCoro::Task<void> deleteRecord(QString name) override;
    QCoro::Task<void> saveSubscription(QString subscriptionId) override;
    QCoro::Task<void> createZone() override;
    std::optional<QString> subscriptionOf(const QVariantMap& notification) const override;
    void setAccountChangedHandler(std::function<void()> handler) override;

    // A notification of this database for `subscriptionId`.
    static QVariantMap pushFor(const QString& subscriptionId);

private:
    struct LogEntry {
        qint64 seq;
        QString name;
        std::optional<host::CloudRecord> record;  // none: deleted
    };
    QCoro::Task<void> enter(QString method);
    QByteArray tokenFor(qint64 seq) const;
    std::optional<qint64> seqOf(const QByteArray& token) const;
    void store(host::CloudRecord record, bool withTag);

    std::map<QString, std::deque<host::CloudError>> failures_;
    std::map<QString, std::deque<Completer>> holds_;
    std::map<QString, host::CloudRecord> records_;
    std::map<QString, QByteArray> assets_;
    std::vector<LogEntry> log_;
    qint64 seq_ = 0;
    qint64 tag_ = 0;
    int zoneGeneration_ = 1;
    QTemporaryDir downloads_;
    std::function<void()> accountChanged_;
};

}  // namespace tavro::test
