/*
 * Owns a non-blocking listening socket and accepts connections from it on the event loop. listen()
 * binds the socket and hooks a read notifier to acceptReady, which passes each new descriptor to
 * one callback and errors that should stop accepting to the other. pause() disables the notifier
 * and starts a single-shot timer that leads to resume(). fd_ and paused_ are the shared state: the
 * accept loop checks both again after each callback, so the owner may pause or close from inside
 * one.
 */
#include "player/foundation/http/http_listener.h"

#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavro {

namespace {

// Connections taken per wake-up; the socket stays readable, so the rest come
// on the next turn and other work of the loop gets its share in between.
constexpr int kAcceptBurst = 64;

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The port of an IPv4 or IPv6 socket address, in host order.
quint16 portOf(const sockaddr_storage& address) {
    return ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(address).sin6_port
                                               : reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

// `address` as a socket address of its family; false when it has none.
bool toSockaddr(const QHostAddress& address, quint16 port, sockaddr_storage& out, socklen_t& length) {
    // Zeroed first, so that fields not set below, such as an absent scope id, are 0.
    out = {};
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto& in = reinterpret_cast<sockaddr_in&>(out);
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        in.sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof in;
        return true;
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(out);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6.sin6_addr, bytes.c, sizeof bytes.c);
        // The scope of an IPv6 address may be an interface index ("2") or a name ("eth0");
        // if_nametoindex returns 0 for a name it does not know.
        if (const QString scope = address.scopeId(); !scope.isEmpty()) {
            bool numeric = false;
            const uint index = scope.toUInt(&numeric);
            in6.sin6_scope_id = numeric ? index : ::if_nametoindex(scope.toLocal8Bit().constData());
        }
        length = sizeof in6;
        return true;
    }
    return false;
}

}  // namespace

HttpListener::HttpListener(Accepted accepted, Failed failed)
    : accepted_(std::move(accepted)), failed_(std::move(failed)), retry_(std::make_unique<QTimer>()) {
    retry_->setSingleShot(true);
    QObject::connect(retry_.get(), &QTimer::timeout, [this] { resume(); });
}

HttpListener::~HttpListener() { close(); }

// acceptReady does not consult this; it reports such errors through failed_, where the owner can
// use the test to choose between pausing and giving up.
bool HttpListener::isResourceError(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

bool HttpListener::isPassingError(int error) {
    switch (error) {
    case EAGAIN:
#if EAGAIN != EWOULDBLOCK
    // Where both constants have the same value, a second case label for it would not compile.
    case EWOULDBLOCK:
#endif
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:  // a firewall rule refused the connection
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
        return true;
    default:
        return false;
    }
}

// Any earlier socket is dropped first, so a call that fails leaves the listener closed. The
// members that describe the new socket are set only after both bind and listen have succeeded.
bool HttpListener::listen(const QHostAddress& address, quint16 port, int backlog) {
    close();
    error_.clear();
    QHostAddress bindAddress = address;
    bool dualStack = false;
    if (address == QHostAddress::Any) {
        bindAddress = QHostAddress(QHostAddress::AnyIPv6);
        dualStack = true;
    } else if (address == QHostAddress::LocalHost) {
        bindAddress = QHostAddress(QHostAddress::LocalHost);
    }
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (!toSockaddr(bindAddress, port, storage, length)) {
        error_ = QStringLiteral("Unsupported address");
        return false;
    }
    int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0 && dualStack && errno == EAFNOSUPPORT) {
        // No IPv6 here: every IPv4 address alone.
        bindAddress = QHostAddress(QHostAddress::AnyIPv4);
        toSockaddr(bindAddress, port, storage, length);
        // Clearing this makes address() report the IPv4 wildcard that was really bound, and not
        // Any.
        dualStack = false;
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    }
    if (fd < 0) {
        error_ = errnoText(errno);
        return false;
    }
    const int on = 1;
    const int off = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Set explicitly both ways, because the default for IPv6-only sockets is a system setting. Off
    // lets the one socket take IPv4 connections too; on keeps a specific IPv6 address to IPv6.
    if (storage.ss_family == AF_INET6)
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, dualStack ? &off : &on, sizeof(int));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0 || ::listen(fd, backlog) != 0) {
        // The text is taken before ::close, which may overwrite errno.
        error_ = errnoText(errno);
        ::close(fd);
        return false;
    }
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    // Read back from the socket, since a requested port of 0 has by now become the one the system
    // chose.
    port_ = portOf(bound);
    address_ = dualStack ? QHostAddress(QHostAddress::Any) : bindAddress;
    fd_ = fd;
    paused_ = false;
    notifier_ = std::make_unique<QSocketNotifier>(qintptr(fd_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { acceptReady(); });
    return true;
}

void HttpListener::close() {
    retry_->stop();
    paused_ = false;
    // The notifier is disabled before the descriptor is closed, so that it never watches a number
    // the system may hand out again. Without an open socket this does nothing harmful, which lets
    // listen() and the destructor call it unconditionally.
    if (notifier_) {
        notifier_->setEnabled(false);
        // It may be the notifier whose signal is being delivered.
        notifier_.release()->deleteLater();
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    port_ = 0;
    address_ = QHostAddress();
}

void HttpListener::pause(std::chrono::milliseconds retry) {
    if (fd_ < 0) return;
    notifier_->setEnabled(false);
    paused_ = true;
    // Calling pause() again while paused restarts the wait with the new duration.
    retry_->start(retry);
}

void HttpListener::resume() {
    if (fd_ < 0 || !paused_) return;
    retry_->stop();
    paused_ = false;
    // The notifier reports the waiting connections on the loop's next turn.
    notifier_->setEnabled(true);
}

void HttpListener::acceptReady() {
    // Passing errors use up turns of the burst as well, so a run of them cannot hold the loop.
    // accepted_ must not destroy the listener, because this condition reads its members
    // afterwards.
    for (int i = 0; i < kAcceptBurst && fd_ >= 0 && !paused_; ++i) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        // The flags take effect with the accept itself, leaving no moment in which a child process
        // could inherit the descriptor. On a dual-stack socket an IPv4 peer appears as an
        // IPv4-mapped IPv6 address.
        const int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            accepted_(fd, QHostAddress(reinterpret_cast<const sockaddr*>(&peer)), portOf(peer));
            continue;
        }
        const int error = errno;
        // Tested before isPassingError, which also accepts these two: here they mean that the
        // backlog is empty, and going on would only repeat the call.
        if (error == EAGAIN || error == EWOULDBLOCK) return;
        if (isPassingError(error)) continue;
        // The notifier is still enabled at this point. Unless the owner pauses or closes in the
        // callback, a socket that stays readable brings the same failure back on the next turn.
        failed_(error);
        return;
    }
}

}  // namespace tavro
