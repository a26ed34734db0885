/*
 * Holds the rules applied around an HTTP exchange: which redirects may be followed, how a request
 * is named in a message, and how a coded body is inflated piece by piece. A redirect is judged
 * twice, first by redirectTarget on the URL's text, then by RedirectHops::next on the addresses
 * its host resolves to. RedirectHops remembers between calls whether the last hop was on this
 * machine, so the hops of one chain go through one object in order. BodyInflater keeps its zlib
 * state from feed to feed, so one object serves one body.
 */
#include "player/foundation/http/http_exchange_rules.h"

#include "player/foundation/http/http_failure.h"

#include "player/foundation/async/next_turn.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QObject>

#include <algorithm>
#include <coroutine>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tavro {

namespace {

// An explicit port wins, so https without a port and https with :443 are the same origin. Any
// scheme but https falls back to 80.
int defaultPort(const QUrl& url) {
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

QHostAddress unmapped(QHostAddress address) {
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped && address.protocol() == QAbstractSocket::IPv6Protocol) address = QHostAddress(v4);
    return address;
}

// The host as an address; none for a name.
std::optional<QHostAddress> hostAddress(const QUrl& url) {
    QHostAddress address;
    if (!address.setAddress(url.host())) return std::nullopt;
    return address;
}

// Waits for the platform's lookup of a name. Its context goes with the
// awaiter, so a lookup whose coroutine is dropped answers no one.
struct AddressLookup {
    QString host;
    std::unique_ptr<QObject> context = std::make_unique<QObject>();
    QList<QHostAddress> addresses;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        QHostInfo::lookupHost(host, context.get(), [this, handle](const QHostInfo& info) {
            // A failed lookup leaves the list empty, so callers see no addresses rather than an
            // error.
            if (info.error() == QHostInfo::NoError) addresses = info.addresses();
            resumeLater(handle);
        });
    }
    QList<QHostAddress> await_resume() { return std::move(addresses); }
};

}  // namespace

bool isThisMachine(const QHostAddress& address) {
    const QHostAddress a = unmapped(address);
    return a.isLoopback() || a == QHostAddress(QHostAddress::AnyIPv4) || a == QHostAddress(QHostAddress::AnyIPv6);
}

bool isLinkLocal(const QHostAddress& address) { return unmapped(address).isLinkLocal(); }

bool namesThisMachine(const QUrl& url) {
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost"))) return true;
    const std::optional<QHostAddress> address = hostAddress(url);
    return address && isThisMachine(*address);
}

bool namesLinkLocal(const QUrl& url) {
    const std::optional<QHostAddress> address = hostAddress(url);
    return address && isLinkLocal(*address);
}

bool reachesOnlyThisMachine(const QUrl& from, const QList<QHostAddress>& reachedAt) {
    if (namesThisMachine(from)) return true;
    // Needed because all_of is true for an empty list, which would make a failed lookup count as
    // local.
    if (reachedAt.isEmpty()) return false;
    return std::all_of(reachedAt.cbegin(), reachedAt.cend(), [](const QHostAddress& a) { return isThisMachine(a); });
}

std::optional<QString> refusedRedirectAddress(bool fromThisMachine, const QList<QHostAddress>& to) {
    if (fromThisMachine) return std::nullopt;
    // One loopback or link-local address among several is enough to refuse, while
    // reachesOnlyThisMachine wants all of them local. An empty list refuses nothing.
    for (const QHostAddress& address : to)
        if (isThisMachine(address) || isLinkLocal(address))
            return QStringLiteral("refused a redirect from another host to %1, a loopback or link-local address")
                .arg(unmapped(address).toString());
    return std::nullopt;
}

QCoro::Task<QList<QHostAddress>> hostAddresses(QString host) {
    QHostAddress literal;
    if (literal.setAddress(host)) co_return QList<QHostAddress>{literal};
    co_return co_await AddressLookup{std::move(host)};
}

// 300 and 304 give false although they are 3xx codes.
bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && defaultPort(a) == defaultPort(b);
}

// A refusal returns an empty URL and sets the reason. The location may be relative: "/b" keeps the
// scheme and host of `from`.
QUrl redirectTarget(const QUrl& from, const QByteArray& location, QString& refusal) {
    const QUrl next = from.resolved(QUrl::fromEncoded(location));
    if (!next.isValid()) {
        refusal = QStringLiteral("invalid redirect target");
        return {};
    }
    if (from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
        next.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        refusal = QStringLiteral("refused a redirect from https to another scheme");
        return {};
    }
    // A host named as this machine may redirect within it; only a step inwards from another host
    // is refused.
    if (!namesThisMachine(from) && (namesThisMachine(next) || namesLinkLocal(next))) {
        refusal = QStringLiteral("refused a redirect from another host to a loopback or link-local address");
        return {};
    }
    return next;
}

QCoro::Task<RedirectHops::Hop> RedirectHops::next(QUrl from, QByteArray location) {
    Hop hop;
    hop.url = redirectTarget(from, location, hop.refusal);
    if (hop.url.isEmpty()) co_return hop;
    // Only the first hop looks up `from`. Later ones rely on what the last hop stored, so `from`
    // must be the URL that hop returned.
    if (!atThisMachine_) atThisMachine_ = reachesOnlyThisMachine(from, co_await hostAddresses(from.host()));
    const QList<QHostAddress> reached = co_await hostAddresses(hop.url.host());
    if (auto refused = refusedRedirectAddress(*atThisMachine_, reached)) {
        hop.refusal = *refused;
        hop.url = QUrl();
        co_return hop;
    }
    // Reuses the addresses just looked up. Once a chain leaves this machine it loses the right to
    // redirect back to it.
    atThisMachine_ = reachesOnlyThisMachine(hop.url, reached);
    co_return hop;
}

QString describeExchange(const QByteArray& method, const QUrl& url, const QString& what) {
    return QString::fromLatin1(method) + u' ' + redactedUrl(url) + QStringLiteral(": ") + what;
}

// The coding must be a single name: "gzip, deflate" gives false.
bool inflatesCoding(const HttpHeaders& requestHeaders, const QByteArray& contentEncoding) {
    if (!requestHeaders.contains("Accept-Encoding")) return false;
    const QByteArray coding = contentEncoding.trimmed().toLower();
    return coding == "gzip" || coding == "x-gzip" || coding == "deflate";
}

// 15 is the largest window, and the added 32 makes zlib detect a gzip or zlib header by itself.
BodyInflater::BodyInflater() { inflateInit2(&z_, 15 + 32); }

BodyInflater::~BodyInflater() { inflateEnd(&z_); }

// The limit covers the inflated bytes of all feeds together, not of this piece. Input after the
// stream's end is ignored and gives an empty result.
QByteArray BodyInflater::feed(const QByteArray& coded, qint64 limit) {
    QByteArray out;
    if (coded.isEmpty() || ended_) return out;
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(coded.constData()));
    z_.avail_in = uInt(coded.size());
    while (z_.avail_in > 0 && !ended_) {
        char buffer[64 * 1024];
        z_.next_out = reinterpret_cast<Bytef*>(buffer);
        z_.avail_out = sizeof buffer;
        const int rc = inflate(&z_, Z_NO_FLUSH);
        if (rc == Z_DATA_ERROR && !retried_ && total_ == 0 && z_.total_out == 0) {
            // "deflate" sent without its zlib wrapper: start again raw.
            retried_ = true;
            inflateEnd(&z_);
            z_ = z_stream{};
            // Negative window bits select raw deflate, which has no header or checksum.
            inflateInit2(&z_, -15);
            z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(coded.constData()));
            z_.avail_in = uInt(coded.size());
            continue;
        }
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw std::runtime_error("corrupt coded body");
        const qint64 produced = qint64(sizeof buffer) - z_.avail_out;
        total_ += produced;
        // Checked after each round of at most 64 KiB and before the append, so a small input that
        // expands hugely stops early instead of filling memory.
        if (total_ > limit) throw std::runtime_error("inflated body larger than allowed");
        out.append(buffer, produced);
        if (rc == Z_STREAM_END) ended_ = true;
        // Z_BUF_ERROR means no progress was possible, not that the data is corrupt; without this
        // exit the loop could spin on the same input.
        if (rc == Z_BUF_ERROR && produced == 0) break;
    }
    return out;
}

}  // namespace tavro
