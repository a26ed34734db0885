#pragma once

// What every HTTP client of the app does alike, whichever way its bytes
// travel: which answers redirect and where to, when two URLs share an origin
// (credential headers stay with the first), how an exchange is named in a
// failure, and the inflating of gzip or deflate bodies a caller asked for.
#include "player/foundation/http/http_headers.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <zlib.h>

namespace tavro {

bool isRedirectStatus(int status);
// Same scheme, host and port (the scheme's default port when none is given).
bool sameOrigin(const QUrl& a, const QUrl& b);
// `location` resolved against `from`; an empty URL, with `refusal` set, when
// it is not a valid target, leaves https for another scheme, or leads from a
// host that is not this machine to this machine or its link (a server out
// there must not make the app ask services that only it can reach).
QUrl redirectTarget(const QUrl& from, const QByteArray& location, QString& refusal);
// Whether a URL names this machine (loopback, "localhost" and names under
// ".localhost", the unspecified address) or an address of its link
// (169.254.0.0/16, fe80::/10), by the host as written; names are not resolved.
bool namesThisMachine(const QUrl& url);
bool namesLinkLocal(const QUrl& url);
// "<method> <redacted URL>: <what>", the text of a failure.
QString describeExchange(const QByteArray& method, const QUrl& url, const QString& what);
// Whether the client inflates an answer itself: only when the caller asked
// for codings (so nothing below decoded it) and the answer names gzip or
// deflate.
bool inflatesCoding(const HttpHeaders& requestHeaders, const QByteArray& contentEncoding);

// Inflates a gzip, zlib or raw deflate body piece by piece.
class BodyInflater {
public:
    BodyInflater();
    ~BodyInflater();
    BodyInflater(const BodyInflater&) = delete;
    BodyInflater& operator=(const BodyInflater&) = delete;

    // The inflated bytes of `coded`; throws std::runtime_error on a corrupt
    // body or when the output would pass `limit` bytes in all.
    QByteArray feed(const QByteArray& coded, qint64 limit);

private:
    z_stream z_{};
    qint64 total_ = 0;
    bool ended_ = false;
    bool retried_ = false;
};

}  // namespace tavro
