#pragma once

#include <QRegularExpression>
#include <QString>

#include <functional>

namespace tavro {

// Secret patterns shared by the log redactor and the crash sanitiser. Each is
// compiled once and lives for the process.
namespace secret_patterns {
const QRegularExpression& apiKeyPattern();
const QRegularExpression& secretPattern();
const QRegularExpression& passwordPattern();
const QRegularExpression& jwtPattern();
const QRegularExpression& bearerPattern();
// Group 1: the key with its separator and opening quote.
const QRegularExpression& sourceCredentialPattern();
}  // namespace secret_patterns

// A pattern compiled and optimised once, for the module-level statics of the
// redactor and the crash sanitiser.
QRegularExpression compileRedactionPattern(const char* pattern, QRegularExpression::PatternOptions options = {});

// Replaces every non-overlapping match of `pattern` in `text`, left to right,
// with what `replacement` makes of the match.
QString replaceMatches(const QString& text, const QRegularExpression& pattern,
                       const std::function<QString(const QRegularExpressionMatch&)>& replacement);

// The redacted form of one log message. Pure and total.
QString redactLogMessage(const QString& message);

// Secrets that other text scrubbers do not look for: Authorization and Cookie
// header values and recovery keys. Used by the crash sanitiser.
QString redactHeaderSecrets(const QString& text);

}  // namespace tavro
