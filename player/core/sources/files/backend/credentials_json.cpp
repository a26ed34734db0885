/*
 * Decodes a token's text and picks single members out of it, turning the parser's error into
 * JsonFormatError.
 */
#include "player/core/sources/files/backend/credentials_json.h"

#include "player/foundation/json/json.h"

namespace tavro {

Json decodeCredentialsJson(const QString& text) {
    try {
        return parseJson(text.toStdString());
    } catch (const JsonDecodeError& error) {
        throw JsonFormatError(error.what());
    }
}

std::optional<QString> credentialText(const Json& value, const char* key) {
    if (!value.is_object()) return std::nullopt;
    const auto it = value.find(key);
    // A member of another type counts as missing: a number or null under the key gives none.
    if (it == value.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace tavro
