/*
 * Turns a backup payload into gzip of compact JSON and back. Encoding appends the members to one
 * string by hand, so the member names and types there must agree with those that read() asks for.
 * Decoding unzips, parses, checks the version before any other member, then collects the records,
 * and turns failures of these steps into BackupFormatError.
 */
#include "player/core/backup/backup_payload.h"

#include "player/core/backup/backup_failure.h"
#include "player/foundation/gzip/gzip.h"
#include "player/foundation/json/canonical_json.h"

#include <algorithm>
#include <limits>

namespace tavro {

namespace {

// The text of a "v" that is not 1, for the error message.
std::string versionText(const Json& value) {
    if (value.is_null()) return "null";
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number()) return canonicalJson(value);
    return dumpJson(value);
}

// A missing "v" is treated as null and refused. With the version at 1, an unsigned 2 is reported
// as newer, 1 and 1.0 pass, and 0, -1, 1.5 or the text "1" are unsupported. A newer version above
// the signed range is cut to the largest qint64.
void checkVersion(const Json& object) {
    const auto it = object.find("v");
    const Json version = it == object.end() ? Json(nullptr) : *it;
    // The reader keeps non-negative integers unsigned; negative ones are never newer.
    if (version.is_number_unsigned() && version.get<quint64>() > static_cast<quint64>(kBackupPayloadVersion))
        throw NewerBackupVersionException(
            static_cast<qint64>(std::min<quint64>(version.get<quint64>(), std::numeric_limits<qint64>::max())));
    const bool one = version.is_number() && version.get<double>() == static_cast<double>(kBackupPayloadVersion);
    if (!one) throw BackupFormatError("unsupported backup payload version " + versionText(version));
}

// The result refers into the object, so the object must outlive it. A member that is present but
// null is returned as it is; refusing it is left to the caller's type check.
const Json& requireMember(const Json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end()) throw BackupFieldError("MissingMember", name);
    return *it;
}

BackupPayload read(const Json& object) {
    if (!object.is_object()) throw BackupFormatError("backup payload is not an object");
    // The version comes first, so that a payload whose other members have a newer shape is
    // reported as newer rather than as malformed.
    checkVersion(object);
    const Json& records = requireMember(object, "records");
    if (!records.is_array()) throw BackupFieldError("WrongType", "records");
    BackupPayload payload;
    for (const Json& element : records) {
        if (!element.is_object()) throw BackupFieldError("WrongType", "records");
        // A record for which fromJson gives null is left out and the rest are kept, whereas an
        // element that is not an object fails the whole payload.
        if (auto record = BackupRecord::fromJson(element)) payload.records.append(std::move(record));
    }
    const Json& deviceName = requireMember(object, "deviceName");
    const Json& platform = requireMember(object, "platform");
    if (!deviceName.is_string() || !platform.is_string()) throw BackupFieldError("WrongType", "deviceName");
    payload.deviceName = QString::fromStdString(deviceName.get<std::string>());
    payload.platform = QString::fromStdString(platform.get<std::string>());
    const auto createdAt = truncatedJsonInt(requireMember(object, "createdAt"));
    if (!createdAt) throw BackupFieldError("WrongType", "createdAt");
    payload.createdAt = *createdAt;
    const auto movedTo = object.find("movedTo");
    // Absent and null both mean that the backup was not moved.
    if (movedTo != object.end() && !movedTo->is_null()) {
        if (!movedTo->is_string()) throw BackupFieldError("WrongType", "movedTo");
        payload.movedTo = QString::fromStdString(movedTo->get<std::string>());
    }
    return payload;
}

}  // namespace

QByteArray BackupPayload::encode() const {
    // The compact text of {"v", "deviceName", "platform", "createdAt",
    // "records", "movedTo" when set}, written straight from the records.
    std::string text;
    // A guess at the size, to save regrowing: 100 records reserve 16256 bytes. A longer text still
    // grows as needed.
    text.reserve(std::size_t(records.size()) * 160 + 256);
    text += "{\"v\":";
    text += std::to_string(kBackupPayloadVersion);
    text += ",\"deviceName\":";
    appendJsonString(text, QStringView(deviceName));
    text += ",\"platform\":";
    appendJsonString(text, QStringView(platform));
    text += ",\"createdAt\":";
    text += std::to_string(createdAt);
    text += ",\"records\":";
    appendBackupRecordListJson(text, records);
    if (movedTo) {
        text += ",\"movedTo\":";
        appendJsonString(text, QStringView(*movedTo));
    }
    text += '}';
    return gzipEncode(text);
}

BackupPayload BackupPayload::decode(const QByteArray& bytes) {
    try {
        // parseJson reads strict UTF-8 and never quotes the text it refuses.
        return read(parseJson(gzipDecode(bytes)));
    } catch (const BackupFormatError&) {
        // Passed on untouched: the last handler would otherwise catch a
        // NewerBackupVersionException too and turn it into a plain format error, hiding that a
        // newer build wrote the payload.
        throw;
    } catch (const GzipFormatError& error) {
        throw BackupFormatError(std::string("backup payload is not readable gzip (") + error.what() + ")");
    } catch (const JsonDecodeError& error) {
        throw BackupFormatError(std::string("backup payload is not JSON (") + error.what() + ")");
    } catch (const BackupFieldError& error) {
        throw BackupFormatError(std::string("invalid backup payload: ") + error.kind());
    } catch (const std::exception& error) {
        // The name of the failure is used instead of what(), whose text could quote the content.
        throw BackupFormatError("invalid backup payload: " + backupFailureName(error).toStdString());
    }
}

}  // namespace tavro
