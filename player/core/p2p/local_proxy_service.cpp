/*
 * Serves a peer's media over local HTTP. A request is checked for its host and access token, its
 * path names a target and a media route, and the answer is fetched from that target's peer. HLS
 * answers go out whole; the others stream chunk by chunk from a source that may read ahead into a
 * spool. Owners hold targets: start() binds a listener if none is up, and dropping the last lease
 * closes it. Coroutines here can outlive the service, so they check a QPointer after a wait before
 * they touch members again.
 */
#include "player/core/p2p/local_proxy_service.h"

#include "player/core/logging/log_line.h"
#include "player/core/p2p/lan_address.h"
#include "player/core/p2p/media_routes.h"
#include "player/foundation/http/byte_range.h"
#include "player/foundation/http/http_socket_stream.h"
#include "player/foundation/async/signal_awaiter.h"
#include "player/foundation/async/spawn.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>

namespace tavro {

namespace {

QString errorText() { return describeException(std::current_exception()); }

// The id goes into the URL unescaped and handle() cuts it off at the next slash, so an id with a
// slash in it could not be found again.
const QRegularExpression targetKey(QStringLiteral("^[A-Za-z0-9_-]+$"));

// 128 bits from the system's secure source, as 32 lower-case hex digits.
QString newToken() {
    QString token;
    // Padding to two digits keeps the length fixed: the value 10 gives "0a", not "a".
    for (int i = 0; i < 16; ++i) token += QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(256), 2, 16, QLatin1Char('0'));
    return token;
}

QString optionalNumber(const std::optional<quint64>& n) { return n ? QString::number(*n) : QStringLiteral("null"); }

// Byte-stream answers the LAN listener serves at once.
constexpr int kLanStreams = 64;

}  // namespace

// The disk budget becomes a count of spools that may be open at once: a budget of 256 MiB with
// windows of 64 MiB gives 4 slots, and a budget smaller than one window gives 0, so nothing is
// spooled. The lower bound of 1 keeps a zero window from dividing by zero. spoolSettings_ must be
// initialised before spoolSlots_, which reads it.
LocalProxyService::LocalProxyService(std::shared_ptr<P2pService> p2p, RangeSpoolSettings spool, LanAddress lanAddress)
    : p2p_(std::move(p2p)),
      spoolSettings_(std::move(spool)),
      lanAddress_(std::move(lanAddress)),
      loopbackToken_(newToken()),
      spoolSlots_(int(spoolSettings_.budgetBytes / std::max<qint64>(spoolSettings_.policy.windowBytes, 1))) {
    if (!spoolSettings_.tempDir) spoolSettings_.tempDir = [] { return QStandardPaths::writableLocation(QStandardPaths::TempLocation); };
    if (!lanAddress_) lanAddress_ = [] { return resolveLanAddress(); };
}

// A destructor cannot await, so the cancels are started here and finish on their own.
LocalProxyService::~LocalProxyService() {
    for (const auto& source : activeSources_) spawnGuarded(QStringLiteral("proxy source cancel"), source->cancel());
    activeSources_.clear();
    if (server_) server_->shutdown();
}

std::optional<quint16> LocalProxyService::port() const {
    if (!server_) return std::nullopt;
    return boundPort_;
}

// Reads a start with an optional end: "bytes=100-199" gives 100 and 199, "bytes=100-" gives 100
// and none. A suffix such as "bytes=-500" does not match and gives none for both; forwardRange()
// handles that form itself. Of several ranges the first is taken, and a number too large for 64
// bits becomes none.
std::pair<std::optional<quint64>, std::optional<quint64>> LocalProxyService::requestedRange(const QByteArray& header) {
    static const QRegularExpression pattern(QStringLiteral("bytes=(\\d+)-(\\d*)"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(header));
    if (!match.hasMatch()) return {std::nullopt, std::nullopt};
    auto number = [](const QString& text) -> std::optional<quint64> {
        if (text.isEmpty()) return std::nullopt;
        bool ok = false;
        const quint64 value = text.toULongLong(&ok);
        return ok ? std::optional(value) : std::nullopt;
    };
    return {number(match.captured(1)), number(match.captured(2))};
}

// While LAN access is on, this machine gets the LAN address and token too, since handle() accepts
// one token at a time.
QString LocalProxyService::urlBase() const {
    if (auto lan = lanBaseUrl()) return *lan;
    return QStringLiteral("http://127.0.0.1:%1/g/%2").arg(boundPort_).arg(loopbackToken_);
}

std::optional<QString> LocalProxyService::lanBaseUrl() const {
    if (!lanOn()) return std::nullopt;
    return QStringLiteral("http://%1:%2/g/%3").arg(*lanHost_).arg(boundPort_).arg(*lanToken_);
}

QString LocalProxyService::targetBaseUrl(const QString& target) const {
    // Without a listener boundPort_ is unset or left from an earlier one, so a URL built from it
    // would lead nowhere.
    if (!server_) throw std::logic_error("LocalProxyService is not started");
    return urlBase() + QStringLiteral("/t/") + target;
}

// Failure is reported by an exception, not by the return value. The server is adopted only once it
// listens, so a failed bind leaves server_ as it was.
bool LocalProxyService::bind(const QHostAddress& address, quint16 port) {
    auto server = std::make_unique<HttpServer>();
    if (!address.isLoopback()) {
        // Other devices reach it: a connection holds a slot only once it asks
        // under the LAN token, and no request carries a body. Its streamed
        // answers are half what other LAN servers allow: each holds a peer
        // stream of the few hundred one peer connection carries (the app's
        // own requests to that peer among them) and some 2 MiB on the way
        // while its client takes nothing.
        HttpServerLimits limits = HttpServerLimits::lan();
        limits.maxStreams = kLanStreams;
        server->setLimits(limits);
        QPointer<LocalProxyService> self(this);
        // The token is read anew for each request and the path must have a slash after it, so a
        // longer string that merely begins with the token is not admitted.
        server->setAdmission([self](const HttpRequest& request) {
            return self && self->lanOn() && request.path.startsWith(("/g/" + *self->lanToken_ + u'/').toLatin1());
        });
    }
    if (!server->listen(address, port)) {
        throw std::runtime_error(("Could not bind the local proxy: " + server->errorString()).toStdString());
    }
    adopt(std::move(server));
    return true;
}

void LocalProxyService::adopt(std::unique_ptr<HttpServer> server) {
    QPointer<LocalProxyService> self(this);
    server->route("/", [self](HttpResponderPtr responder) -> QCoro::Task<void> {
        if (!self) co_return;
        co_await self->handle(std::move(responder));
    });
    // This pointer only identifies the server in the handler below and is not dereferenced there.
    // The end of a listener that has since been replaced is logged and otherwise ignored, so it
    // cannot set off a heal of its successor.
    HttpServer* adopted = server.get();
    QObject::connect(adopted, &HttpServer::listenerEnded, this, [self, adopted](const QString& error) {
        if (!self) return;
        logLine(QStringLiteral("[LocalProxy] Listener error: ") + error);
        if (self->server_.get() != adopted) return;
        logLine(QStringLiteral("[LocalProxy] Listener closed underneath the proxy"));
        // Set before the heal starts, so that healOnce() skips its probe and goes straight to
        // rebinding.
        self->listenerClosed_ = true;
        spawnGuarded(QStringLiteral("local proxy heal"), [self]() -> QCoro::Task<void> {
            if (!self) co_return;
            try {
                co_await self->healListener();
            } catch (...) {
                logLine(QStringLiteral("[LocalProxy] Heal failed: ") + errorText());
            }
        }());
    });
    boundAddress_ = server->serverAddress();
    boundPort_ = server->serverPort();
    server_ = std::move(server);
}

QCoro::Task<void> LocalProxyService::cancelActiveSources() {
    // Raised before the sources are cancelled: a stream still inside openSource() compares the
    // number afterwards and gives up, even though its final source was not in the set yet.
    ++generation_;
    // The set is moved to a local before the first wait. Streams that end meanwhile can erase from
    // the member without disturbing this loop, and the loop does not need the service to live on.
    auto sources = std::exchange(activeSources_, {});
    for (const auto& source : sources) {
        try {
            // One source that fails to cancel must not keep the others from being cancelled.
            co_await source->cancel();
        } catch (...) {
        }
    }
}

// server_ is emptied first, so during the wait the service already counts as stopped and port()
// gives none. After the wait only the local pointer is used. The server is deleted through the
// event loop because a close can be reached from its own listenerEnded signal.
QCoro::Task<void> LocalProxyService::closeServer() {
    std::unique_ptr<HttpServer> server = std::move(server_);
    QPointer<LocalProxyService> self(this);
    co_await cancelActiveSources();
    if (server) {
        server->shutdown();
        server.release()->deleteLater();
    }
}

// Registers the owner and target first, then binds loopback on a port the system picks if no
// listener is up. Starting a known target again replaces its peer and token for all its owners;
// requests already running keep the copy they took.
QCoro::Task<void> LocalProxyService::start(ProxyOwner owner, QString target, QString peer,
                                           std::optional<QString> authToken) {
    if (!targetKey.match(target).hasMatch()) {
        throw std::invalid_argument(("Invalid argument (target): must match [A-Za-z0-9_-]+: " + target).toStdString());
    }
    leases_.insert(owner);
    Target& entry = targets_[target];
    entry.peer = peer;
    entry.authToken = authToken;
    entry.owners.insert(owner);
    if (server_) co_return;
    try {
        bind(QHostAddress::LocalHost, 0);
        logLine(QStringLiteral("[LocalProxy] Started on http://127.0.0.1:") + QString::number(boundPort_));
    } catch (...) {
        // Undoes the registration after a failed bind. The lease goes only if the owner holds no
        // other target: an owner of "a" that fails to start "b" loses "b" but keeps its lease
        // through "a".
        auto it = targets_.find(target);
        if (it != targets_.end()) {
            it->second.owners.erase(owner);
            if (it->second.owners.empty()) targets_.erase(it);
        }
        const bool holdsOther = std::any_of(targets_.begin(), targets_.end(),
                                            [owner](const auto& t) { return t.second.owners.count(owner) != 0; });
        if (!holdsOther) leases_.erase(owner);
        throw;
    }
}

void LocalProxyService::stop(ProxyOwner owner, const QString& target) {
    spawnGuarded(QStringLiteral("proxy stop"), drop(owner, {target}));
}

// The ids are copied out first because drop() erases from targets_ while it goes through them.
QCoro::Task<void> LocalProxyService::release(ProxyOwner owner) {
    QStringList ids;
    for (const auto& [id, target] : targets_) ids << id;
    co_await drop(owner, ids);
}

// A target disappears with its last owner, and a lease with the owner's last target. If A holds
// "x" and "y" and B holds "y", dropping A from both removes "x", keeps "y" for B and leaves the
// listener up; dropping B then ends the last lease and tears everything down. An owner that held
// none of the ids changes nothing, so a repeated stop is harmless.
QCoro::Task<void> LocalProxyService::drop(ProxyOwner owner, QStringList ids) {
    bool removed = false;
    for (const QString& id : ids) {
        auto it = targets_.find(id);
        if (it == targets_.end() || !it->second.owners.erase(owner)) continue;
        removed = true;
        if (it->second.owners.empty()) targets_.erase(it);
    }
    if (!removed) co_return;
    const bool holds = std::any_of(targets_.begin(), targets_.end(),
                                   [owner](const auto& t) { return t.second.owners.count(owner) != 0; });
    if (holds) co_return;
    leases_.erase(owner);
    if (leases_.empty()) co_await tearDown();
}

// LAN access is forgotten here, so a later start() begins on loopback again.
QCoro::Task<void> LocalProxyService::tearDown() {
    targets_.clear();
    lanToken_.reset();
    lanHost_.reset();
    co_await closeServer();
    logLine(QStringLiteral("[LocalProxy] Stopped"));
}

QCoro::Task<void> LocalProxyService::shutdown() {
    leases_.clear();
    co_await tearDown();
}

// Switching rebinds the listener on a new port and cancels the running streams, so URLs handed out
// before stop working and have to be asked for again. The address is looked up before anything is
// closed: with no LAN interface the loopback listener carries on untouched.
QCoro::Task<void> LocalProxyService::setLanAccess(bool on) {
    if (on == lanOn()) co_return;
    QPointer<LocalProxyService> self(this);
    std::optional<QString> host;
    if (on) {
        host = lanAddress_();
        if (!host) {
            logLine(QStringLiteral("[LocalProxy] No LAN interface available; staying loopback"));
            co_return;
        }
    }
    lanHost_ = host;
    lanToken_ = on ? std::optional(newToken()) : std::nullopt;
    co_await closeServer();
    if (!self) co_return;
    // With no target left there is nothing to serve, so the setting is cleared instead of being
    // kept for a later start().
    if (targets_.empty()) {
        lanHost_.reset();
        lanToken_.reset();
        logLine(QStringLiteral("[LocalProxy] setLanAccess(%1) with no proxy running").arg(on ? "true" : "false"));
        co_return;
    }
    try {
        bind(on ? QHostAddress::AnyIPv4 : QHostAddress::LocalHost, 0);
    } catch (...) {
        // Without a listener the LAN host and token would describe an address nobody answers on;
        // clearing them makes lanBaseUrl() give none.
        lanHost_.reset();
        lanToken_.reset();
        throw;
    }
    logLine(QStringLiteral("[LocalProxy] Rebound (lan=%1) on port %2").arg(on ? "true" : "false").arg(boundPort_));
}

QCoro::Task<ProxyHeal> LocalProxyService::healListener() { co_return co_await healing_.run(); }

QCoro::Task<ProxyHeal> LocalProxyService::heal() {
    // However the heal ends, a later end of the listener is news again.
    QPointer<LocalProxyService> self(this);
    std::exception_ptr failure;
    ProxyHeal outcome = ProxyHeal::healthy;
    try {
        outcome = co_await healOnce();
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared on success and on failure alike, which is why the exception is held and rethrown
    // only after this line.
    if (self) listenerClosed_ = false;
    if (failure) std::rethrow_exception(failure);
    co_return outcome;
}

// Checks whether the listener still accepts connections and replaces it if not. Each wait can let
// the service go away or another call swap the server, so both are checked again before the next
// step. Healthy is also the answer when there is nothing to heal.
QCoro::Task<ProxyHeal> LocalProxyService::healOnce() {
    if (!server_) co_return ProxyHeal::healthy;
    QPointer<LocalProxyService> self(this);
    HttpServer* probed = server_.get();
    const quint16 port = boundPort_;
    const QHostAddress address = boundAddress_;
    // A listener can claim to be listening and yet accept nothing, so a real connection is tried.
    // Loopback works as the probe address in LAN mode too, since a bind to all IPv4 addresses
    // includes it.
    if (!listenerClosed_ && server_->isListening()) {
        QTcpSocket probe;
        SignalAwaiter connected(&probe, &QTcpSocket::connected, std::chrono::seconds(5));
        SignalAwaiter failed(&probe, &QTcpSocket::errorOccurred, std::chrono::seconds(5));
        probe.connectToHost(QHostAddress::LocalHost, port);
        while (probe.state() != QAbstractSocket::ConnectedState && probe.state() != QAbstractSocket::UnconnectedState) {
            if (co_await connected != SignalWait::emitted) break;
        }
        const bool accepting = probe.state() == QAbstractSocket::ConnectedState;
        probe.abort();
        if (!self) co_return ProxyHeal::healthy;
        // The listener may have ended while the probe was under way, so a successful connection
        // alone is not enough.
        if (accepting && !listenerClosed_) co_return ProxyHeal::healthy;
    }
    if (server_.get() != probed) co_return ProxyHeal::healthy;
    co_await closeServer();
    if (!self) co_return ProxyHeal::healthy;
    // While the old server was closing, the last target may have been dropped, or a start() may
    // have bound a listener of its own. Binding here would then leave an unwanted listener or
    // replace a working one.
    if (targets_.empty() || server_) co_return ProxyHeal::healthy;
    ProxyHeal outcome = ProxyHeal::reboundSamePort;
    try {
        try {
            // The old port is tried first because the tokens do not change in a heal: on the same
            // port, URLs already handed out keep working. Only if that port cannot be bound does
            // the system pick another, and the outcome tells listeners of heals() that the URLs
            // have changed.
            bind(address, port);
        } catch (const std::runtime_error&) {
            bind(address, 0);
            outcome = ProxyHeal::reboundNewPort;
        }
    } catch (...) {
        lanHost_.reset();
        lanToken_.reset();
        throw;
    }
    logLine(QStringLiteral("[LocalProxy] Listener lost; rebound on port %1 (%2)")
                 .arg(boundPort_)
                 .arg(outcome == ProxyHeal::reboundSamePort ? "same" : "new"));
    Q_EMIT heals(outcome);
    co_return outcome;
}

// ---- requests -----------------------------------------------------------------

void LocalProxyService::answerError(const HttpResponderPtr& responder, int status, const QString& message) const {
    HttpHeaders headers;
    headers.set("Content-Type", "text/plain; charset=utf-8");
    if (lanOn()) headers.set("Access-Control-Allow-Origin", "*");
    responder->respond(status, headers, message.toUtf8());
}

bool LocalProxyService::hostAllowed(const HttpRequest& request) const {
    // Tokens ride with any caller that reaches the port: a page that rebinds
    // a name to this machine must not borrow them.
    QString host = QString::fromLatin1(request.headers.value("host").value_or(QByteArray())).toLower();
    // Takes the port off before comparing: "localhost:5000" becomes "localhost" and "[::1]:5000"
    // becomes "[::1]". An IPv6 address without brackets has several colons, stays whole and
    // matches nothing. A missing Host header gives an empty name, which is not one of the loopback
    // names.
    if (host.startsWith(u'[')) {
        host = host.left(host.indexOf(u']') + 1);
    } else if (host.count(u':') == 1) {
        host = host.left(host.indexOf(u':'));
    }
    if (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("[::1]")) {
        return true;
    }
    return lanOn() && host == *lanHost_;
}

QCoro::Task<void> LocalProxyService::handle(HttpResponderPtr responder) {
    const HttpRequest& request = responder->request();
    if (!hostAllowed(request)) {
        answerError(responder, 403, QStringLiteral("Forbidden"));
        co_return;
    }
    // Every path carries the access segment, on loopback too: other accounts
    // of this machine reach 127.0.0.1 as well, and the targets forward the
    // user's own tokens.
    QString path = QString::fromLatin1(request.path);
    const QString prefix = QStringLiteral("/g/") + (lanOn() ? *lanToken_ : loopbackToken_) + u'/';
    if (!path.startsWith(prefix)) {
        answerError(responder, 403, QStringLiteral("Forbidden"));
        co_return;
    }
    // Keeps the slash that ends the prefix, so "/g/<token>/t/abc/x" becomes "/t/abc/x". This comes
    // before the log line, which keeps the token out of the log.
    path = path.mid(prefix.size() - 1);
    logLine(QStringLiteral("[LocalProxy] ") + QString::fromLatin1(request.method) + u' ' + path);
    if (!path.startsWith(QLatin1String("/t/"))) {
        answerError(responder, 404, QStringLiteral("Not Found"));
        co_return;
    }
    const qsizetype slash = path.indexOf(u'/', 3);
    // The id starts at index 3. "/t/abc" has no further slash and gives -1, and "/t//x" gives 3,
    // an empty id; both are refused. "/t/a/x" gives 4, so the id is "a" and the route is "/x".
    if (slash <= 3) {
        answerError(responder, 404, QStringLiteral("Not Found"));
        co_return;
    }
    const QString targetId = path.mid(3, slash - 3);
    const auto route = MediaRoutes::resolve(path.mid(slash));
    if (const auto* failure = std::get_if<MediaRouteFailure>(&route)) {
        answerError(responder, failure->status, failure->message);
        co_return;
    }
    const MediaRouteMatch match = std::get<MediaRouteMatch>(route);
    auto it = targets_.find(targetId);
    if (it == targets_.end()) {
        answerError(responder, 503, QStringLiteral("No target peer configured"));
        co_return;
    }
    // A copy, because targets_ can change or lose this entry while the forwarding below waits.
    const Target target = it->second;
    if (match.kind == MediaRouteKind::hls) {
        co_await forwardWhole(responder, match.sessionId, match.path, target);
    } else {
        co_await forwardRange(responder, match.sessionId, match.path, target);
    }
}

// Only "direct:" sessions are spooled, and only with a spool directory and a free slot; otherwise
// the stream is passed through without read-ahead, so a lack of room does not fail the request.
// The directory is prepared once, on first use, and a failure to get one is remembered as well.
QCoro::Task<std::shared_ptr<RangeSource>> LocalProxyService::openSource(std::shared_ptr<P2pRangeStream> stream,
                                                                        QString sessionId) {
    QPointer<LocalProxyService> self(this);
    if (sessionId.startsWith(QLatin1String("direct:"))) {
        if (!spoolDirectory_) spoolDirectory_ = prepareSpoolDirectory(spoolSettings_.tempDir());
        std::optional<AsyncSemaphore::Permit> window = spoolSlots_.tryAcquire();
        if (const std::optional<QString> directory = *spoolDirectory_; directory && window) {
            // Copied so that the wait below does not depend on the service's own settings staying
            // alive.
            RangeSpoolSettings settings = spoolSettings_;
            std::shared_ptr<RangeSpool> spool =
                co_await RangeSpool::open(*directory, stream, settings.diskSpace, settings.policy, std::move(*window));
            if (spool) co_return spool;
        }
        logLine(QStringLiteral("[LocalProxy] No room to spool ") + sessionId + QStringLiteral(", streaming without read-ahead"));
    }
    co_return std::make_shared<PassThroughSource>(stream);
}

// Learns a file's size by asking for its first byte. A 206 with "bytes 0-0/1000" gives 1000, and a
// total of "*" does not parse and gives none. A peer that ignores the range answers 200, whose
// length is already the whole size. The header is copied before the probe is cancelled.
QCoro::Task<std::optional<quint64>> LocalProxyService::sizeOf(QString sessionId, QString path, Target target) {
    std::shared_ptr<P2pService> p2p = p2p_;
    std::shared_ptr<P2pRangeStream> probe;
    try {
        probe = co_await p2p->openRangeStream(P2pRangeRequest{target.peer, sessionId, path, 0, 0, target.authToken});
    } catch (...) {
        co_return std::nullopt;
    }
    const BridgeHlsResponseHeader header = probe->header();
    probe->cancel();
    if (header.status == 200) co_return header.contentLength;
    if (header.status != 206 || !header.contentRange) co_return std::nullopt;
    // "bytes 0-0/<size>"
    const QString total = header.contentRange->section(u'/', -1).trimmed();
    bool ok = false;
    const quint64 size = total.toULongLong(&ok);
    co_return ok ? std::optional(size) : std::nullopt;
}

// Streams one answer from the peer to the client: settle the range, open the peer's stream, choose
// a source, then relay chunks until the source ends or the client is gone. Errors before the head
// become a status; once chunks are flowing, an error can only end the answer. A metrics line is
// logged after a peer stream was asked for, whether or not it opened.
QCoro::Task<void> LocalProxyService::forwardRange(HttpResponderPtr responder, QString sessionId, QString path,
                                                  Target target) {
    QPointer<LocalProxyService> self(this);
    QElapsedTimer watch;
    watch.start();
    qint64 bytes = 0, chunks = 0;
    std::optional<qint64> firstHeader, firstChunk;
    // Remembered so that a cancel of all sources that happens while this one is still opening can
    // be noticed later.
    const quint64 generation = generation_;
    std::shared_ptr<RangeSource> source;
    // The answer streams for as long as its client takes: it holds one of
    // the listener's stream places, shared among the addresses that ask.
    if (!responder->takeStreamPlace()) {
        logLine(QStringLiteral("[LocalProxy] No stream place for %1 from %2")
                    .arg(sessionId, responder->request().peerAddress.toString()));
        answerError(responder, 503, QStringLiteral("Too many streams"));
        co_return;
    }
    const HttpHeaders& asked = responder->request().headers;
    const QByteArray rangeHeader = asked.value("range").value_or(QByteArray());
    auto [start, end] = requestedRange(rangeHeader);
    const std::optional<ByteRange> range = ByteRange::parse(QByteArrayView(rangeHeader));
    if (!rangeHeader.isEmpty() && asked.contains("if-range")) {
        // The peer's answers carry no validators, so no version the client
        // holds can be shown to be the current one: the whole answer, never
        // a range that could splice two versions.
        start.reset();
        end.reset();
    } else if (range && range->form() == ByteRange::Form::Suffix) {
        // The peer takes a start and an end only: the last bytes are found
        // from the size.
        const std::optional<quint64> size = co_await sizeOf(sessionId, path, target);
        if (!self) co_return;
        // A suffix of no bytes, or one of an empty file, cannot be met and gets 416 with the size.
        if (size && (range->suffixLength() == 0 || *size == 0)) {
            HttpHeaders headers;
            headers.set("Content-Range", ByteRange::unsatisfiedContentRange(*size));
            if (lanOn()) headers.set("Access-Control-Allow-Origin", "*");
            responder->respond(416, headers);
            co_return;
        }
        // The last 200 of 1000 bytes start at 800; a suffix of 2000 covers the whole file and
        // starts at 0. The end stays open. If the size is unknown both stay unset and the whole
        // file is requested.
        if (size) start = *size > range->suffixLength() ? *size - range->suffixLength() : 0;
    }
    logLine(QStringLiteral("[LocalProxy] P2P stream %1 range=%2-%3").arg(sessionId, optionalNumber(start), optionalNumber(end)));
    std::shared_ptr<P2pService> p2p = p2p_;
    std::shared_ptr<P2pRangeStream> stream;
    try {
        stream = co_await p2p->openRangeStream(P2pRangeRequest{target.peer, sessionId, path, start, end, target.authToken});
    } catch (...) {
        const QString error = errorText();
        logLine(QStringLiteral("[LocalProxy] P2P stream error for %1: %2").arg(sessionId, error));
        if (self) answerError(responder, 502, QStringLiteral("P2P error: ") + error);
    }
    if (stream && self) {
        firstHeader = watch.elapsed();
        try {
            const BridgeHlsResponseHeader& header = stream->header();
            HttpHeaders headers;
            headers.set("Content-Type", header.contentType.toUtf8());
            if (header.contentRange) headers.set("Content-Range", header.contentRange->toUtf8());
            if (header.cacheControl) headers.set("Cache-Control", header.cacheControl->toUtf8());
            headers.set("Accept-Ranges", "bytes");
            if (lanOn()) headers.set("Access-Control-Allow-Origin", "*");
            auto standIn = std::make_shared<PassThroughSource>(stream);
            activeSources_.insert(standIn);
            source = co_await openSource(stream, sessionId);
            if (self) activeSources_.erase(standIn);
            // The sources were cancelled while this one was being opened, so it is cancelled too
            // and no head or chunk is sent.
            if (!self || generation_ != generation) {
                co_await source->cancel();
                source.reset();
            } else {
                activeSources_.insert(source);
                // Held weakly so that the callback, which stays with the responder, does not keep
                // a finished source alive.
                std::weak_ptr<RangeSource> weakSource = source;
                responder->onClientGone([weakSource] {
                    if (auto s = weakSource.lock()) spawnGuarded(QStringLiteral("proxy source cancel"), s->cancel());
                });
                // A client that stops reading holds one queue of the answer
                // beside what the source reads ahead.
                responder->setQueueLimit(kRelayQueue);
                responder->writeHead(header.status, headers, qint64(header.contentLength));
                while (true) {
                    std::shared_ptr<RangeSource> reading = source;
                    std::optional<QByteArray> chunk = co_await reading->next();
                    if (!chunk) break;
                    if (!firstChunk) firstChunk = watch.elapsed();
                    bytes += chunk->size();
                    chunks += 1;
                    // The next chunk is read only after this write has been accepted, so a slow
                    // client slows the reading as well. False ends the relay.
                    if (!co_await responder->write(*chunk)) break;
                }
            }
        } catch (...) {
            logLine(QStringLiteral("[LocalProxy] Stream interrupted for %1: %2").arg(sessionId, errorText()));
        }
        if (source) {
            if (self) activeSources_.erase(source);
            // Also runs after a normal end, so every way out of the relay lets go of the peer's
            // stream.
            co_await source->cancel();
        }
        responder->end();
    }
    const qint64 total = watch.elapsed();
    // Bits divided by milliseconds times 1000 gives megabits per second: 1,000,000 bytes in 2000
    // ms is 4.00. A total under one millisecond would divide by zero and is shown as 0.00.
    const QString throughput = total < 1 ? QStringLiteral("0.00") : QString::number(double(bytes) * 8 / (double(total) * 1000), 'f', 2);
    auto ms = [](const std::optional<qint64>& v) { return v ? QString::number(*v) : QStringLiteral("null"); };
    logLine(QStringLiteral("[p2p_metrics_app] range_stream first_header_ms=%1 first_chunk_ms=%2 total_ms=%3 bytes=%4 "
                            "chunks=%5 throughput_mbps=%6 spooled=%7 truncations=%8 session=%9 path=%10")
                 .arg(ms(firstHeader), ms(firstChunk))
                 .arg(total)
                 .arg(bytes)
                 .arg(chunks)
                 .arg(throughput)
                 .arg(source ? source->spooledBytes() : 0)
                 .arg(source ? source->truncations() : 0)
                 .arg(sessionId, path));
}

// Fetches the complete answer into memory and sends it in one piece. It takes no stream place and
// is not entered in activeSources_, so cancelActiveSources() does not reach it; a request under
// way goes on even if the service is gone, using its own reference to the peer service.
QCoro::Task<void> LocalProxyService::forwardWhole(HttpResponderPtr responder, QString sessionId, QString path,
                                                  Target target) {
    QPointer<LocalProxyService> self(this);
    QElapsedTimer watch;
    watch.start();
    const auto [start, end] = requestedRange(responder->request().headers.value("range").value_or(QByteArray()));
    const qint64 setup = watch.elapsed();
    logLine(QStringLiteral("[LocalProxy] HLS request: session=%1, path=%2, range=%3-%4")
                 .arg(sessionId, path, optionalNumber(start), optionalNumber(end)));
    std::shared_ptr<P2pService> p2p = p2p_;
    try {
        const BridgeHlsResponse answer =
            co_await p2p->sendHlsRequest(P2pRangeRequest{target.peer, sessionId, path, start, end, target.authToken});
        const qint64 requestMs = watch.elapsed();
        HttpHeaders headers;
        headers.set("Content-Type", answer.header.contentType.toUtf8());
        if (answer.header.contentRange) headers.set("Content-Range", answer.header.contentRange->toUtf8());
        if (answer.header.cacheControl) headers.set("Cache-Control", answer.header.cacheControl->toUtf8());
        if (self && lanOn()) headers.set("Access-Control-Allow-Origin", "*");
        responder->respond(answer.header.status, headers, answer.body);
        logLine(QStringLiteral("[p2p_metrics_app] hls_request proxy_setup_ms=%1 p2p_request_ms=%2 total_ms=%3 bytes=%4 "
                                "session=%5 path=%6")
                     .arg(setup)
                     .arg(requestMs)
                     .arg(watch.elapsed())
                     .arg(answer.body.size())
                     .arg(sessionId, path));
    } catch (...) {
        const QString error = errorText();
        logLine(QStringLiteral("[LocalProxy] Error handling HLS request: ") + error);
        // Once the head is out the status can no longer change, so all that is left is to end the
        // answer.
        if (!responder->headSent()) {
            HttpHeaders headers;
            headers.set("Content-Type", "text/plain; charset=utf-8");
            responder->respond(500, headers, (QStringLiteral("Error: ") + error).toUtf8());
        } else {
            responder->end();
        }
    }
}

// Gives null while there is no peer service, so users must check for it. The dispose hook holds
// the proxy weakly and starts an orderly shutdown only if someone still keeps it; otherwise the
// destructor has already done the closing.
const Provider<std::shared_ptr<LocalProxyService>> localProxyServiceProvider{
    "localProxyServiceProvider", [](Ref ref) -> std::shared_ptr<LocalProxyService> {
        std::shared_ptr<P2pService> p2p = ref.watch(p2pServiceProvider);
        if (!p2p) return nullptr;
        auto proxy = std::make_shared<LocalProxyService>(p2p);
        std::weak_ptr<LocalProxyService> weak = proxy;
        ref.onDispose([weak] {
            if (auto p = weak.lock()) spawnGuarded(QStringLiteral("local proxy shutdown"), p->shutdown());
        });
        return proxy;
    }};

}  // namespace tavro
