/*
 * Turns local state into backup records and carries merged records back in. When collecting, the
 * code fingerprints the content of live accounts, settings and the peer group and hands the print
 * to the meta store, whose stamp becomes the record's time; watch and pin records bring their own
 * times. When applying, it merges watches and pins first, then handles accounts, then, in restore
 * mode only, settings. An account add is bracketed by a start and a finish mark: collect leaves a
 * marked account out and apply can retry it. Both directions build fingerprint content with the
 * same helpers, so a change to one of these shapes changes the prints on both sides.
 */
#include "player/core/backup/backup_snapshot.h"

#include "player/core/backup/backup_failure.h"
#include "player/core/backup/vault_crypto.h"
#include "player/core/peer_sync/peer_sync_store.h"
#include "player/core/settings/settings_service.h"
#include "player/core/sources/store/source_secrets.h"
#include "player/domain/enum_names.h"
#include "player/foundation/json/canonical_json.h"

#include <QMessageAuthenticationCode>
#include <QRegularExpression>

#include <algorithm>

namespace tavro {

namespace {

const QString kAccountPrefix = QStringLiteral("account:");
const QString kSettingPrefix = QStringLiteral("setting:");

// The texts are stored as UTF-8, and an empty map gives an empty object, not null.
Json textMap(const QMap<QString, QString>& map) {
    Json object = Json::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it) object[it.key().toStdString()] = it.value().toStdString();
    return object;
}

// The exact shape that is fingerprinted for an account. Both collect and addAccount use it, so a
// print set after a restore can be compared with one made later from local state.
Json accountContent(const Json& recordJson, const QMap<QString, QString>& secrets) {
    Json content = Json::object();
    content["recordJson"] = recordJson;
    content["secrets"] = textMap(secrets);
    return content;
}

// An absent value becomes JSON null, so it fingerprints differently from an empty text:
// {"value":null} against {"value":""}.
Json valueContent(const std::optional<QString>& value) {
    Json content = Json::object();
    content["value"] = value ? Json(value->toStdString()) : Json(nullptr);
    return content;
}

}  // namespace

// The key loader captures this object's address, so the snapshot must not be moved or destroyed
// while the key may still be loading.
LocalBackupSnapshot::LocalBackupSnapshot(BackupSnapshotDeps deps)
    : deps_(std::move(deps)), hmacKey_([this] { return loadHmacKey(); }) {}

// --- fingerprints ---------------------------------------------------------------

QCoro::Task<QByteArray> LocalBackupSnapshot::loadHmacKey() {
    // The coroutine works on its own copy of the storage handle, which lives in its frame across
    // the suspensions below.
    NativeAuthStorage storage = deps_.storage;
    const QString name = QString::fromLatin1(kFingerprintKey);
    std::optional<QString> text = co_await storage.read(name);
    // First use on this device: 32 random bytes are encoded and stored before the key is handed
    // out. If the write throws, the load fails too, so no print is made under a key that was not
    // saved.
    if (!text) {
        QString fresh = backupB64(SecretBytes::random(32).exposed());
        co_await storage.write(name, fresh);
        text = fresh;
        fresh.fill(QLatin1Char('\0'));
    }
    QString normalised = *text;
    text->fill(QLatin1Char('\0'));
    // Brings standard base64 to the URL-safe form without padding, so either spelling of a key
    // decodes alike. For example "ab+/cQ==" becomes "ab-_cQ".
    normalised.replace(QLatin1Char('+'), QLatin1Char('-')).replace(QLatin1Char('/'), QLatin1Char('_'));
    while (normalised.endsWith(QLatin1Char('='))) normalised.chop(1);
    QByteArray key = backupUnb64(normalised);  // a key that does not decode fails the load; it is not replaced
    normalised.fill(QLatin1Char('\0'));
    co_return key;
}

// The content is taken by value because the coroutine suspends for the key before it reads it.
// Since the key belongs to this device, prints can be compared only with other prints made here;
// they say nothing about a record fingerprinted on another device.
QCoro::Task<QString> LocalBackupSnapshot::fingerprint(Json content) {
    const QByteArray key = co_await hmacKey_.get();
    // Canonical JSON makes the print depend on the content and not on the order in which object
    // members were set. Array order still counts.
    const std::string canonical = canonicalJson(content);
    co_return QString::fromLatin1(
        QMessageAuthenticationCode::hash(QByteArray::fromStdString(canonical), key, QCryptographicHash::Sha256).toHex());
}

// --- collecting ------------------------------------------------------------------

Json LocalBackupSnapshot::sanitizedRecordJson(const SourceAccountRecord& record,
                                              const std::optional<QList<LibraryRoot>>& roots) {
    // Server locks are local to the device: they are emptied first, and then the member itself is
    // erased, so a lock change alone does not alter the print.
    SourceAccountRecord unlocked = record.copyWith({.serverLocks = SourceAccountRecord::LockMap{}});
    Json json = unlocked.toJson();
    json.erase("serverLocks");
    // Accounts of this kind travel without secrets, as collect reads none for them, so the record
    // says that a new sign-in is needed.
    if (record.account().kind == SourceKind::tavro) json["account"]["needsReauth"] = true;
    if (record.account().kind == SourceKind::files) {
        // Files accounts get a "roots" member even when no roots were passed; it is then an empty
        // array. Sorting by id keeps the print steady when the same roots are read in another
        // order.
        QList<LibraryRoot> sorted = roots.value_or(QList<LibraryRoot>());
        std::sort(sorted.begin(), sorted.end(), [](const LibraryRoot& a, const LibraryRoot& b) { return a.id < b.id; });
        Json list = Json::array();
        for (const LibraryRoot& root : sorted) list.push_back(root.toMap());
        json["roots"] = std::move(list);
    }
    return json;
}

// There is no listing of stored secrets here: the possible names are built from the record and
// each is looked up. With profile p1, chosen server s1, and servers s1 (profile p1) and s2
// (profile p2), the names are account_token, p1/user_token, p1/s1/token, p1/s2/token and
// p2/s2/token.
QCoro::Task<QMap<QString, QString>> LocalBackupSnapshot::readSecrets(SourceAccountRecord record) {
    QStringList names{QStringLiteral("account_token")};
    const auto add = [&names](const QString& name) {
        if (!names.contains(name)) names.append(name);
    };
    // Chosen servers are included as well as listed ones, because a chosen id need not appear in
    // the server list.
    QStringList serverIds;
    for (const QString& id : record.chosenServers())
        if (!serverIds.contains(id)) serverIds.append(id);
    for (const auto& server : record.servers())
        if (!serverIds.contains(server.id)) serverIds.append(server.id);
    for (const auto& profile : record.profiles()) add(profile.id + QStringLiteral("/user_token"));
    for (const auto& profile : record.profiles())
        for (const QString& server : serverIds) add(profile.id + '/' + server + QStringLiteral("/token"));
    // Adds the token under the server's own profile id, which the loops above miss when that
    // profile is not in the profile list. Names already present are dropped by add.
    for (const auto& server : record.servers()) add(server.profileId + '/' + server.id + QStringLiteral("/token"));
    QMap<QString, QString> secrets;
    NativeAuthStorage storage = deps_.storage;
    for (const QString& name : names) {
        // The namespace is used only for the lookup. The map keeps the bare name, and addAccount
        // puts the namespace back in front. A name with nothing stored is left out.
        const QString key = record.account().storageNamespace + '/' + name;
        if (const auto value = co_await storage.read(key)) secrets.insert(name, *value);
    }
    co_return secrets;
}

QCoro::Task<QList<BackupRecordPtr>> LocalBackupSnapshot::collect(qint64 nowMs) {
    QList<BackupRecordPtr> records;
    // Watch and pin records keep the time of their last change, so they need neither a fingerprint
    // nor a stamp.
    deps_.peerSync->forEachWatchRecord([&records](const QString& key, const PeerWatchRecord& watch) {
        records.append(std::make_shared<WatchBackupRecord>(
            key, watch.updatedAt, false, watch.watched,
            watch.positionSeconds ? std::optional<qint64>(*watch.positionSeconds) : std::nullopt,
            watch.durationSeconds ? std::optional<qint64>(*watch.durationSeconds) : std::nullopt));
    });
    for (const auto& [key, pin] : deps_.peerSync->allPinRecords())
        records.append(std::make_shared<PinBackupRecord>(key, pin.updatedAt, false, pin.groupKey, pin.isShow,
                                                         pin.tmdbId, pin.pinned));

    // Accounts, then tombstones of the stamped ones that went.
    const std::vector<SourceAccountRecord> accounts = co_await deps_.loadAccounts();
    // Ids that still exist on this device. The tombstone loop below treats a stamped account whose
    // id is not in this set as deleted.
    QSet<QString> present;
    for (const SourceAccountRecord& account : accounts) {
        const QString id = account.account().id;
        if (account.account().kind == SourceKind::files && id == QLatin1String("flocal")) continue;
        // The id must be noted before the unfinished check. Otherwise an account whose restore was
        // interrupted would be skipped and then reported as deleted.
        present.insert(id);
        // A half-restored account may lack its roots or other parts, so it is not collected until
        // its finish mark is set.
        if (deps_.meta->unfinishedAt(id)) continue;
        std::optional<QList<LibraryRoot>> roots;
        if (account.account().kind == SourceKind::files) roots = co_await deps_.readRoots(id);
        const Json content = sanitizedRecordJson(account, roots);
        QMap<QString, QString> secrets;
        if (account.account().kind != SourceKind::tavro) secrets = co_await readSecrets(account);
        const QString key = kAccountPrefix + id;
        const QString print = co_await fingerprint(accountContent(content, secrets));
        // The current time is only offered to the meta store; the record takes whatever time the
        // store returns.
        const qint64 at = deps_.meta->stamp(key, print, nowMs);
        records.append(std::make_shared<AccountBackupRecord>(key, at, false, content, secrets));
    }
    for (const QString& key : deps_.meta->stampedKeys()) {
        // Cutting the prefix leaves the id: "account:abc" becomes "abc". The loop relies on the
        // store returning account keys here.
        if (present.contains(key.mid(kAccountPrefix.size()))) continue;
        // The fixed text takes the place of a fingerprint, so the print handed over for a deleted
        // account is the same at each collect. It cannot equal a real print, which is 64 hex
        // digits.
        const qint64 at = deps_.meta->stamp(key, QStringLiteral("deleted"), nowMs);
        records.append(std::make_shared<AccountBackupRecord>(key, at, true, Json::object(), QMap<QString, QString>{}));
    }

    // Settings, as the settings service stores them.
    QList<QPair<QString, std::optional<QString>>> settings;
    NativeAuthStorage storage = deps_.storage;
    QStringList keys = kBackedUpSettings;
    keys += co_await deps_.settings->librarySortStorageKeys();
    for (const QString& key : keys) settings.append({key, co_await storage.read(key)});
    const std::optional<QStringList> languages = co_await deps_.loadLanguages();
    // The language list travels as one text holding a JSON array, such as ["en","de"], so it fits
    // the same record type as the other settings. No stored list stays distinct from an empty one.
    std::optional<QString> languageText;
    if (languages) {
        Json list = Json::array();
        for (const QString& code : *languages) list.push_back(code.toStdString());
        languageText = QString::fromStdString(dumpJson(list));
    }
    settings.append({QString::fromLatin1(kSubtitleLanguagesSetting), languageText});
    for (const auto& [name, value] : settings) {
        const QString key = kSettingPrefix + name;
        // A setting that was never set and never stamped gives no record. One that was stamped and
        // is now unset does give a record with no value, so the clearing travels too.
        if (!value && !deps_.meta->readStamp(key)) continue;
        const QString print = co_await fingerprint(valueContent(value));
        const qint64 at = deps_.meta->stamp(key, print, nowMs);
        records.append(std::make_shared<SettingBackupRecord>(key, at, false, name, value));
    }

    // The peer group.
    if (const auto secret = co_await storage.read(QString::fromLatin1(kPeerGroupSecretKey))) {
        QMap<QString, QString> nodes;
        // The node map is part of the fingerprinted content, so a change of slots alone alters the
        // print even when the secret stays the same.
        for (const auto& [node, slot] : deps_.meta->nodeToSlot()) nodes.insert(node, slot);
        Json content = Json::object();
        content["secret"] = secret->toStdString();
        content["nodeToSlot"] = textMap(nodes);
        const QString print = co_await fingerprint(content);
        const qint64 at = deps_.meta->stamp(QStringLiteral("group"), print, nowMs);
        records.append(std::make_shared<GroupBackupRecord>(QStringLiteral("group"), at, false, *secret, nodes));
    }
    co_return records;
}

// --- applying --------------------------------------------------------------------

bool LocalBackupSnapshot::secretNameAllowed(const QString& name) {
    // Accepts the three forms that readSecrets builds, with ids made of letters, digits, "_" and
    // "-". So "p1/s1/token" passes, while "../s1/token" and "p1/s1/x/token" do not. A new kind of
    // secret name has to be added in both places, or addAccount drops it.
    static const QRegularExpression shape(
        QStringLiteral("^(account_token|[A-Za-z0-9_-]+/user_token|[A-Za-z0-9_-]+/[A-Za-z0-9_-]+/token)$"));
    return shape.match(name).hasMatch();
}

// Matches the set of settings that collect gathers, so a record naming any other key is refused on
// restore.
bool LocalBackupSnapshot::settingAllowed(const QString& key) {
    return kBackedUpSettings.contains(key) || key == QLatin1String(kSubtitleLanguagesSetting) ||
           SettingsService::isLibrarySortKey(key);
}

std::optional<PendingAccountOffer> LocalBackupSnapshot::offerFor(const AccountBackupRecord& record,
                                                                 const QString& fromDevice) const {
    const QString id = record.accountId();
    try {
        // Only the account member is parsed, with empty profiles and servers around it. An offer
        // needs just the id, kind and display name, so trouble in the rest of the record does not
        // prevent it.
        Json wrapper = Json::object();
        const auto member = record.recordJson().find("account");
        if (member == record.recordJson().end() || !member->is_object()) throw BackupFieldError("WrongType", "account");
        wrapper["account"] = *member;
        wrapper["profiles"] = Json::array();
        wrapper["servers"] = Json::array();
        wrapper["addedAtMs"] = 0;
        const ProviderAccount account = SourceAccountRecord::fromJson(wrapper).account();
        // The id inside the content must agree with the one in the record key, since offers,
        // dismissals and pending entries are filed under that id.
        if (account.id != id) return std::nullopt;
        return PendingAccountOffer{id, toName(account.kind), account.displayName, fromDevice, record.updatedAt()};
    } catch (const std::exception& error) {
        backupLog(QStringLiteral("Unreadable account record ") + id + QStringLiteral(": ") + backupFailureName(error));
        return std::nullopt;
    }
}

QCoro::Task<ApplyResult> LocalBackupSnapshot::apply(QList<BackupRecordPtr> records, QString fromDevice,
                                                    BackupApplyMode mode, qint64 nowMs) {
    std::vector<PeerWatchRecord> watches;
    std::vector<PeerPinRecord> pins;
    for (const auto& record : records) {
        // Tombstones are skipped here and again in the account loop, so applying records does not
        // remove anything locally.
        if (record->deleted()) continue;
        if (const auto* watch = dynamic_cast<const WatchBackupRecord*>(record.get())) {
            PeerWatchRecord peer;
            peer.key = watch->key();
            peer.watched = watch->watched();
            if (watch->positionSeconds()) peer.positionSeconds = int(*watch->positionSeconds());
            if (watch->durationSeconds()) peer.durationSeconds = int(*watch->durationSeconds());
            peer.updatedAt = watch->updatedAt();
            watches.push_back(peer);
        } else if (const auto* pin = dynamic_cast<const PinBackupRecord*>(record.get())) {
            PeerPinRecord peer;
            // The pin key is rebuilt from the group key and the kind rather than taken from the
            // record: group key "abc" gives "pin:s:abc" for a show and "pin:m:abc" otherwise.
            peer.key = QStringLiteral("pin:") + (pin->isShow() ? QLatin1Char('s') : QLatin1Char('m')) + ':' +
                       pin->groupKey();
            peer.groupKey = pin->groupKey();
            peer.isShow = pin->isShow();
            peer.tmdbId = pin->tmdbId();
            peer.pinned = pin->pinned();
            peer.updatedAt = pin->updatedAt();
            pins.push_back(peer);
        }
    }
    ApplyResult result;
    const PeerMergeResult merged = co_await deps_.peerSync->mergeRemote(nowMs, watches, pins);
    result.watchChanged = int(merged.changedWatchKeys.size());
    result.pinsChanged = int(merged.changedPinKeys.size());
    // The callback is optional and runs only if the merge changed something, so applying the same
    // state again does not announce it.
    if ((!merged.changedWatchKeys.isEmpty() || !merged.changedPinKeys.isEmpty()) && deps_.filesChanged)
        co_await deps_.filesChanged(merged.changedWatchKeys, merged.changedPinKeys);

    const std::vector<SourceAccountRecord> accounts = co_await deps_.loadAccounts();
    // Read once and kept up to date in the restore branch, so a second record for an account just
    // added is not added again.
    QSet<QString> present;
    for (const auto& account : accounts) present.insert(account.account().id);
    for (const auto& record : records) {
        auto account = std::dynamic_pointer_cast<const AccountBackupRecord>(record);
        if (!account || account->deleted()) continue;
        const QString id = account->accountId();
        const auto mark = deps_.meta->unfinishedAt(id);
        // An earlier add of this account was interrupted. The mark holds that record's time, and
        // only a record at least as new may finish the job: with a mark of 500, records at 500 or
        // 700 are tried and one at 400 is ignored. This happens in both modes and does not count
        // as an added account.
        if (present.contains(id) && mark) {
            if (account->updatedAt() >= *mark) co_await addAccount(account);
            continue;
        }
        // A complete local account is left as it is, whatever the record holds. An offer still
        // waiting for it has no purpose any more and is withdrawn.
        if (present.contains(id)) {
            if (deps_.meta->pendingAccount(id)) deps_.meta->removePending(id);
            continue;
        }
        if (mode == BackupApplyMode::restore) {
            if (co_await addAccount(account)) {
                present.insert(id);
                ++result.accountsAdded;
            }
            continue;
        }
        const auto offer = offerFor(*account, fromDevice);
        if (!offer) continue;
        const auto dismissed = deps_.meta->dismissedAt(id);
        // A dismissal covers the record up to its time: dismissed at 500, a record at 500 stays
        // hidden, and one at 600 is offered again.
        if (dismissed && *dismissed >= account->updatedAt()) continue;
        const auto pending = deps_.meta->pendingAccount(id);
        // This version is already on offer, so it is not reported a second time. A different time
        // replaces the pending entry.
        if (pending && pending->updatedAt == account->updatedAt()) continue;
        deps_.meta->putPending(*offer);
        result.offers.append(*offer);
    }
    if (mode == BackupApplyMode::restore) {
        for (const auto& record : records)
            if (auto setting = std::dynamic_pointer_cast<const SettingBackupRecord>(record))
                if (co_await applySetting(setting)) ++result.settingsApplied;
    }
    co_return result;
}

// Everything is parsed and checked before the first write, so a refused record leaves storage and
// the registry untouched. An exception from a later write passes to the caller; once the start
// mark is set, it then stays in place for apply to retry.
QCoro::Task<bool> LocalBackupSnapshot::addAccount(std::shared_ptr<const AccountBackupRecord> record) {
    const QString id = record->accountId();
    std::optional<SourceAccountRecord> parsed;
    QList<LibraryRoot> roots;
    try {
        Json content = record->recordJson();
        Json rootList = Json::array();
        // The roots were added beside the account record by sanitizedRecordJson, so they are taken
        // out again before the rest is parsed as an account record.
        if (const auto it = content.find("roots"); it != content.end()) {
            if (!it->is_array()) throw BackupFieldError("WrongType", "roots");
            rootList = *it;
            content.erase("roots");
        }
        parsed = SourceAccountRecord::fromJson(content);
        if (parsed->account().kind == SourceKind::files)
            for (const Json& root : rootList) {
                if (!root.is_object()) throw BackupFieldError("WrongType", "roots");
                roots.append(LibraryRoot::fromMap(root));
            }
    } catch (const std::exception& error) {
        backupLog(QStringLiteral("Unreadable account record ") + id + QStringLiteral(": ") + backupFailureName(error));
        co_return false;
    }
    const ProviderAccount& account = parsed->account();
    // The namespace must be the one derived from this id. It becomes the prefix of each secret
    // written below, so another value could overwrite the secrets of a different account.
    if (account.id != id || account.storageNamespace != SourceSecrets::newStorageNamespace(id)) {
        backupLog(QStringLiteral("Account record ") + id + QStringLiteral(" names another id"));
        co_return false;
    }
    const bool ownServer = account.kind == SourceKind::tavro;
    SourceAccountRecord prepared = parsed->copyWith(
        {.account = ownServer ? std::optional<ProviderAccount>(account.copyWith(true)) : std::nullopt,
         .serverLocks = SourceAccountRecord::LockMap{}});
    QMap<QString, QString> secrets;
    // Names outside the allowed forms are dropped without failing the record. Accounts of the
    // own-server kind take no secrets even if the record holds some.
    if (!ownServer)
        for (auto it = record->secrets().cbegin(); it != record->secrets().cend(); ++it)
            if (secretNameAllowed(it.key())) secrets.insert(it.key(), it.value());
    NativeAuthStorage storage = deps_.storage;
    // Secrets go in before the account is put, so that they are already stored when the registry
    // first shows the account.
    for (auto it = secrets.cbegin(); it != secrets.cend(); ++it) {
        const QString key = account.storageNamespace + '/' + it.key();
        const QString value = it.value();
        co_await storage.write(key, value);
    }
    // From here until finishAccount the account counts as unfinished. The mark must come before
    // putAccount: without it, an interruption would leave a partly restored account that looks
    // complete to collect and apply.
    deps_.meta->startAccount(id, record->updatedAt());
    co_await deps_.putAccount(prepared);
    if (!roots.isEmpty()) co_await deps_.writeRoots(id, roots);
    deps_.meta->removePending(id);
    // Fingerprints what was actually stored, with the filtered secrets and the prepared record,
    // and not the record as it arrived.
    const Json content = sanitizedRecordJson(
        prepared, account.kind == SourceKind::files ? std::optional<QList<LibraryRoot>>(roots) : std::nullopt);
    const QString print = co_await fingerprint(accountContent(content, secrets));
    // The stamp takes the record's own time and not the current one, so restoring an account does
    // not by itself make it look newer than the backup. It is set before the finish mark, so
    // collect does not meet a finished account without a stamp.
    deps_.meta->setStamp(record->key(), print, record->updatedAt());
    deps_.meta->finishAccount(id);
    co_return true;
}

QCoro::Task<bool> LocalBackupSnapshot::applySetting(std::shared_ptr<const SettingBackupRecord> record) {
    if (record->deleted()) co_return false;
    const QString key = record->settingKey();
    // Both the setting name and the record key must fit, because the stamp below is filed under
    // the record key. "theme_preset" has to arrive as "setting:theme_preset", the key that collect
    // uses.
    if (!settingAllowed(key) || record->key() != kSettingPrefix + key) co_return false;
    try {
        if (key == QLatin1String(kSubtitleLanguagesSetting)) {
            if (!record->value()) co_return false;
            const Json list = parseJson(record->value()->toStdString());
            if (!list.is_array()) throw BackupFieldError("WrongType", "languages");
            QStringList codes;
            // The whole list is checked before anything is saved, so one entry that is not a text
            // rejects it all. An empty list is refused too, which leaves the present languages
            // alone.
            for (const Json& code : list) {
                if (!code.is_string()) throw BackupFieldError("WrongType", "languages");
                codes << QString::fromStdString(code.get<std::string>());
            }
            if (codes.isEmpty()) co_return false;
            co_await deps_.saveLanguages(codes);
        } else {
            // A missing value is passed on as it is, unlike for the languages above, because
            // collect records a cleared setting without a value.
            co_await deps_.settings->writeStoredValue(key, record->value());
        }
    } catch (const std::exception& error) {
        // A failure concerns this setting only: it is logged, its stamp stays as it was, and apply
        // goes on with the next record.
        backupLog(QStringLiteral("Could not restore setting ") + key + QStringLiteral(": ") + backupFailureName(error));
        co_return false;
    }
    const QString print = co_await fingerprint(valueContent(record->value()));
    deps_.meta->setStamp(record->key(), print, record->updatedAt());
    co_return true;
}

// The handle owns the connection: dropping its last copy disconnects, so a caller that discards
// the result gets no calls.
std::shared_ptr<void> watchBackedUpSettingKeys(std::function<void()> onChange) {
    auto link = std::make_shared<QMetaObject::Connection>(
        QObject::connect(SettingsService::changes(), &SettingsChanges::changed, SettingsService::changes(),
                         [onChange](const QString& key) {
                             // Subtitle languages are not matched here; watchBackedUpSettings adds
                             // them through their own announcer.
                             if (kBackedUpSettings.contains(key) || SettingsService::isLibrarySortKey(key)) onChange();
                         }));
    // A shared pointer runs its deleter even when it holds null, and that is what disconnects
    // here. The handle therefore tests as false while it is active and must not be checked for
    // null to see whether the watch is on.
    return std::shared_ptr<void>(nullptr, [link](void*) { QObject::disconnect(*link); });
}

}  // namespace tavro
