#include "player/core/backup/backup_records.h"

#include "player/core/backup/backup_failure.h"
#include "player/foundation/json/canonical_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <vector>

namespace tavro {

namespace {

Json textMap(const QMap<QString, QString>& map) {
    Json object = Json::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it) object[it.key().toStdString()] = it.value().toStdString();
    return object;
}

const Json& member(const Json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end()) throw BackupFieldError("MissingMember", name);
    return *it;
}

bool isAbsent(const Json& object, const char* name) {
    const auto it = object.find(name);
    return it == object.end() || it->is_null();
}

QString requiredText(const Json& object, const char* name) {
    const Json& value = member(object, name);
    if (!value.is_string()) throw BackupFieldError("WrongType", name);
    return QString::fromStdString(value.get<std::string>());
}

bool requiredBool(const Json& object, const char* name) {
    const Json& value = member(object, name);
    if (!value.is_boolean()) throw BackupFieldError("WrongType", name);
    return value.get<bool>();
}

qint64 requiredInt(const Json& object, const char* name) {
    const auto value = truncatedJsonInt(member(object, name));
    if (!value) throw BackupFieldError("WrongType", name);
    return *value;
}

std::optional<qint64> optionalIntMember(const Json& object, const char* name) {
    if (isAbsent(object, name)) return std::nullopt;
    return requiredInt(object, name);
}

std::optional<QString> optionalText(const Json& object, const char* name) {
    if (isAbsent(object, name)) return std::nullopt;
    return requiredText(object, name);
}

QMap<QString, QString> requiredTextMap(const Json& object, const char* name) {
    const Json& value = member(object, name);
    if (!value.is_object()) throw BackupFieldError("WrongType", name);
    QMap<QString, QString> map;
    for (const auto& [key, item] : value.items()) {
        if (!item.is_string()) throw BackupFieldError("WrongType", name);
        map.insert(QString::fromStdString(key), QString::fromStdString(item.get<std::string>()));
    }
    return map;
}

}  // namespace

std::optional<qint64> truncatedJsonInt(const Json& value) {
    if (value.is_number_integer()) return jsonInt(value);
    if (!value.is_number_float()) return std::nullopt;
    const double truncated = std::trunc(value.get<double>());
    // 2^63 is the first double past the range.
    if (!std::isfinite(truncated) || truncated < -9223372036854775808.0 || truncated >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<qint64>(truncated);
}

BackupFieldError::BackupFieldError(const char* kind, const std::string& member)
    : std::runtime_error(std::string(kind) + ": " + member), kind_(kind) {}

BackupRecord::BackupRecord(QString key, qint64 updatedAt, bool deleted)
    : key_(std::move(key)), updatedAt_(updatedAt), deleted_(deleted) {}

namespace {

Json flatJson(const BackupRecord::FlatValue& value) {
    return std::visit(
        [](const auto& v) -> Json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, QStringView>)
                return Json(v.toString().toStdString());
            else if constexpr (std::is_same_v<T, std::string_view>)
                return Json(std::string(v));
            else
                return Json(v);
        },
        value);
}

void appendFlat(std::string& out, const BackupRecord::FlatValue& value) {
    std::visit(
        [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                out += "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                out += v ? "true" : "false";
            } else if constexpr (std::is_same_v<T, qint64>) {
                char digits[24];
                const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
                out.append(digits, end);
            } else {
                appendJsonString(out, v);
            }
        },
        value);
}

// An object of flat members in the order given. Member names are ASCII
// literals and need no escape.
void appendObject(std::string& out, const BackupRecord::FlatMember* const* members, std::size_t count) {
    out += '{';
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += ',';
        out += '"';
        out += members[i]->name;
        out += "\":";
        appendFlat(out, members[i]->value);
    }
    out += '}';
}

}  // namespace

template <typename Write>
bool BackupRecord::withFlatMembers(Write write) const {
    const std::optional<FlatFields> own = flatFields();
    if (!own) return false;
    const FlatMember base[] = {
        {"type", type()}, {"key", QStringView(key_)}, {"updatedAt", updatedAt_}, {"deleted", deleted_}};
    std::array<const FlatMember*, 4 + std::tuple_size_v<decltype(own->members)>> members{};
    std::size_t count = 0;
    for (const FlatMember& member : base) members[count++] = &member;
    for (std::size_t i = 0; i < own->count; ++i) members[count++] = &own->members[i];
    write(members.data(), count);
    return true;
}

// A record with nested members writes its canonical text when built, so
// that one whose members have no JSON form fails there.
void BackupRecord::seal() {
    if (!flatFields()) (void)canonicalJson();
}

const std::string& BackupRecord::canonicalJson() const {
    std::call_once(canonicalOnce_, [this] {
        std::string out;
        const bool flat = withFlatMembers([&out](const FlatMember** members, std::size_t count) {
            // Canonical order is by name as UTF-16 units, which for ASCII
            // names is their byte order.
            std::sort(members, members + count,
                      [](const FlatMember* a, const FlatMember* b) { return a->name < b->name; });
            out.reserve(160);
            appendObject(out, members, count);
        });
        canonical_ = flat ? std::move(out) : tavro::canonicalJson(toJson());
    });
    return canonical_;
}

Json BackupRecord::fields() const {
    Json object = Json::object();
    if (const std::optional<FlatFields> own = flatFields())
        for (std::size_t i = 0; i < own->count; ++i)
            object[std::string(own->members[i].name)] = flatJson(own->members[i].value);
    return object;
}

void BackupRecord::appendJson(std::string& out) const {
    const bool flat =
        withFlatMembers([&out](const FlatMember** members, std::size_t count) { appendObject(out, members, count); });
    if (!flat) out += dumpJson(toJson());
}

void appendBackupRecordListJson(std::string& out, const QList<BackupRecordPtr>& records) {
    out += '[';
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (i > 0) out += ',';
        records[i]->appendJson(out);
    }
    out += ']';
}

Json BackupRecord::toJson() const {
    Json object = Json::object();
    object["type"] = std::string(type());
    object["key"] = key_.toStdString();
    object["updatedAt"] = updatedAt_;
    object["deleted"] = deleted_;
    const Json own = fields();
    for (const auto& [name, value] : own.items()) object[name] = value;
    return object;
}

std::size_t BackupRecord::hash() const { return std::hash<std::string>{}(canonicalJson()); }

QString BackupRecord::toString() const {
    return QStringLiteral("%1BackupRecord(key: %2, updatedAt: %3, deleted: %4)")
        .arg(QString::fromUtf8(type().data(), static_cast<qsizetype>(type().size())), key_)
        .arg(updatedAt_)
        .arg(deleted_ ? QStringLiteral("true") : QStringLiteral("false"));
}

BackupRecordPtr BackupRecord::fromJson(const Json& object) {
    if (!object.is_object()) throw BackupFieldError("WrongType", "record");
    const auto typeIt = object.find("type");
    if (typeIt == object.end() || !typeIt->is_string()) return nullptr;
    const std::string& type = typeIt->get_ref<const std::string&>();
    if (type != "watch" && type != "pin" && type != "account" && type != "setting" && type != "group") return nullptr;

    QString key = requiredText(object, "key");
    const qint64 updatedAt = requiredInt(object, "updatedAt");
    bool deleted = false;
    if (!isAbsent(object, "deleted")) deleted = requiredBool(object, "deleted");

    if (type == "watch")
        return std::make_shared<WatchBackupRecord>(std::move(key), updatedAt, deleted, requiredBool(object, "watched"),
                                                   optionalIntMember(object, "positionSeconds"),
                                                   optionalIntMember(object, "durationSeconds"));
    if (type == "pin") {
        QString groupKey = requiredText(object, "groupKey");
        const bool isShow = requiredBool(object, "isShow");
        const auto tmdbId = optionalIntMember(object, "tmdbId");
        return std::make_shared<PinBackupRecord>(std::move(key), updatedAt, deleted, std::move(groupKey), isShow, tmdbId,
                                                 requiredBool(object, "pinned"));
    }
    if (type == "account") {
        if (!key.startsWith(QLatin1String(AccountBackupRecord::kKeyPrefix.data(),
                                          static_cast<qsizetype>(AccountBackupRecord::kKeyPrefix.size()))))
            throw BackupFormatError("account record key " + key.toStdString());
        const Json& recordJson = member(object, "recordJson");
        if (!recordJson.is_object()) throw BackupFieldError("WrongType", "recordJson");
        return std::make_shared<AccountBackupRecord>(std::move(key), updatedAt, deleted, recordJson,
                                                     requiredTextMap(object, "secrets"));
    }
    if (type == "setting") {
        QString settingKey = requiredText(object, "settingKey");
        return std::make_shared<SettingBackupRecord>(std::move(key), updatedAt, deleted, std::move(settingKey),
                                                     optionalText(object, "value"));
    }
    QString secret = requiredText(object, "groupSecretB64");
    return std::make_shared<GroupBackupRecord>(std::move(key), updatedAt, deleted, std::move(secret),
                                               requiredTextMap(object, "nodeToSlot"));
}

WatchBackupRecord::WatchBackupRecord(QString key, qint64 updatedAt, bool deleted, bool watched,
                                     std::optional<qint64> positionSeconds, std::optional<qint64> durationSeconds)
    : BackupRecord(std::move(key), updatedAt, deleted), watched_(watched), positionSeconds_(positionSeconds),
      durationSeconds_(durationSeconds) {
    seal();
}

namespace {

BackupRecord::FlatValue flatInt(const std::optional<qint64>& value) {
    return value ? BackupRecord::FlatValue(*value) : BackupRecord::FlatValue(nullptr);
}

}  // namespace

std::optional<BackupRecord::FlatFields> WatchBackupRecord::flatFields() const {
    return FlatFields{{{{"watched", watched_},
                        {"positionSeconds", flatInt(positionSeconds_)},
                        {"durationSeconds", flatInt(durationSeconds_)}}},
                      3};
}

PinBackupRecord::PinBackupRecord(QString key, qint64 updatedAt, bool deleted, QString groupKey, bool isShow,
                                 std::optional<qint64> tmdbId, bool pinned)
    : BackupRecord(std::move(key), updatedAt, deleted), groupKey_(std::move(groupKey)), isShow_(isShow),
      tmdbId_(tmdbId), pinned_(pinned) {
    seal();
}

std::optional<BackupRecord::FlatFields> PinBackupRecord::flatFields() const {
    return FlatFields{{{{"groupKey", QStringView(groupKey_)},
                        {"isShow", isShow_},
                        {"tmdbId", flatInt(tmdbId_)},
                        {"pinned", pinned_}}},
                      4};
}

AccountBackupRecord::AccountBackupRecord(QString key, qint64 updatedAt, bool deleted, Json recordJson,
                                         QMap<QString, QString> secrets)
    : BackupRecord(std::move(key), updatedAt, deleted), recordJson_(std::move(recordJson)),
      secrets_(std::move(secrets)) {
    seal();
}

Json AccountBackupRecord::fields() const {
    Json object = Json::object();
    object["recordJson"] = recordJson_;
    object["secrets"] = textMap(secrets_);
    return object;
}

QString AccountBackupRecord::toString() const {
    return QStringLiteral("AccountBackupRecord(key: %1, accountId: %2, secrets: <%3 redacted>, updatedAt: %4, deleted: %5)")
        .arg(key(), accountId())
        .arg(secrets_.size())
        .arg(updatedAt())
        .arg(deleted() ? QStringLiteral("true") : QStringLiteral("false"));
}

SettingBackupRecord::SettingBackupRecord(QString key, qint64 updatedAt, bool deleted, QString settingKey,
                                         std::optional<QString> value)
    : BackupRecord(std::move(key), updatedAt, deleted), settingKey_(std::move(settingKey)), value_(std::move(value)) {
    seal();
}

std::optional<BackupRecord::FlatFields> SettingBackupRecord::flatFields() const {
    return FlatFields{{{{"settingKey", QStringView(settingKey_)},
                        {"value", value_ ? FlatValue(QStringView(*value_)) : FlatValue(nullptr)}}},
                      2};
}

GroupBackupRecord::GroupBackupRecord(QString key, qint64 updatedAt, bool deleted, QString groupSecretB64,
                                     QMap<QString, QString> nodeToSlot)
    : BackupRecord(std::move(key), updatedAt, deleted), groupSecretB64_(std::move(groupSecretB64)),
      nodeToSlot_(std::move(nodeToSlot)) {
    seal();
}

Json GroupBackupRecord::fields() const {
    Json object = Json::object();
    object["groupSecretB64"] = groupSecretB64_.toStdString();
    object["nodeToSlot"] = textMap(nodeToSlot_);
    return object;
}

QString GroupBackupRecord::toString() const {
    return QStringLiteral("GroupBackupRecord(key: %1, nodes: %2, updatedAt: %3, deleted: %4)")
        .arg(key())
        .arg(nodeToSlot_.size())
        .arg(updatedAt())
        .arg(deleted() ? QStringLiteral("true") : QStringLiteral("false"));
}

namespace {

bool beats(const BackupRecord& candidate, const BackupRecord& winner) {
    if (candidate.updatedAt() != winner.updatedAt()) return candidate.updatedAt() > winner.updatedAt();
    if (candidate.deleted() != winner.deleted()) return candidate.deleted();
    return compareUtf16(candidate.canonicalJson(), winner.canonicalJson()) > 0;
}

}  // namespace

QList<BackupRecordPtr> lwwMerge(const QList<QList<BackupRecordPtr>>& sources) {
    std::vector<BackupRecordPtr> all;
    qsizetype total = 0;
    for (const auto& source : sources) total += source.size();
    all.reserve(std::size_t(total));
    for (const auto& source : sources) all.insert(all.end(), source.cbegin(), source.cend());

    // QString's order is the order of UTF-16 code units. Each source comes
    // mostly in runs already in key order (a snapshot collects each kind of
    // record from a sorted store), so the runs are merged rather than the
    // whole sorted again.
    const auto byKey = [](const BackupRecordPtr& a, const BackupRecordPtr& b) { return a->key() < b->key(); };
    std::vector<std::size_t> runs{0};
    for (std::size_t i = 1; i < all.size(); ++i)
        if (byKey(all[i], all[i - 1])) runs.push_back(i);
    runs.push_back(all.size());
    while (runs.size() > 2) {
        std::vector<std::size_t> merged{0};
        for (std::size_t r = 0; r + 1 < runs.size(); r += 2) {
            if (r + 2 < runs.size()) {
                const auto begin = all.begin();
                std::inplace_merge(begin + std::ptrdiff_t(runs[r]), begin + std::ptrdiff_t(runs[r + 1]),
                                   begin + std::ptrdiff_t(runs[r + 2]), byKey);
            }
            merged.push_back(runs[std::min(r + 2, runs.size() - 1)]);
        }
        runs = std::move(merged);
    }

    QList<BackupRecordPtr> winners;
    winners.reserve(total);
    for (BackupRecordPtr& record : all) {
        if (!winners.isEmpty() && winners.constLast()->key() == record->key()) {
            if (beats(*record, *winners.constLast())) winners.last() = std::move(record);
            continue;
        }
        winners.append(std::move(record));
    }
    return winners;
}

QList<BackupRecordPtr> withoutGroupRecords(const QList<BackupRecordPtr>& records) {
    QList<BackupRecordPtr> kept;
    kept.reserve(records.size());
    for (const auto& record : records)
        if (!dynamic_cast<const GroupBackupRecord*>(record.get())) kept.append(record);
    return kept;
}

Json PendingAccountOffer::toJson() const {
    Json object = Json::object();
    object["accountId"] = accountId.toStdString();
    object["kind"] = kind.toStdString();
    object["displayName"] = displayName.toStdString();
    object["fromDevice"] = fromDevice.toStdString();
    object["updatedAt"] = updatedAt;
    return object;
}

PendingAccountOffer PendingAccountOffer::fromJson(const Json& object) {
    if (!object.is_object()) throw BackupFieldError("WrongType", "offer");
    PendingAccountOffer offer;
    offer.accountId = requiredText(object, "accountId");
    offer.kind = requiredText(object, "kind");
    offer.displayName = requiredText(object, "displayName");
    offer.fromDevice = requiredText(object, "fromDevice");
    offer.updatedAt = requiredInt(object, "updatedAt");
    return offer;
}

QString PendingAccountOffer::toString() const {
    return QStringLiteral("PendingAccountOffer(%1, %2, from: %3, %4)").arg(accountId, kind, fromDevice).arg(updatedAt);
}

}  // namespace tavro
