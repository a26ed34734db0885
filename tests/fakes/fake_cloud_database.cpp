/*
 * Keeps one zone in memory as current records, asset bytes by record name, and a log of numbered
 * changes. store and logDeletion add to the log; fetchZoneChanges reads it from the number inside
 * a token. Each asynchronous operation first passes through enter, which notes the call, waits if
 * the test holds it and throws if the test scripted a failure, so no record is read or changed
 * before that. The count seq_ goes on rising when the zone is deleted, which leaves old tokens
 * behind every later entry.
 */
#include "tests/fakes/fake_cloud_database.h"

#include <QFile>
#include <QFileInfo>

namespace tavro::test {

using host::CloudError;
using host::CloudErrorCode;
using host::CloudRecord;

FakeCloudDatabase::FakeCloudDatabase() = default;

void FakeCloudDatabase::failNext(const QString& method, CloudError error) {
    failures_[method].push_back(std::move(error));
}

Completer FakeCloudDatabase::holdNext(const QString& method) {
    Completer gate;
    holds_[method].push_back(gate);
    return gate;
}

// The wait comes before the failure check, so a call can be held and then fail, and a failNext
// made during the wait still applies to it. Gate and error leave their queues before use, so each
// serves one call, oldest first.
QCoro::Task<void> FakeCloudDatabase::enter(QString method) {
    calls << method;
    if (auto it = holds_.find(method); it != holds_.end() && !it->second.empty()) {
        Completer gate = it->second.front();
        it->second.pop_front();
        co_await gate.future();
    }
    if (auto it = failures_.find(method); it != failures_.end() && !it->second.empty()) {
        CloudError error = it->second.front();
        it->second.pop_front();
        throw error;
    }
}

QByteArray FakeCloudDatabase::tokenFor(qint64 seq) const {
    return QByteArray("fake-token/") + QByteArray::number(zoneGeneration_) + '/' + QByteArray::number(seq);
}

// "fake-token/1/7" gives 7; a missing part, another prefix or a last part that is not a number
// gives nothing.
std::optional<qint64> FakeCloudDatabase::seqOf(const QByteArray& token) const {
    const auto parts = token.split('/');
    if (parts.size() != 3 || parts[0] != "fake-token") return std::nullopt;
    bool ok = false;
    const qint64 seq = parts[2].toLongLong(&ok);
    return ok ? std::optional<qint64>(seq) : std::nullopt;
}

bool FakeCloudDatabase::isReadableToken(const QByteArray& serialized) const { return seqOf(serialized).has_value(); }

// Serves saveRecord and putRecord alike. Asset paths are cleared before the record goes into
// records_ and, as a snapshot, into the log; a record saved twice is logged twice, each time with
// the fields it had then.
void FakeCloudDatabase::store(CloudRecord record, bool withTag) {
    record.changeTag = withTag ? std::optional<QString>(QStringLiteral("tag-%1").arg(++tag_)) : std::nullopt;
    for (auto& [key, field] : record.fields) {
        if (field.kind != host::CloudField::Kind::asset) continue;
        // Uploaded: the bytes are the database's now.
        QFile file(field.text);
        // A file that cannot be opened is stored as empty bytes. The key is the record's name, not
        // the field's, so a record has room for one asset.
        assets_[record.name] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        lastAssetPath = field.text;
        lastAssetPermissions = QFileInfo(field.text).permissions();
        lastAssetFolderPermissions = QFileInfo(QFileInfo(field.text).path()).permissions();
        field.text.clear();
    }
    records_[record.name] = record;
    log_.push_back(LogEntry{++seq_, record.name, record});
}

void FakeCloudDatabase::putRecord(CloudRecord record, bool withTag) { store(std::move(record), withTag); }

void FakeCloudDatabase::logDeletion(const QString& name) {
    records_.erase(name);
    assets_.erase(name);
    log_.push_back(LogEntry{++seq_, name, std::nullopt});
}

// Subscriptions and the tag and seq counts stay; the raised generation makes tokens issued from
// now on differ from earlier ones.
void FakeCloudDatabase::deleteZone() {
    zoneExists = false;
    records_.clear();
    assets_.clear();
    log_.clear();
    ++zoneGeneration_;
}

void FakeCloudDatabase::changeAccount() {
    if (accountChanged_) accountChanged_();
}

const CloudRecord* FakeCloudDatabase::record(const QString& name) const {
    auto it = records_.find(name);
    return it == records_.end() ? nullptr : &it->second;
}

QByteArray FakeCloudDatabase::asset(const QString& name) const {
    auto it = assets_.find(name);
    return it == assets_.end() ? QByteArray() : it->second;
}

QCoro::Task<host::CloudAccountStatus> FakeCloudDatabase::accountStatus() {
    co_await enter(QStringLiteral("accountStatus"));
    // Read after enter, so a status set while the call is held is the one answered.
    co_return status;
}

QCoro::Task<QString> FakeCloudDatabase::currentUserRecordName() {
    co_await enter(QStringLiteral("currentUserRecordName"));
    co_return QString(userRecordName);
}

QCoro::Task<host::CloudZoneChanges> FakeCloudDatabase::fetchZoneChanges(std::optional<QByteArray> token,
                                                                        std::vector<QString> keys) {
    co_await enter(QStringLiteral("fetchZoneChanges"));
    desiredKeys.clear();
    for (const auto& k : keys) desiredKeys << k;
    host::CloudZoneChanges changes;
    if (!zoneExists) {
        // The missing zone is part of the answer here, while fetchRecord, saveRecord and
        // deleteRecord throw it.
        changes.zoneError = CloudError(CloudErrorCode::zoneNotFound, QStringLiteral("Zone does not exist"));
        co_return changes;
    }
    // No token, or one that cannot be read, lists from the beginning.
    const qint64 since = token ? seqOf(*token).value_or(0) : 0;
    qint64 last = since;
    for (const auto& entry : log_) {
        if (entry.seq <= since) continue;
        // The page is measured by the distance in seq from where it began: with pageSize 2 and
        // since 0, entries 1 and 2 are taken, entry 3 stops the loop, the token names 2 and more
        // is true.
        if (static_cast<std::size_t>(last - since) >= pageSize) break;
        if (entry.record) {
            CloudRecord listed = *entry.record;
            // Only the asked-for fields travel with a listing.
            std::erase_if(listed.fields, [&](const auto& f) { return !desiredKeys.contains(f.first); });
            changes.changed.push_back(std::move(listed));
        } else {
            changes.deleted.push_back({entry.name, QStringLiteral("Slot")});
        }
        last = entry.seq;
    }
    const bool more = !log_.empty() && log_.back().seq > last;
    changes.zone = host::CloudZoneChanges::ZoneResult{tokenFor(last), more};
    co_return changes;
}

QCoro::Task<CloudRecord> FakeCloudDatabase::fetchRecord(QString name) {
    co_await enter(QStringLiteral("fetchRecord"));
    if (!zoneExists) throw CloudError(CloudErrorCode::zoneNotFound, QStringLiteral("Zone does not exist"));
    auto it = records_.find(name);
    if (it == records_.end()) throw CloudError(CloudErrorCode::unknownItem, QStringLiteral("Record not found"));
    CloudRecord fetched = it->second;
    for (auto& [key, field] : fetched.fields) {
        if (field.kind != host::CloudField::Kind::asset) continue;
        // The current seq is in the name, so a fetch after a later change writes a new file and
        // leaves the earlier download as it was.
        const QString path = downloads_.filePath(name + QStringLiteral("-") + QString::number(seq_));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) file.write(asset(name));
        field.text = path;
    }
    co_return fetched;
}

QCoro::Task<void> FakeCloudDatabase::saveRecord(CloudRecord record) {
    co_await enter(QStringLiteral("saveRecord"));
    if (!zoneExists) throw CloudError(CloudErrorCode::zoneNotFound, QStringLiteral("Zone does not exist"));
    store(std::move(record), true);
}

QCoro::Task<void> FakeCloudDatabase::deleteRecord(QString name) {
    co_await enter(QStringLiteral("deleteRecord"));
    if (!zoneExists) throw CloudError(CloudErrorCode::zoneNotFound, QStringLiteral("Zone does not exist"));
    if (!records_.count(name)) throw CloudError(CloudErrorCode::unknownItem, QStringLiteral("Record not found"));
    logDeletion(name);
}

QCoro::Task<void> FakeCloudDatabase::saveSubscription(QString subscriptionId) {
    co_await enter(QStringLiteral("saveSubscription"));
    subscriptions << subscriptionId;
}

QCoro::Task<void> FakeCloudDatabase::createZone() {
    co_await enter(QStringLiteral("createZone"));
    zoneExists = true;
}

// Reads the nesting that pushFor builds; without a map under "ck", or without "sid" in it, there
// is no subscription to name.
std::optional<QString> FakeCloudDatabase::subscriptionOf(const QVariantMap& notification) const {
    const QVariant ck = notification.value(QStringLiteral("ck"));
    if (!ck.canConvert<QVariantMap>()) return std::nullopt;
    const QVariant sid = ck.toMap().value(QStringLiteral("sid"));
    return sid.isValid() ? std::optional<QString>(sid.toString()) : std::nullopt;
}

void FakeCloudDatabase::setAccountChangedHandler(std::function<void()> handler) {
    accountChanged_ = std::move(handler);
}

QVariantMap FakeCloudDatabase::pushFor(const QString& subscriptionId) {
    return {{QStringLiteral("ck"), QVariantMap{{QStringLiteral("sid"), subscriptionId}}}};
}

}  // namespace tavro::test
