/*
 * Works on byte views without copying text or keeping state, so a view that comes back points into
 * the caller's bytes and must not outlive them. Names are checked byte by byte against the token
 * alphabet, lengths are read digit by digit, and the header search cuts list values at commas and
 * trims each part before comparing.
 */
#pragma once

// Small pieces of HTTP/1.1 syntax shared by the server's parser, its
// connections and its responder.
#include "player/foundation/http/http_headers.h"

#include <QByteArrayView>

#include <limits>
#include <optional>

namespace tavro::http_syntax {

inline bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
        return true;
    default:
        return false;
    }
}

inline bool isToken(QByteArrayView text) {
    if (text.isEmpty()) return false;
    for (char c : text)
        if (!isTokenChar(c)) return false;
    return true;
}

// Either line-ending byte would end the header line early and let the rest be read as another
// header. An empty value passes, unlike an empty token.
inline bool isSafeValue(QByteArrayView value) {
    for (char c : value)
        if (c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

inline QByteArrayView trimmedView(QByteArrayView v) {
    while (!v.isEmpty() && (v.front() == ' ' || v.front() == '\t')) v = v.sliced(1);
    while (!v.isEmpty() && (v.back() == ' ' || v.back() == '\t')) v.chop(1);
    return v;
}

// Decimal digits only; none on anything else, `overflow` set past qint64.
inline std::optional<qint64> parseLength(QByteArrayView text, bool& overflow) {
    overflow = false;
    if (text.isEmpty()) return std::nullopt;
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Tested before multiplying, since signed overflow is undefined. 9223372036854775807
        // passes, as 922337203685477580 is not above (max - 7) / 10; with a final 8 the bound is
        // one lower and it overflows.
        if (value > (std::numeric_limits<qint64>::max() - (c - '0')) / 10) {
            overflow = true;
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// Repeated fields are all searched, and parts are compared whole: "keep-alive, Upgrade" holds
// "upgrade" but not "up".
inline bool headerHasToken(const HttpHeaders& headers, QByteArrayView name, QByteArrayView token) {
    for (const auto& [field, value] : headers.fields()) {
        if (!HttpHeaders::sameName(field, name)) continue;
        QByteArrayView rest(value);
        for (;;) {
            const qsizetype comma = rest.indexOf(',');
            const QByteArrayView part = comma < 0 ? rest : rest.first(comma);
            if (trimmedView(part).compare(token, Qt::CaseInsensitive) == 0) return true;
            if (comma < 0) break;
            rest = rest.sliced(comma + 1);
        }
    }
    return false;
}

}  // namespace tavro::http_syntax
