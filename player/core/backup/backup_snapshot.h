#pragma once

// Where each piece of backed-up configuration lives on this device: local
// state collected as records (watch state, pins, accounts with their secrets,
// chosen settings, the peer group), and merged records carried back in
// (watch state and pins always, accounts as offers or restored, settings on
// restore).
#include "player/core/backup/backup_meta_store.h"
#include "player/core/backup/backup_status.h"
#include "player/domain/source_account_record.h"
#include "player/foundation/async/shared_future.h"
#include "player/foundation/secure_storage/native_auth_storage.h"

#include <QObject>

#include <functional>

namespace tavro {

class PeerSyncStore;
class SettingsService;

// The settings that travel, in this order, before the library sorts and the
// subtitle search languages.
inline const QStringList kBackedUpSettings{"default_quality", "auto_skip_segments", "auto_skip_commercials",
                                           "subtitle_size",   "theme_preset",       "interface_locale",
                                           "update_track"};
inline constexpr const char* kSubtitleLanguagesSetting = "subtitle_search_languages";
inline constexpr const char* kFingerprintKey = "backup/fingerprint_key";
inline constexpr const char* kPeerGroupSecretKey = "peer_group/secret";

struct BackupSnapshotDeps {
    std::shared_ptr<PeerSyncStore> peerSync;
    NativeAuthStorage storage = getAuthStorage();
    std::shared_ptr<BackupMetaStore> meta;
    std::shared_ptr<SettingsService> settings;
    // The registry's account records, in registry order.
    std::function<QCoro::Task<std::vector<SourceAccountRecord>>()> loadAccounts;
    std::function<QCoro::Task<void>(SourceAccountRecord)> putAccount;
    std::function<QCoro::Task<std::optional<QStringList>>()> loadLanguages;
    std::function<QCoro::Task<void>(QStringList)> saveLanguages;
    // (changed watch keys, changed pin keys)
    std::function<QCoro::Task<void>(QSet<QString>, QSet<QString>)> filesChanged;
    std::function<QCoro::Task<QList<LibraryRoot>>(QString)> readRoots;
    std::function<QCoro::Task<void>(QString, QList<LibraryRoot>)> writeRoots;
};

class LocalBackupSnapshot final : public BackupSnapshot {
public:
    explicit LocalBackupSnapshot(BackupSnapshotDeps deps);

    QCoro::Task<QList<BackupRecordPtr>> collect(qint64 nowMs) override;
    QCoro::Task<ApplyResult> apply(QList<BackupRecordPtr> records, QString fromDevice, BackupApplyMode mode,
                                   qint64 nowMs) override;
    QCoro::Task<bool> addAccount(std::shared_ptr<const AccountBackupRecord> record) override;

    // Lower-case hex HMAC-SHA-256 of the canonical JSON of `content` under
    // this device's fingerprint key (made on first use).
    QCoro::Task<QString> fingerprint(Json content);
    // The record content of an account as it travels.
    static Json sanitizedRecordJson(const SourceAccountRecord& record, const std::optional<QList<LibraryRoot>>& roots);
    static bool secretNameAllowed(const QString& name);
    static bool settingAllowed(const QString& key);

private:
    QCoro::Task<QByteArray> loadHmacKey();
    QCoro::Task<QMap<QString, QString>> readSecrets(SourceAccountRecord record);
    QCoro::Task<bool> applySetting(std::shared_ptr<const SettingBackupRecord> record);
    std::optional<PendingAccountOffer> offerFor(const AccountBackupRecord& record, const QString& fromDevice) const;

    BackupSnapshotDeps deps_;
    SharedFuture<QByteArray> hmacKey_;
};

// Calls `onChange` for each change of a backed-up setting, until the handle
// goes.
std::shared_ptr<void> watchBackedUpSettingKeys(std::function<void()> onChange);

// The same, and for each change of the subtitle search languages
// (`languages` is the languages' change announcer, with a `changed()` signal).
template <typename LanguageChanges>
std::shared_ptr<void> watchBackedUpSettings(std::function<void()> onChange, LanguageChanges& languages) {
    auto settings = watchBackedUpSettingKeys(onChange);
    auto link = std::make_shared<QMetaObject::Connection>(
        QObject::connect(&languages, &LanguageChanges::changed, &languages, [onChange] { onChange(); }));
    return std::shared_ptr<void>(nullptr, [settings, link](void*) { QObject::disconnect(*link); });
}

}  // namespace tavro
