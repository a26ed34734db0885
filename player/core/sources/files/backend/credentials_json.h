#pragma once

// Reading the credentials JSON that file accounts keep as their account token.
#include "player/domain/json_fields.h"

#include <QString>

namespace tavro {

// The decoded JSON value of `text`; raises JsonFormatError with the
// decoder's message when the text is not JSON.
Json decodeCredentialsJson(const QString& text);

// The member `key` as a text; none when the value is not an object or the
// member is missing or not a text.
std::optional<QString> credentialText(const Json& value, const char* key);

}  // namespace tavro
