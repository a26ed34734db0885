#include "player/core/sources/files/backend/credentials_json.h"

namespace tavro {

Json decodeCredentialsJson(const QString& text) {
    try {
        return Json::parse(text.toStdString());
    } catch (const Json::exception& error) {
        throw JsonFormatError(error.what());
    }
}

std::optional<QString> credentialText(const Json& value, const char* key) {
    if (!value.is_object()) return std::nullopt;
    const auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace tavro
