#pragma once

// Dates of HTTP headers and WebDAV properties: the IMF fixed form
// ("Sun, 06 Nov 1994 08:49:37 GMT"), the obsolete RFC 850 form
// ("Sunday, 06-Nov-94 08:49:37 GMT") and the asctime form
// ("Sun Nov  6 08:49:37 1994").
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace tavro {

// The time in UTC, or none for a text in none of the three forms.
std::optional<QDateTime> parseHttpDate(const QString& text);

// The IMF fixed form of a time, in GMT, with English names whatever the
// locale.
QByteArray formatHttpDate(const QDateTime& time);

}  // namespace tavro
