#pragma once

// What every HTTP client of the app does alike, whichever way its bytes
// travel: which answers redirect and where to, when two URLs share an origin
// (credential headers stay with the first), how an exchange is named in a
// failure, and the inflating of gzip or deflate bodies a caller asked for.
#include "player/foundation/http/http_headers.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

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
// The same of an address (an IPv4 address mapped into IPv6 taken as itself).
bool isThisMachine(const QHostAddress& address);
bool isLinkLocal(const QHostAddress& address);

// The host as written says little: a name in /etc/hosts or the DNS may lead
// to 127.0.1.1. So a hop of a redirect is judged again by the addresses it
// is made to (the socket's peer, or what the name resolves to), and refused
// when it leaves a host that is not this machine for this machine or its
// link. `from` stands for this machine when its name says so or every
// address it was reached at is this machine's.
bool reachesOnlyThisMachine(const QUrl& from, const QList<QHostAddress>& reachedAt);
std::optional<QString> refusedRedirectAddress(bool fromThisMachine, const QList<QHostAddress>& to);
// The redirects of one exchange, hop by hop, for a client that is given no
// peer address: each target is judged as written (redirectTarget), then by
// what its name resolves to, which the platform then connects to.
class RedirectHops {
public:
    struct Hop {
        QUrl url;         // empty when refused
        QString refusal;  // why
    };
    QCoro::Task<Hop> next(QUrl from, QByteArray location);

private:
    // Whether the hop last made was to this machine alone; known once a
    // redirect asks (the first hop's name is looked up then).
    std::optional<bool> atThisMachine_;
};
// The addresses `host` resolves to (an address as itself); none when it does
// not resolve. The platform keeps what it looked up for a minute, so the
// connection that follows is made to one of these.
QCoro::Task<QList<QHostAddress>> hostAddresses(QString host);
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
