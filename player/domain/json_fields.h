#pragma once

// Small strict readers for the stored JSON forms of domain records. A member
// of the wrong type, or a required member that is missing, raises
// JsonFormatError; optional members read as none (or their default) when
// missing or null.
#include "player/domain/item_detail.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavro {

using Json = nlohmann::ordered_json;

class JsonFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace json {

inline std::string utf8(const QString& text) {
    return text.toStdString();
}

inline QString text(const std::string& utf8Text) {
    return QString::fromStdString(utf8Text);
}

inline Json orNull(const std::optional<QString>& value) {
    return value ? Json(utf8(*value)) : Json(nullptr);
}

template <typename T>
Json orNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// The object itself; raises when `value` is not an object.
const Json& requireObject(const Json& value, const char* what);

// The member `key`; raises when it is missing.
const Json& requireMember(const Json& object, const char* key);

// nullptr when the member is missing or null.
const Json* optionalMember(const Json& object, const char* key);

// The value of the member `key` read as one type; raises when it is of
// another (null included).
QString textValue(const Json& value, const char* key);
bool boolValue(const Json& value, const char* key);
qint64 intValue(const Json& value, const char* key);
double numberValue(const Json& value, const char* key);

QString requireText(const Json& object, const char* key);
std::optional<QString> optionalText(const Json& object, const char* key);
bool requireBool(const Json& object, const char* key);
bool optionalBool(const Json& object, const char* key, bool orElse);
qint64 requireInt(const Json& object, const char* key);
std::optional<qint64> optionalInt(const Json& object, const char* key);
std::optional<double> optionalNumber(const Json& object, const char* key);
const Json& requireArray(const Json& object, const char* key);
std::vector<QString> textList(const Json& array, const char* what);

// An artwork reference of the member `key` when it is a non-empty text;
// none for anything else (absent, null, another type, empty).
std::optional<ArtworkRef> artworkOf(const Json& object, const char* key);

// A UTC time from an ISO 8601 text; fractions of any length (some servers
// write seven digits) are read to the millisecond. None for anything else.
std::optional<QDateTime> instantOf(const Json& value);

}  // namespace json
}  // namespace tavro
