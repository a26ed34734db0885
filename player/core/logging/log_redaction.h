#pragma once

#include "player/core/logging/redaction_pattern.h"

#include <QString>

namespace tavro {

// Secret patterns shared by the log redactor and the crash sanitiser. Each is
// compiled once and lives for the process.
namespace secret_patterns {
const RedactionPattern& apiKeyPattern();
const RedactionPattern& secretPattern();
const RedactionPattern& passwordPattern();
const RedactionPattern& jwtPattern();
// Group 1: the word "bearer" (any case) and the blanks after it.
const RedactionPattern& bearerPattern();
// Group 1: the key with its separator and opening quote.
const RedactionPattern& sourceCredentialPattern();
}  // namespace secret_patterns

// The redacted form of one log message. Pure and total.
QString redactLogMessage(const QString& message);

// Credentials that carry no plain "key=value" form: Cookie headers, the
// digest of an HTTP Digest answer, key and token headers, and secret
// parameters hidden percent-encoded inside other parameters' values.
QString redactOtherCredentialForms(const QString& text);

}  // namespace tavro
