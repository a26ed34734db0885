#include "player/foundation/http/http_socket_stream.h"

#include "player/foundation/async/signal_awaiter.h"
#include "player/foundation/http/http_exchange_rules.h"
#include "player/foundation/http/http_tls_policy.h"

#include <QMetaEnum>
#include <QSocketNotifier>
#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace tavro {

// Whatever may let a waiting read go on: bytes, the end of the connection,
// an error, a cancel. Coroutines wait on its one signal.
class HttpSocketWake : public QObject {
    Q_OBJECT
public:
    void poke() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();
};

namespace {

using SteadyClock = std::chrono::steady_clock;

// A head larger than this is not an answer worth reading.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;
constexpr int kMaxHeaderFields = 200;
// A chunk-size or trailer line.
constexpr qsizetype kMaxLineBytes = 4 * 1024;
// Room left in front of each piece read from the descriptor: a relay that
// puts a few bytes before a piece (the rest of a packet cut at the end of
// the last one) does so without copying it.
constexpr qsizetype kHeadroom = 256;
// Asked of a socket that says it holds nothing (to tell "nothing yet" from
// its end).
constexpr qint64 kProbeBytes = 16 * 1024;

QString socketErrorName(QAbstractSocket::SocketError error) {
    const char* key = QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(error);
    return key ? QString::fromLatin1(key) : QString::number(int(error));
}

std::optional<qint64> decimal(QByteArrayView text) {
    if (text.isEmpty() || text.size() > 18) return std::nullopt;
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The time left of a deadline (at least a millisecond: a limit of zero is
// none), none when there is none.
std::optional<std::chrono::milliseconds> left(const std::optional<SteadyClock::time_point>& deadline) {
    if (!deadline) return std::nullopt;
    return std::max(std::chrono::milliseconds(1),
                    std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - SteadyClock::now()));
}

QByteArray hostField(const QUrl& url) {
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':')) host = '[' + host + ']';
    const bool tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (url.port() != -1 && url.port() != (tls ? 443 : 80)) host += ':' + QByteArray::number(url.port());
    return host;
}

}  // namespace

HttpSocketStream::HttpSocketStream() : wake_(std::make_unique<HttpSocketWake>()) {}

HttpSocketStream::~HttpSocketStream() {
    QObject::disconnect(cancelLink_);
    closeSocket();
}

void HttpSocketStream::fail(HttpFailureKind kind, const QString& what) const {
    throw HttpFailure(kind, describeExchange(method_, url_, what), status_);
}

void HttpSocketStream::failConnection() const {
    const auto error = socket_ ? socket_->error() : QAbstractSocket::UnknownSocketError;
    if (error == QAbstractSocket::SslHandshakeFailedError) {
        const auto* ssl = qobject_cast<const QSslSocket*>(socket_.get());
        QStringList why;
        if (ssl)
            for (const QSslError& e : ssl->sslHandshakeErrors()) why << e.errorString();
        if (!why.isEmpty())
            fail(HttpFailureKind::untrustedCertificate, certificateNotTrusted(why));
        fail(HttpFailureKind::tls, socketErrorName(error));
    }
    fail(HttpFailureKind::unreachable, socketErrorName(error));
}

void HttpSocketStream::closeSocket() {
    if (readable_) {
        readable_->setEnabled(false);
        readable_.release()->deleteLater();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!socket_) return;
    QObject::disconnect(socket_.get(), nullptr, wake_.get(), nullptr);
    socket_->abort();
    // Never deleted inside one of its own signals.
    socket_.release()->deleteLater();
}

void HttpSocketStream::cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    closeSocket();
    wake_->poke();
}

QCoro::Task<std::unique_ptr<HttpSocketStream>> HttpSocketStream::open(HttpClientRequest request, qint64 window,
                                                                       std::optional<qint64> tlsWindow) {
    if (request.method != "GET" && request.method != "HEAD")
        throw std::logic_error("HttpSocketStream sends GET and HEAD only");
    std::unique_ptr<HttpSocketStream> stream(new HttpSocketStream);
    HttpSocketStream* s = stream.get();
    s->method_ = request.method;
    s->timeout_ = request.timeout;
    s->window_ = std::max<qint64>(window, 1);
    if (tlsWindow) s->tlsWindow_ = std::clamp<qint64>(*tlsWindow, 1, s->window_);
    s->cancellation_ = request.cancellation;
    if (s->cancellation_) {
        s->cancelLink_ = QObject::connect(s->cancellation_.get(), &HttpCancellation::cancelled, s->wake_.get(),
                                          [s] { s->cancel(); });
        if (s->cancellation_->isCancelled()) s->cancel();
    }
    std::optional<SteadyClock::time_point> deadline;
    if (request.timeout > HttpClientRequest::noLimit) deadline = SteadyClock::now() + request.timeout;
    const QUrl first = request.url;
    QUrl url = request.url;
    // Whether the last hop was made to this machine alone, by the address
    // its connection reached.
    bool atThisMachine = false;
    for (int hop = 0;; ++hop) {
        s->url_ = url;
        s->status_ = 0;
        if (s->cancelled_) s->fail(HttpFailureKind::cancelled, QStringLiteral("cancelled"));
        const QString scheme = url.scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            s->fail(HttpFailureKind::unreachable, QStringLiteral("unsupported scheme"));
        co_await s->connectTo(url, window, deadline ? *left(deadline) : HttpClientRequest::noLimit);
        // Nothing is sent before the address a redirect led to is judged.
        const QList<QHostAddress> peer{s->socket_->peerAddress()};
        if (hop > 0) {
            if (auto refused = refusedRedirectAddress(atThisMachine, peer)) {
                s->closeSocket();
                s->fail(HttpFailureKind::unreachable, *refused);
            }
        }
        atThisMachine = reachesOnlyThisMachine(url, peer);
        QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
        if (target.isEmpty()) target = "/";
        QByteArray head = s->method_ + ' ' + target + " HTTP/1.1\r\nHost: " + hostField(url) + "\r\n";
        const bool foreign = !sameOrigin(url, first);
        for (const auto& [name, value] : request.headers.fields()) {
            if (foreign && HttpClient::isCredentialHeader(name)) continue;
            if (HttpHeaders::sameName(name, "Host") || HttpHeaders::sameName(name, "Connection")) continue;
            head += name + ": " + value + "\r\n";
        }
        // One exchange per connection: the end of the body may be the end of it.
        head += "Connection: close\r\n\r\n";
        s->socket_->write(head);
        co_await s->readHead(deadline ? *left(deadline) : HttpClientRequest::noLimit);
        const QByteArray location = s->headers_.valueOr("Location");
        if (!isRedirectStatus(s->status_) || request.maxRedirects <= 0 || location.isEmpty()) break;
        if (hop >= request.maxRedirects) s->fail(HttpFailureKind::unreachable, QStringLiteral("too many redirects"));
        QString refusal;
        const QUrl next = redirectTarget(url, location, refusal);
        if (next.isEmpty()) s->fail(HttpFailureKind::unreachable, refusal);
        s->closeSocket();
        s->early_.clear();
        url = next;
    }
    const int status = s->status_;
    if (!s->ended_) s->readFromDescriptor();
    if (s->method_ != "HEAD" && inflatesCoding(request.headers, s->headers_.valueOr("Content-Encoding"))) {
        s->inflater_ = std::make_unique<BodyInflater>();
        s->maxInflatedBytes_ = request.maxBodyBytes;
    }
    if (!((status >= 200 && status < 300) || request.acceptAnyStatus || request.passThrough.contains(status))) {
        QByteArray body;
        while (body.size() < request.maxBodyBytes) {
            const QByteArray piece = co_await s->read();
            if (piece.isEmpty()) break;
            body += piece;
        }
        throw HttpFailure(HttpFailureKind::httpStatus,
                          describeExchange(s->method_, s->url_, QStringLiteral("HTTP %1").arg(status)), status,
                          body.left(request.maxBodyBytes));
    }
    co_return stream;
}

QCoro::Task<void> HttpSocketStream::connectTo(const QUrl& url, qint64 window, std::chrono::milliseconds timeout) {
    closeSocket();
    const bool tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    QSslSocket* ssl = tls ? new QSslSocket : nullptr;
    socket_.reset(tls ? ssl : new QTcpSocket);
    // The whole point: past this, Qt leaves the bytes in the kernel.
    socket_->setReadBufferSize(tls && tlsWindow_ ? *tlsWindow_ : window);
    HttpSocketWake* wake = wake_.get();
    const auto poke = [wake] { wake->poke(); };
    QObject::connect(socket_.get(), &QTcpSocket::connected, wake, poke);
    QObject::connect(socket_.get(), &QIODevice::readyRead, wake, poke);
    QObject::connect(socket_.get(), &QTcpSocket::disconnected, wake, poke);
    QObject::connect(socket_.get(), &QAbstractSocket::errorOccurred, wake, poke);
    const quint16 port = quint16(url.port(tls ? 443 : 80));
    if (ssl) {
        QObject::connect(ssl, &QSslSocket::encrypted, wake, poke);
        ssl->setSslConfiguration(secureTlsConfiguration());
        ssl->connectToHostEncrypted(url.host(), port);
    } else {
        socket_->connectToHost(url.host(), port);
    }
    const std::optional<SteadyClock::time_point> deadline =
        timeout > HttpClientRequest::noLimit ? std::optional(SteadyClock::now() + timeout) : std::nullopt;
    for (;;) {
        SignalAwaiter changed(wake, &HttpSocketWake::changed, left(deadline));
        if (cancelled_) fail(HttpFailureKind::cancelled, QStringLiteral("cancelled"));
        if (ssl && ssl->isEncrypted()) {
            // Before anything is sent: a certificate whose subjectAltName
            // leaves the host out is refused.
            const QString host = url.host(QUrl::FullyEncoded);
            if (!certificateNamesHost(ssl->peerCertificate(), host)) {
                closeSocket();
                fail(HttpFailureKind::untrustedCertificate, certificateNotTrusted({certificateNotForHost(host)}));
            }
            co_return;
        }
        if (!ssl && socket_->state() == QAbstractSocket::ConnectedState) co_return;
        if (socket_->state() == QAbstractSocket::UnconnectedState) failConnection();
        std::weak_ptr<bool> alive = alive_;
        const SignalWait outcome = co_await changed;
        if (alive.expired()) throw HttpFailure(HttpFailureKind::cancelled, QStringLiteral("stream gone"));
        if (outcome == SignalWait::timedOut) fail(HttpFailureKind::timeout, QStringLiteral("no connection in time"));
    }
}

QCoro::Task<void> HttpSocketStream::readHead(std::chrono::milliseconds timeout) {
    const std::optional<SteadyClock::time_point> deadline =
        timeout > HttpClientRequest::noLimit ? std::optional(SteadyClock::now() + timeout) : std::nullopt;
    QByteArray head;
    for (;;) {
        // Interim answers (100 Continue, 103) come before the one that counts.
        qsizetype end = -1;
        qsizetype separator = 0;
        for (;;) {
            SignalAwaiter changed(wake_.get(), &HttpSocketWake::changed, left(deadline));
            if (cancelled_) fail(HttpFailureKind::cancelled, QStringLiteral("cancelled"));
            if (socket_->bytesAvailable() > 0) head += socket_->read(kMaxHeadBytes + 4 - head.size());
            if ((end = head.indexOf("\r\n\r\n")) >= 0) {
                separator = 4;
                break;
            }
            if ((end = head.indexOf("\n\n")) >= 0) {
                separator = 2;
                break;
            }
            if (head.size() > kMaxHeadBytes) fail(HttpFailureKind::unreachable, QStringLiteral("answer head too large"));
            if (socket_->state() == QAbstractSocket::UnconnectedState && socket_->bytesAvailable() == 0) {
                if (socket_->error() == QAbstractSocket::RemoteHostClosedError)
                    fail(HttpFailureKind::unreachable, QStringLiteral("closed without an answer"));
                failConnection();
            }
            std::weak_ptr<bool> alive = alive_;
            const SignalWait outcome = co_await changed;
            if (alive.expired()) throw HttpFailure(HttpFailureKind::cancelled, QStringLiteral("stream gone"));
            if (outcome == SignalWait::timedOut) fail(HttpFailureKind::timeout, QStringLiteral("no answer in time"));
        }
        QList<QByteArray> lines = head.left(end).split('\n');
        early_ = head.mid(end + separator);
        head.clear();
        const QByteArray statusLine = lines.takeFirst().trimmed();
        const QList<QByteArray> parts = statusLine.split(' ');
        const auto code = parts.size() >= 2 && parts[0].startsWith("HTTP/1.") && parts[1].size() == 3
                              ? decimal(parts[1])
                              : std::nullopt;
        if (!code) fail(HttpFailureKind::unreachable, QStringLiteral("malformed answer"));
        status_ = int(*code);
        headers_ = HttpHeaders();
        for (const QByteArray& raw : lines) {
            const QByteArray line = raw.endsWith('\r') ? raw.chopped(1) : raw;
            const qsizetype colon = line.indexOf(':');
            if (line.isEmpty() || colon <= 0 || line.front() == ' ' || line.front() == '\t') continue;
            if (headers_.fields().size() >= kMaxHeaderFields)
                fail(HttpFailureKind::unreachable, QStringLiteral("too many header fields"));
            headers_.add(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
        }
        if (status_ >= 100 && status_ < 200 && status_ != 101) {
            head = std::exchange(early_, {});
            continue;
        }
        break;
    }
    // How the body ends.
    contentLength_.reset();
    const QList<QByteArray> lengths = headers_.values("Content-Length");
    for (const QByteArray& value : lengths) {
        const auto parsed = decimal(value.trimmed());
        if (!parsed || (contentLength_ && *contentLength_ != *parsed))
            fail(HttpFailureKind::unreachable, QStringLiteral("malformed Content-Length"));
        contentLength_ = parsed;
    }
    ended_ = false;
    chunk_ = ChunkState::size;
    if (method_ == "HEAD" || status_ < 200 || status_ == 204 || status_ == 304) {
        framing_ = Framing::none;
        ended_ = true;
    } else if (const auto coding = headers_.value("Transfer-Encoding")) {
        framing_ = coding->split(',').last().trimmed().compare("chunked", Qt::CaseInsensitive) == 0 ? Framing::chunked
                                                                                                   : Framing::untilClose;
    } else if (contentLength_) {
        framing_ = Framing::length;
        remaining_ = *contentLength_;
        ended_ = remaining_ == 0;
    } else {
        framing_ = Framing::untilClose;
    }
}

void HttpSocketStream::readFromDescriptor() {
    if (!socket_ || qobject_cast<QSslSocket*>(socket_.get()) ||
        socket_->state() != QAbstractSocket::ConnectedState || socket_->socketDescriptor() < 0)
        return;
    const int fd = ::fcntl(int(socket_->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return;
    // What Qt has read already comes first; closing its descriptor leaves
    // the connection open on ours.
    early_ += socket_->readAll();
    closeSocket();
    fd_ = fd;
    readable_ = std::make_unique<QSocketNotifier>(qintptr(fd_), QSocketNotifier::Read);
    // Watched only while a read waits: bytes nobody asked for stay in the
    // kernel (and hold the sender back) without waking the loop.
    readable_->setEnabled(false);
    QObject::connect(readable_.get(), &QSocketNotifier::activated, wake_.get(), [this] {
        readable_->setEnabled(false);
        wake_->poke();
    });
}

QByteArray HttpSocketStream::receive(qint64 maxBytes) {
    if (fd_ < 0 || fdEnded_ || maxBytes <= 0) return {};
    int held = 0;
    if (::ioctl(fd_, FIONREAD, &held) != 0) held = 0;
    const qint64 want = std::min<qint64>(maxBytes, held > 0 ? held : kProbeBytes);
    QByteArray piece(kHeadroom + want, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::recv(fd_, piece.data() + kHeadroom, size_t(want), 0);
        if (n > 0) {
            piece.truncate(kHeadroom + n);
            piece.remove(0, kHeadroom);
            return piece;
        }
        if (n < 0 && errno == EINTR) continue;
        // A reset ends the connection as a close does.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) fdEnded_ = true;
        return {};
    }
}

bool HttpSocketStream::connectionEnded() const {
    if (fd_ >= 0) return fdEnded_;
    return !socket_ || (socket_->state() == QAbstractSocket::UnconnectedState && socket_->bytesAvailable() == 0);
}

QByteArray HttpSocketStream::takeRaw(qint64 maxBytes) {
    if (maxBytes <= 0) return {};
    if (!early_.isEmpty()) {
        const QByteArray piece = early_.left(maxBytes);
        early_.remove(0, piece.size());
        return piece;
    }
    if (fd_ >= 0) return receive(std::min(maxBytes, window_));
    return socket_ ? socket_->read(maxBytes) : QByteArray();
}

QByteArray HttpSocketStream::takeBody(qint64 maxBytes) {
    switch (framing_) {
    case Framing::none:
        ended_ = true;
        return {};
    case Framing::length: {
        const QByteArray piece = takeRaw(std::min(maxBytes, remaining_));
        remaining_ -= piece.size();
        if (remaining_ == 0) ended_ = true;
        return piece;
    }
    case Framing::untilClose:
        return takeRaw(maxBytes);
    case Framing::chunked:
        break;
    }
    // A line of the chunked framing, when it is all there.
    const auto line = [this]() -> std::optional<QByteArray> {
        if (!early_.contains('\n')) {
            if (fd_ >= 0)
                early_ += receive(kMaxLineBytes - early_.size());
            else if (socket_)
                early_ += socket_->read(kMaxLineBytes - early_.size());
        }
        const qsizetype newline = early_.indexOf('\n');
        if (newline < 0) {
            if (early_.size() >= kMaxLineBytes) fail(HttpFailureKind::unreachable, QStringLiteral("malformed chunk"));
            return std::nullopt;
        }
        QByteArray text = early_.left(newline);
        early_.remove(0, newline + 1);
        if (text.endsWith('\r')) text.chop(1);
        return text;
    };
    QByteArray out;
    while (out.size() < maxBytes && !ended_) {
        if (chunk_ == ChunkState::data) {
            const QByteArray piece = takeRaw(std::min(maxBytes - out.size(), remaining_));
            if (piece.isEmpty()) break;
            out += piece;
            remaining_ -= piece.size();
            if (remaining_ == 0) chunk_ = ChunkState::dataEnd;
            continue;
        }
        const std::optional<QByteArray> text = line();
        if (!text) break;
        if (chunk_ == ChunkState::size) {
            const QByteArray size = text->split(';').first().trimmed();
            bool ok = size.size() <= 15;
            const qint64 value = ok ? size.toLongLong(&ok, 16) : 0;
            if (!ok || value < 0) fail(HttpFailureKind::unreachable, QStringLiteral("malformed chunk"));
            remaining_ = value;
            chunk_ = value == 0 ? ChunkState::trailer : ChunkState::data;
        } else if (chunk_ == ChunkState::dataEnd) {
            if (!text->isEmpty()) fail(HttpFailureKind::unreachable, QStringLiteral("malformed chunk"));
            chunk_ = ChunkState::size;
        } else if (text->isEmpty()) {
            chunk_ = ChunkState::done;
            ended_ = true;
        }
    }
    return out;
}

QCoro::Task<QByteArray> HttpSocketStream::read(qint64 maxBytes) {
    for (;;) {
        if (cancelled_) fail(HttpFailureKind::cancelled, QStringLiteral("cancelled"));
        if (ended_) co_return QByteArray();
        QByteArray piece = takeBody(maxBytes);
        if (!piece.isEmpty()) {
            if (!inflater_) co_return piece;
            try {
                piece = inflater_->feed(piece, maxInflatedBytes_);
            } catch (const std::runtime_error& e) {
                fail(HttpFailureKind::unreadableBody, QString::fromUtf8(e.what()));
            }
            // A coded piece may inflate to nothing yet; read on.
            if (!piece.isEmpty()) co_return piece;
            continue;
        }
        if (ended_) co_return QByteArray();
        // Nothing came of what is here, and no more is coming: the body ends
        // here. What is left over is the start of a chunk line that never
        // completes (the other framings hand on every byte they hold).
        if (connectionEnded()) {
            if (framing_ == Framing::untilClose) {
                ended_ = true;
                co_return QByteArray();
            }
            if (framing_ == Framing::length)
                fail(HttpFailureKind::unreachable, QStringLiteral("the connection closed after %1 of %2 bytes")
                                                       .arg(*contentLength_ - remaining_)
                                                       .arg(*contentLength_));
            fail(HttpFailureKind::unreachable, QStringLiteral("the connection closed inside a chunked body"));
        }
        // Nothing there yet: wait for the connection to say more (a signal
        // can only come once this waits, on the loop's turn).
        SignalAwaiter changed(wake_.get(), &HttpSocketWake::changed,
                              timeout_ > HttpClientRequest::noLimit ? std::optional(timeout_) : std::nullopt);
        if (readable_) readable_->setEnabled(true);
        std::weak_ptr<bool> alive = alive_;
        const SignalWait outcome = co_await changed;
        if (alive.expired()) throw HttpFailure(HttpFailureKind::cancelled, QStringLiteral("stream gone"));
        if (outcome == SignalWait::timedOut) fail(HttpFailureKind::timeout, QStringLiteral("the body went silent"));
    }
}

}  // namespace tavro

#include "http_socket_stream.moc"
