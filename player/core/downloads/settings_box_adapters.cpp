/*
 * Turns settings objects into box bytes and back through three forms: the JSON fields of
 * toFields(), the tagged StoredValue, and the record bytes. Writing runs toStored over the fields
 * and hands the record to encodeRecord; reading runs decodeRecord, then toJson, and fromFields
 * builds the object. The two adapters differ in settings type and type id and share this path.
 */
#include "player/core/downloads/settings_box_adapters.h"

#include "player/core/downloads/stored_fields.h"

#include <stdexcept>

namespace tavro {

namespace {

StoredValue toStored(const Json& value) {
    if (value.is_null()) return std::monostate{};
    if (value.is_boolean()) return value.get<bool>();
    // Tested before is_number, which is true for integers too; the other order would store 5 as
    // the real 5.0.
    if (value.is_number_integer()) return value.get<qint64>();
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    throw std::invalid_argument("A settings field must be null, a number, a boolean or a text.");
}

// Accepts more kinds than toStored produces: a date-time becomes integer milliseconds and a list
// becomes an array. toStored throws for an array, so a list read here can't go back through
// encodeStoredFields.
Json toJson(const StoredValue& value) {
    return std::visit(
        [](const auto& v) -> Json {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                return nullptr;
            } else if constexpr (std::is_same_v<V, QString>) {
                return v.toStdString();
            } else if constexpr (std::is_same_v<V, QDateTime>) {
                return v.toMSecsSinceEpoch();
            } else if constexpr (std::is_same_v<V, QStringList>) {
                Json list = Json::array();
                for (const QString& text : v) list.push_back(text.toStdString());
                return list;
            } else {
                return v;
            }
        },
        value);
}

}  // namespace

QByteArray encodeStoredFields(const StoredFields& fields) {
    StoredRecord record;
    for (const auto& [index, value] : fields) record.emplace_back(index, toStored(value));
    return encodeRecord(record);
}

StoredFieldMap decodeStoredFields(const QByteArray& bytes) {
    StoredFieldMap fields;
    for (const auto& [index, value] : decodeRecord(bytes)) fields[index] = toJson(value);
    return fields;
}

BoxAdapter<StorageSettings> storageSettingsBoxAdapter() {
    return BoxAdapter<StorageSettings>{
        kStorageSettingsBoxTypeId,
        [](const StorageSettings& s) { return encodeStoredFields(s.toFields()); },
        [](const QByteArray& bytes) { return StorageSettings::fromFields(decodeStoredFields(bytes)); },
    };
}

BoxAdapter<DownloadSettings> downloadSettingsBoxAdapter() {
    return BoxAdapter<DownloadSettings>{
        kDownloadSettingsBoxTypeId,
        [](const DownloadSettings& s) { return encodeStoredFields(s.toFields()); },
        [](const QByteArray& bytes) { return DownloadSettings::fromFields(decodeStoredFields(bytes)); },
    };
}

}  // namespace tavro
