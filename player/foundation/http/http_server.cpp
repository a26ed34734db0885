#include "player/foundation/http/http_server.h"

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
    tallies_.clear();
    admittedCount_ = 0;
    pendingCount_ = 0;
    // Files kept open for later requests are let go with the connections.
    loop_->files().clear();
}

int HttpServer::connectionCount() const {
    return int(connections_.size());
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
        if ((!slot || pendingCount_ >= pendingCap) && !evictPendingFor(peer)) {
            refuseAtOnce(fd);
            return;
        }
        if (!slot) slot = ConnectionSlot::take();
        if (!slot) {
            refuseAtOnce(fd);
            return;
        }
    } else {
        const bool peerFull = limits_.maxConnectionsPerAddress > 0 &&
                              tallies_.value(peer).admitted >= limits_.maxConnectionsPerAddress;
        if (!slot || admittedCount_ >= connectionCap() || peerFull) {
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
    Tally& tally = tallies_[peer];
    if (admitted) {
        ++tally.admitted;
        ++admittedCount_;
    } else {
        ++tally.pending;
        ++pendingCount_;
    }
    connections_.append(connection);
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
    for (auto it = tallies_.cbegin(); it != tallies_.cend(); ++it) {
        if (it->pending == 0) continue;
        const bool own = it.key() == peer;
        const int count = it->pending + (own ? 1 : 0);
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

HttpServer::Admission HttpServer::admit(HttpConnection* connection, const HttpRequest& request) {
    if (!admission_ || !admission_(request)) return Admission::refused;
    auto it = tallies_.find(connection->peer());
    if (it == tallies_.end()) return Admission::refused;
    if (admittedCount_ >= connectionCap() ||
        (limits_.maxConnectionsPerAddress > 0 && it->admitted >= limits_.maxConnectionsPerAddress))
        return Admission::full;
    --it->pending;
    ++it->admitted;
    --pendingCount_;
    ++admittedCount_;
    connection->markAdmitted();
    return Admission::admitted;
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
        auto it = tallies_.find(connection->peer());
        if (it != tallies_.end()) {
            if (connection->admitted()) {
                --it->admitted;
                --admittedCount_;
            } else {
                --it->pending;
                --pendingCount_;
            }
            if (it->admitted <= 0 && it->pending <= 0) tallies_.erase(it);
        }
    }
    // A descriptor came free: a paused listener need not wait out its pause.
    if (listener_->paused()) listener_->resume();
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
