/*
 * Takes a location text apart into path and query and puts such texts together again. The path
 * stays percent-encoded, so an escaped "/" is not mistaken for a separator, while the query pairs
 * are decoded during parsing for the lookups. toString works from the undecoded pieces, so it
 * gives the query back as written but without a fragment.
 */
#include "player/core/router/route_location.h"

#include "player/domain/source_navigation.h"

#include <QUrl>
#include <QUrlQuery>

namespace tavro {

namespace {

// Form decoding of one query component: "+" is a space, escapes are bytes.
QString decodeQueryComponent(QString text) {
    // Replaced before decoding, so that a "+" written as %2B survives: "a+b%2Bc" gives "a b+c". A
    // malformed escape leaves the text with just this replacement made.
    text.replace(u'+', u' ');
    return strictPercentDecode(text).value_or(text);
}

QString encodeQueryComponent(const QString& text) {
    // Spaces are exempt from escaping so that they can become "+" below; a real "+" is already %2B
    // by then.
    QByteArray encoded = QUrl::toPercentEncoding(text, QByteArrayLiteral(" "));
    encoded.replace(' ', '+');
    return QString::fromLatin1(encoded);
}

}  // namespace

RouteLocation RouteLocation::parse(const QString& text) {
    RouteLocation out;
    out.text = text;
    QString rest = text;
    // The fragment goes first, so a "?" behind the "#" opens no query.
    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0) rest.truncate(hash);
    const qsizetype question = rest.indexOf(u'?');
    if (question >= 0) {
        out.hasQuery = true;
        out.queryText = rest.mid(question + 1);
        rest.truncate(question);
    }
    out.path = rest.isEmpty() ? QStringLiteral("/") : rest;
    if (out.hasQuery && !out.queryText.isEmpty()) {
        for (const QString& piece : out.queryText.split(u'&', Qt::SkipEmptyParts)) {
            const qsizetype eq = piece.indexOf(u'=');
            // The first "=" splits: "a=b=c" is key "a" with value "b=c". A piece without "=" is a
            // key with no value.
            const QString key = eq < 0 ? piece : piece.left(eq);
            const QString value = eq < 0 ? QString() : piece.mid(eq + 1);
            out.query.append({decodeQueryComponent(key), decodeQueryComponent(value)});
        }
    }
    return out;
}

QStringList RouteLocation::pathSegments() const { return path.split(u'/', Qt::SkipEmptyParts); }

std::optional<QString> RouteLocation::queryValue(const QString& key) const {
    std::optional<QString> value;
    for (const auto& [k, v] : query) {
        // The loop runs on after a hit, so "k=1&k=2" gives "2".
        if (k == key) value = v;
    }
    return value;
}

QStringList RouteLocation::queryValues(const QString& key) const {
    QStringList values;
    for (const auto& [k, v] : query) {
        if (k == key) values.append(v);
    }
    return values;
}

QString RouteLocation::toString() const {
    return hasQuery && !queryText.isEmpty() ? path + u'?' + queryText : path;
}

QString encodeQuery(const QList<QPair<QString, QString>>& items) {
    QStringList parts;
    for (const auto& [key, value] : items) parts.append(encodeQueryComponent(key) + u'=' + encodeQueryComponent(value));
    return parts.join(u'&');
}

std::optional<QString> decodePathSegment(const QString& text) { return strictPercentDecode(text); }

}  // namespace tavro
