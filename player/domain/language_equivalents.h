#pragma once

// When two language tags name the same language: each is reduced to a
// canonical code (two letters where the table knows the language).
#include <QString>

namespace tavro {

// Trimmed, lower-cased, cut at the first "-" or "_", and mapped from a
// three-letter code to its two-letter code where the table has one; the empty
// text for an empty or undetermined ("und") tag.
QString canonicalLanguage(const QString& tag);

// True only when both tags name a language and it is the same one.
bool subtitlePreferenceLanguageEquals(const QString& a, const QString& b);

}  // namespace tavro
