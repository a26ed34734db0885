#include "player/foundation/http/http_server.h"

#include "player/foundation/http/heap_trim.h"
#include "player/foundation/http/http_connection.h"
#include "player/foundation/http/http_listener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

namespace tavro {

// ---------------------------------------------------------------------------

namespace {

// Answers a connection refused at the door and lets its descriptor go at once:
// the answer goes to the kernel's buffer (it is tiny) and no socket object is
// made, so a flood of refused connections holds no descriptor.
void refuseAtOnce(int fd) {
    static constexpr char kBusy[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    [[maybe_unused]] const ssize_t sent = ::send(fd, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(fd);
}

// A load of at least this many connections or streamed answers is worth
// giving its memory back for once it has halved.
constexpr int kTrimmedLoad = 32;

}  // namespace

HttpServer::HttpServer(QObject* parent)
    : QObject(parent),
      listener_(std::make_unique<HttpListener>(
          [this](int fd, const QHostAddress& peer, quint16 port) { accepted(fd, peer, port); },
          [this](int error) { acceptFailed(error); })),
      loop_(std::make_unique<HttpConnectionLoop>(this)) {}

HttpServer::~HttpServer() {
    shutdown();
}

void HttpServer::route(const QByteArray& prefix, HttpHandler handler) {
    auto shared = std::make_shared<const HttpHandler>(std::move(handler));
    for (auto& r : routes_) {
        if (r.first == prefix) {
            r.second = std::move(shared);
            return;
        }
    }
    routes_.append({prefix, std::move(shared)});
}

bool HttpServer::listen(const QHostAddress& address, quint16 port) {
    close();
    resourceShort_ = false;
    if (!loop_->ready(error_)) return false;
    if (!listener_->listen(address, port, 1024)) {
        error_ = listener_->errorString();
        return false;
    }
    error_.clear();
    return true;
}

bool HttpServer::isListening() const {
    return listener_->isListening();
}

QHostAddress HttpServer::serverAddress() const {
    return listener_->address();
}

quint16 HttpServer::serverPort() const {
    return listener_->port();
}

bool HttpServer::acceptPaused() const {
    return listener_->paused();
}

void HttpServer::close() {
    listener_->close();
}

void HttpServer::closeAllConnections() {
    const auto open = connections_;
    for (const auto& c : open)
        if (c) c->forceClose();
    connections_.clear();
    pending_.clear();
    admitted_.clear();
    // Each answer let its place go as its connection went; nothing is left.
    streaming_.clear();
    streams_.clear();
    // Files kept open for later requests are let go with the connections.
    loop_->files().clear();
}

int HttpServer::connectionCount() const {
    return int(connections_.size());
}

qint64 HttpServer::queuedBytes() const {
    qint64 bytes = 0;
    for (const auto& c : connections_)
        if (c) bytes += c->bytesToWrite();
    return bytes;
}

int HttpServer::connectionCap() const {
    return limits_.maxConnections.value_or(connectionBudget());
}

void HttpServer::accepted(int fd, const QHostAddress& peer, quint16 port) {
    ConnectionSlot slot = ConnectionSlot::take();
    if (admission_) {
        // A newcomer always gets in while pending connections can make room:
        // it may be the one with the secret.
        const int pendingCap = std::max(1, std::min(limits_.maxPendingConnections, connectionCap()));
        if ((!slot || pending_.total() >= pendingCap) && !evictPendingFor(peer)) {
            refuseAtOnce(fd);
            return;
        }
        if (!slot) slot = ConnectionSlot::take();
        if (!slot) {
            refuseAtOnce(fd);
            return;
        }
    } else {
        const bool peerFull =
            limits_.maxConnectionsPerAddress > 0 && admitted_.of(peer) >= limits_.maxConnectionsPerAddress;
        if (!slot || peerFull || (admitted_.total() >= connectionCap() && !evictAdmittedFor(peer))) {
            refuseAtOnce(fd);
            return;
        }
    }
    const bool admitted = !admission_;
    auto* connection = new HttpConnection(this, loop_.get(), fd, peer, port, admitted, std::move(slot));
    if (!loop_->watch(fd, connection)) {
        delete connection;  // closes the descriptor and gives the slot back
        return;
    }
    if (admitted)
        admitted_.add(peer);
    else
        pending_.add(peer);
    connections_.append(connection);
    connectionPeak_ = std::max(connectionPeak_, int(connections_.size()));
    if (resourceShort_) {
        resourceShort_ = false;
        qInfo().noquote() << QStringLiteral("[HttpServer] Accepting again");
    }
    Q_EMIT connectionCountChanged();
}

bool HttpServer::evictPendingFor(const QHostAddress& peer) {
    // The address holding the most pending connections, the newcomer counted
    // with its own; on a tie the newcomer's own address gives one up.
    const QHostAddress* heaviest = nullptr;
    int most = 0;
    const auto& counts = pending_.counts();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const bool own = it.key() == peer;
        const int count = *it + (own ? 1 : 0);
        if (count > most || (count == most && own)) {
            most = count;
            heaviest = &it.key();
        }
    }
    if (!heaviest) return false;
    const QHostAddress victimPeer = *heaviest;
    for (const auto& c : std::as_const(connections_)) {
        if (c && !c->admitted() && c->peer() == victimPeer) {
            // Its teardown gives its slot and its place back at once.
            c->forceClose();
            return true;
        }
    }
    return false;
}

bool HttpServer::evictAdmittedFor(const QHostAddress& peer) {
    const std::optional<QHostAddress> donor = admitted_.yieldingTo(peer);
    if (!donor) return false;
    HttpConnection* oldest = nullptr;
    for (const auto& c : std::as_const(connections_)) {
        if (!c || !c->admitted() || c->peer() != *donor) continue;
        if (c->idle()) {
            // Between requests: nothing is cut short.
            c->forceClose();
            return true;
        }
        if (!oldest) oldest = c;
    }
    if (!oldest) return false;
    oldest->forceClose();
    return true;
}

HttpServer::Admission HttpServer::admit(HttpConnection* connection, const HttpRequest& request) {
    if (!admission_ || !admission_(request)) return Admission::refused;
    const QHostAddress& peer = connection->peer();
    if (pending_.of(peer) <= 0) return Admission::refused;
    if (limits_.maxConnectionsPerAddress > 0 && admitted_.of(peer) >= limits_.maxConnectionsPerAddress)
        return Admission::full;
    if (admitted_.total() >= connectionCap() && !evictAdmittedFor(peer)) return Admission::full;
    pending_.remove(peer);
    admitted_.add(peer);
    connection->markAdmitted();
    return Admission::admitted;
}

bool HttpServer::takeStreamPlace(HttpResponder* responder) {
    if (limits_.maxStreams <= 0) return true;
    const QHostAddress& peer = responder->request().peerAddress;
    if (streams_.total() >= limits_.maxStreams) {
        const std::optional<QHostAddress> donor = streams_.yieldingTo(peer);
        if (!donor) return false;
        const auto oldest = std::find_if(streaming_.cbegin(), streaming_.cend(), [&](const HttpResponder* held) {
            return held->request().peerAddress == *donor;
        });
        // Its connection goes, and with it its place, before this one is
        // taken.
        if (oldest != streaming_.cend()) (*oldest)->abort();
        if (streams_.total() >= limits_.maxStreams) return false;
    }
    streams_.add(peer);
    streaming_.append(responder);
    streamPeak_ = std::max(streamPeak_, streams_.total());
    return true;
}

void HttpServer::releaseStreamPlace(HttpResponder* responder) {
    if (!streaming_.removeOne(responder)) return;
    streams_.remove(responder->request().peerAddress);
    loadFell();
}

void HttpServer::loadFell() {
    const int connections = int(connections_.size());
    const bool fell = (connectionPeak_ >= kTrimmedLoad && connections <= connectionPeak_ / 2) ||
                      (streamPeak_ >= kTrimmedLoad && streams_.total() <= streamPeak_ / 2);
    if (!fell) return;
    // Measured again from here; the closes of the same fall share one trim.
    connectionPeak_ = connections;
    streamPeak_ = streams_.total();
    trimFreedMemorySoon();
}

void HttpServer::acceptFailed(int error) {
    if (!listener_->isListening()) return;
    if (HttpListener::isResourceError(error)) {
        // Out of descriptors or memory: connections wait in the backlog while
        // accepting pauses, and come in once some are free again.
        if (!resourceShort_) {
            resourceShort_ = true;
            qWarning().noquote() << QStringLiteral("[HttpServer] Accepting failed (%1); retrying shortly")
                                        .arg(QString::fromLocal8Bit(std::strerror(error)));
        }
        listener_->pause(limits_.acceptRetry);
        return;
    }
    // Anything else leaves the socket unable to accept (the system shut it
    // down or it broke underneath): it is closed, so that the owner sees it
    // gone and can bind again.
    error_ = QString::fromLocal8Bit(std::strerror(error));
    listener_->close();
    QMetaObject::invokeMethod(
        this, [this, error = error_] { Q_EMIT listenerEnded(error); }, Qt::QueuedConnection);
}

void HttpServer::connectionClosed(HttpConnection* connection) {
    const qsizetype before = connections_.size();
    connections_.removeIf([connection](const QPointer<HttpConnection>& c) { return !c || c == connection; });
    if (connections_.size() != before) {
        if (connection->admitted())
            admitted_.remove(connection->peer());
        else
            pending_.remove(connection->peer());
    }
    // A descriptor came free: a paused listener need not wait out its pause.
    if (listener_->paused()) listener_->resume();
    loadFell();
    Q_EMIT connectionCountChanged();
}

namespace {

QCoro::Task<void> runHandler(std::shared_ptr<const HttpHandler> handler, HttpResponderPtr responder,
                             QByteArray prefix) {
    try {
        co_await (*handler)(responder);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[HttpServer] Handler for %1 %2 failed: %3")
                                    .arg(QString::fromLatin1(responder->request().method),
                                         QString::fromUtf8(prefix), QString::fromUtf8(e.what()));
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[HttpServer] Handler for %1 %2 failed")
                                    .arg(QString::fromLatin1(responder->request().method), QString::fromUtf8(prefix));
    }
    if (!responder->finished()) {
        if (!responder->headSent())
            responder->respond(500);
        else
            responder->end();
    }
}

}  // namespace

void HttpServer::dispatch(HttpResponderPtr responder) {
    const QByteArray& path = responder->request().path;
    const std::pair<QByteArray, std::shared_ptr<const HttpHandler>>* best = nullptr;
    for (const auto& r : routes_)
        if (path.startsWith(r.first) && (!best || r.first.size() > best->first.size())) best = &r;
    if (!best) {
        responder->respond(404);
        return;
    }
    runHandler(best->second, std::move(responder), best->first);
}

}  // namespace tavro
