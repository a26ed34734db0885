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
// Group 1: the word "bearer" (any case) and the blanks after it.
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

// Credentials that carry no plain "key=value" form: Cookie headers, the
// digest of an HTTP Digest answer, key and token headers, and secret
// parameters hidden percent-encoded inside other parameters' values.
QString redactOtherCredentialForms(const QString& text);

}  // namespace tavro
