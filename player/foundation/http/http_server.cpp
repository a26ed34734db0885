#include "player/foundation/http/http_server.h"

#include "player/foundation/async/next_turn.h"
#include "player/foundation/http/http_listener.h"

#include <QCoreApplication>
#include <QFile>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

namespace tavro {

namespace {

// Socket queue sizes for back-pressure (by default): a writer waits when more than
// kHighWater bytes are queued and goes on once fewer than kLowWater are.
constexpr qint64 kHighWater = 1024 * 1024;
constexpr qint64 kLowWater = 256 * 1024;
// Largest piece read from a file in one go when the kernel copy is not used.
constexpr qint64 kReadChunk = 512 * 1024;
// Largest kernel copy per call, and how much is copied before the event loop
// gets a turn (so one fast client does not starve the others).
constexpr qint64 kSendfileChunk = 8 * 1024 * 1024;
constexpr qint64 kSendfileBurst = 32 * 1024 * 1024;
// Handed to the socket's own queue when the kernel buffer is full, so that its
// write notifier reports when the socket can take more.
constexpr qint64 kNudge = 64 * 1024;

bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
        return true;
    default:
        return false;
    }
}

bool isToken(QByteArrayView text) {
    if (text.isEmpty()) return false;
    for (char c : text)
        if (!isTokenChar(c)) return false;
    return true;
}

bool isSafeValue(QByteArrayView value) {
    for (char c : value)
        if (c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

QByteArrayView trimmedView(QByteArrayView v) {
    while (!v.isEmpty() && (v.front() == ' ' || v.front() == '\t')) v = v.sliced(1);
    while (!v.isEmpty() && (v.back() == ' ' || v.back() == '\t')) v.chop(1);
    return v;
}

// Decimal digits only; none on anything else, `overflow` set past qint64.
std::optional<qint64> parseLength(QByteArrayView text, bool& overflow) {
    overflow = false;
    if (text.isEmpty()) return std::nullopt;
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        if (value > (std::numeric_limits<qint64>::max() - (c - '0')) / 10) {
            overflow = true;
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

bool headerHasToken(const HttpHeaders& headers, QByteArrayView name, QByteArrayView token) {
    for (const auto& v : headers.values(name))
        for (const auto& part : v.split(','))
            if (trimmedView(part).compare(token, Qt::CaseInsensitive) == 0) return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// One accepted connection: reads requests one after the other and hands each
// to the server; the responder writes the answer.
class HttpConnection : public QObject {
public:
    // `admitted`: the connection holds a slot from the start (servers
    // without an admission check), else it is pending until a request on it
    // is admitted.
    HttpConnection(HttpServer* server, QTcpSocket* socket, QHostAddress peer, bool admitted, ConnectionSlot slot);
    ~HttpConnection() override;

    QTcpSocket* socket() const { return socket_; }
    const QHostAddress& peer() const { return peer_; }
    bool admitted() const { return admitted_; }
    void markAdmitted() { admitted_ = true; }
    void forceClose();
    void responseFinished(bool keepAlive);
    void writableChanged();
    // Bytes were handed to the socket's queue: the client must take some
    // within the send timeout.
    void queued();

private:
    enum class State { Head, Body, Responding, Closing };

    void readMore();
    void process();
    void reject(int status);
    void teardown();
    void armTimer(std::chrono::milliseconds timeout);
    qint64 bufferCap() const;

    HttpServer* server_;
    QTcpSocket* socket_;
    QHostAddress peer_;
    bool admitted_;
    ConnectionSlot slot_;
    QTimer timer_;
    QTimer sendTimer_;
    State state_ = State::Head;
    QByteArray buffer_;
    HttpRequest pending_;
    qint64 bodyLength_ = 0;
    std::shared_ptr<HttpResponder> current_;
    bool tornDown_ = false;
    bool processQueued_ = false;
};

HttpConnection::HttpConnection(HttpServer* server, QTcpSocket* socket, QHostAddress peer, bool admitted,
                               ConnectionSlot slot)
    : QObject(server),
      server_(server),
      socket_(socket),
      peer_(std::move(peer)),
      admitted_(admitted),
      slot_(std::move(slot)) {
    socket_->setParent(this);
    socket_->setReadBufferSize(bufferCap());
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (state_ == State::Head || state_ == State::Body) {
            // A silent keep-alive connection simply ends; a request that
            // stalls half-way gets 408.
            if (buffer_.isEmpty() && state_ == State::Head)
                forceClose();
            else
                reject(408);
        }
    });
    sendTimer_.setSingleShot(true);
    connect(&sendTimer_, &QTimer::timeout, this, [this] {
        // A reader that stopped reading holds its queue and its handler
        // forever otherwise.
        qInfo().noquote() << QStringLiteral("[HttpServer] Cut off %1: no byte taken for %2 s")
                                 .arg(socket_->peerAddress().toString())
                                 .arg(std::chrono::duration_cast<std::chrono::seconds>(server_->limits().sendTimeout)
                                          .count());
        forceClose();
    });
    connect(socket_, &QTcpSocket::readyRead, this, &HttpConnection::readMore);
    connect(socket_, &QTcpSocket::bytesWritten, this, &HttpConnection::writableChanged);
    connect(socket_, &QTcpSocket::disconnected, this, &HttpConnection::teardown);
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (socket_->state() != QAbstractSocket::ConnectedState) teardown();
    });
    armTimer(server_->limits().headerTimeout);
}

HttpConnection::~HttpConnection() {
    if (current_) current_->detach();
}

qint64 HttpConnection::bufferCap() const {
    const auto& l = server_->limits();
    return l.maxRequestLineBytes + l.maxHeaderBytes + std::max<qint64>(l.maxBodyBytes, 0) + 4096;
}

void HttpConnection::armTimer(std::chrono::milliseconds timeout) {
    timer_.start(timeout);
}

void HttpConnection::readMore() {
    if (tornDown_) return;
    const qint64 room = bufferCap() - buffer_.size();
    if (room > 0) buffer_.append(socket_->read(room));
    if (state_ == State::Head || state_ == State::Body) process();
}

void HttpConnection::process() {
    while (!tornDown_) {
        if (state_ == State::Head) {
            // Empty lines before a request line are allowed.
            qsizetype skip = 0;
            while (skip < buffer_.size() && (buffer_[skip] == '\r' || buffer_[skip] == '\n')) ++skip;
            if (skip) buffer_.remove(0, skip);
            if (buffer_.isEmpty()) return;
            const auto& limits = server_->limits();
            const qsizetype lineEnd = buffer_.indexOf('\n');
            if ((lineEnd < 0 && buffer_.size() > limits.maxRequestLineBytes) ||
                lineEnd > limits.maxRequestLineBytes) {
                reject(414);
                return;
            }
            if (lineEnd < 0) return;
            // The head ends with an empty line.
            qsizetype headEnd = -1;
            qsizetype bodyStart = -1;
            for (qsizetype pos = lineEnd; pos >= 0 && pos < buffer_.size(); pos = buffer_.indexOf('\n', pos + 1)) {
                const qsizetype next = pos + 1;
                if (next < buffer_.size() && buffer_[next] == '\n') {
                    headEnd = pos;
                    bodyStart = next + 1;
                    break;
                }
                if (next + 1 < buffer_.size() && buffer_[next] == '\r' && buffer_[next + 1] == '\n') {
                    headEnd = pos;
                    bodyStart = next + 2;
                    break;
                }
                if (pos - lineEnd > limits.maxHeaderBytes) break;
            }
            if (headEnd < 0) {
                if (buffer_.size() - lineEnd > limits.maxHeaderBytes + 2) reject(431);
                return;
            }
            if (headEnd - lineEnd > limits.maxHeaderBytes) {
                reject(431);
                return;
            }
            pending_ = HttpRequest{};
            const int status =
                parseHttpRequestHead(QByteArrayView(buffer_).first(headEnd), server_->limits(), pending_, bodyLength_);
            buffer_.remove(0, bodyStart);
            if (status) {
                reject(status);
                return;
            }
            if (!admitted_ && server_->admit(this, pending_) == HttpServer::Admission::full) {
                reject(503);
                return;
            }
            state_ = State::Body;
            if (bodyLength_ > 0 && buffer_.size() < bodyLength_ &&
                headerHasToken(pending_.headers, "Expect", "100-continue") && pending_.minorVersion >= 1)
                socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        if (state_ == State::Body) {
            if (buffer_.size() < bodyLength_) {
                // Pull what the socket holds beyond the read buffer cap.
                if (socket_->bytesAvailable() > 0) {
                    buffer_.append(socket_->read(bodyLength_ - buffer_.size()));
                    continue;
                }
                return;
            }
            pending_.body = buffer_.left(bodyLength_);
            buffer_.remove(0, bodyLength_);
            pending_.peerAddress = socket_->peerAddress();
            pending_.peerPort = socket_->peerPort();
            state_ = State::Responding;
            timer_.stop();
            current_ = std::shared_ptr<HttpResponder>(new HttpResponder(this, std::move(pending_)));
            pending_ = HttpRequest{};
            server_->dispatch(current_);
            return;
        }
        return;
    }
}

int parseHttpRequestHead(QByteArrayView head, const HttpServerLimits& limits, HttpRequest& request,
                         qint64& bodyLength) {
    bodyLength = 0;
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    while (start <= head.size()) {
        qsizetype end = head.indexOf('\n', start);
        if (end < 0) end = head.size();
        QByteArrayView line = head.sliced(start, end - start);
        if (line.endsWith('\r')) line.chop(1);
        lines.append(line);
        start = end + 1;
    }
    // Request line: method SP target SP HTTP/1.x
    const QByteArrayView requestLine = lines.first();
    const qsizetype sp1 = requestLine.indexOf(' ');
    const qsizetype sp2 = requestLine.lastIndexOf(' ');
    if (sp1 <= 0 || sp2 <= sp1 + 1) return 400;
    const QByteArrayView method = requestLine.first(sp1);
    const QByteArrayView target = requestLine.sliced(sp1 + 1, sp2 - sp1 - 1);
    const QByteArrayView version = requestLine.sliced(sp2 + 1);
    if (!isToken(method)) return 400;
    if (target.contains(' ') || target.isEmpty()) return 400;
    for (char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return 400;
    if (version == "HTTP/1.1")
        request.minorVersion = 1;
    else if (version == "HTTP/1.0")
        request.minorVersion = 0;
    else if (version.startsWith("HTTP/"))
        return 505;
    else
        return 400;
    request.method = method.toByteArray();
    request.target = target.toByteArray();
    QByteArrayView pathAndQuery = target;
    if (target.startsWith("http://") || target.startsWith("https://")) {
        // Absolute form: keep what follows the authority.
        const qsizetype slash = target.indexOf('/', target.indexOf("//") + 2);
        pathAndQuery = slash < 0 ? QByteArrayView("/") : target.sliced(slash);
    } else if (!(target.startsWith('/') || (target == "*" && method == "OPTIONS"))) {
        return 400;
    }
    const qsizetype q = pathAndQuery.indexOf('?');
    request.path = (q < 0 ? pathAndQuery : pathAndQuery.first(q)).toByteArray();
    request.query = q < 0 ? QByteArray() : pathAndQuery.sliced(q + 1).toByteArray();

    if (lines.size() - 1 > limits.maxHeaderCount) return 431;
    std::optional<qint64> contentLength;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        if (line.isEmpty()) continue;
        // Folded continuation lines are obsolete and refused.
        if (line.front() == ' ' || line.front() == '\t') return 400;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) return 400;
        const QByteArrayView name = line.first(colon);
        if (!isToken(name)) return 400;
        const QByteArrayView value = trimmedView(line.sliced(colon + 1));
        // A bare CR would end the line for some readers and not for others.
        if (value.contains('\0') || value.contains('\r')) return 400;
        if (HttpHeaders::sameName(name, "Content-Length")) {
            bool overflow = false;
            const auto parsed = parseLength(value, overflow);
            if (overflow) return 413;
            if (!parsed) return 400;
            if (contentLength && *contentLength != *parsed) return 400;
            contentLength = parsed;
        }
        request.headers.add(name.toByteArray(), value.toByteArray());
    }
    if (request.headers.contains("Transfer-Encoding")) return 501;
    if (request.minorVersion == 1 && !request.headers.contains("Host")) return 400;
    if (contentLength) {
        if (*contentLength > limits.maxBodyBytes) return 413;
        bodyLength = *contentLength;
    }
    return 0;
}

void HttpConnection::reject(int status) {
    if (tornDown_) return;
    state_ = State::Closing;
    timer_.stop();
    const QByteArray reason = HttpResponder::reasonPhrase(status);
    qInfo().noquote() << QStringLiteral("[HttpServer] Refused a request from %1 with %2")
                             .arg(socket_->peerAddress().toString())
                             .arg(status);
    socket_->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    queued();
    buffer_.clear();
    socket_->disconnectFromHost();
}

void HttpConnection::responseFinished(bool keepAlive) {
    current_.reset();
    if (tornDown_) return;
    if (!keepAlive) {
        state_ = State::Closing;
        socket_->disconnectFromHost();
        return;
    }
    state_ = State::Head;
    armTimer(buffer_.isEmpty() ? server_->limits().keepAliveTimeout : server_->limits().headerTimeout);
    // The next request (maybe already buffered) is read from the event loop,
    // not from inside the handler that just finished.
    if (!processQueued_) {
        processQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                processQueued_ = false;
                if (state_ == State::Head) readMore();
            },
            Qt::QueuedConnection);
    }
}

void HttpConnection::queued() {
    if (!tornDown_ && !sendTimer_.isActive() && socket_->bytesToWrite() > 0) sendTimer_.start(server_->limits().sendTimeout);
}

void HttpConnection::writableChanged() {
    // Progress: the clock starts again, or stops once the queue is empty.
    if (socket_->bytesToWrite() > 0)
        sendTimer_.start(server_->limits().sendTimeout);
    else
        sendTimer_.stop();
    if (current_) current_->wake();
}

void HttpConnection::forceClose() {
    if (tornDown_) return;
    socket_->abort();
    teardown();
}

void HttpConnection::teardown() {
    if (tornDown_) return;
    tornDown_ = true;
    timer_.stop();
    sendTimer_.stop();
    if (current_) {
        current_->detach();
        current_.reset();
    }
    // The descriptor is closed by now (or as good as: the socket has ended).
    slot_.release();
    server_->connectionClosed(this);
    deleteLater();
}

// ---------------------------------------------------------------------------

QUrlQuery HttpRequest::queryItems() const {
    return QUrlQuery(QString::fromUtf8(query));
}

QString HttpRequest::decodedPath() const {
    return QUrl::fromPercentEncoding(path);
}

HttpResponder::HttpResponder(HttpConnection* connection, HttpRequest request)
    : connection_(connection), request_(std::move(request)), highWater_(kHighWater), lowWater_(kLowWater) {
    closeAfter_ = request_.minorVersion == 0 || headerHasToken(request_.headers, "Connection", "close");
}

HttpResponder::~HttpResponder() = default;

void HttpResponder::onClientGone(std::function<void()> callback) {
    if (gone_) {
        callback();
        return;
    }
    goneCallbacks_.append(std::move(callback));
}

bool HttpResponder::Drain::await_ready() const noexcept {
    if (self->gone_ || !self->connection_) return true;
    return self->connection_->socket()->bytesToWrite() <= self->highWater_;
}

void HttpResponder::wake() {
    if (!waiter_) return;
    if (!gone_ && connection_ && connection_->socket()->bytesToWrite() > lowWater_) return;
    const auto handle = std::exchange(waiter_, nullptr);
    resumeLater(handle);
}

void HttpResponder::markGone() {
    if (gone_) return;
    gone_ = true;
    const auto callbacks = std::exchange(goneCallbacks_, {});
    if (!finished_)
        for (const auto& cb : callbacks) cb();
    wake();
}

void HttpResponder::detach() {
    markGone();
    connection_ = nullptr;
}

bool HttpResponder::writeRaw(const QByteArray& data) {
    if (gone_ || !connection_) return false;
    connection_->socket()->write(data);
    connection_->queued();
    return true;
}

bool HttpResponder::bodyAllowed() const {
    return headSent_ && !finished_ && !noBody_;
}

bool HttpResponder::respond(int status, HttpHeaders headers, const QByteArray& body) {
    if (headSent_) return false;
    if (!writeHead(status, std::move(headers), body.size())) return false;
    if (bodyAllowed() && !body.isEmpty()) {
        const qint64 n = std::min<qint64>(body.size(), remaining_.value_or(body.size()));
        writeRaw(n == body.size() ? body : body.first(n));
        if (remaining_) *remaining_ -= n;
    }
    end();
    return !gone_;
}

bool HttpResponder::writeHead(int status, HttpHeaders headers, std::optional<qint64> contentLength, QByteArray reason) {
    if (headSent_ || finished_) return false;
    if (reason.isEmpty() || !isSafeValue(reason)) reason = reasonPhrase(status);
    QByteArray head;
    head.reserve(256);
    head += isHttp10() ? "HTTP/1.0 " : "HTTP/1.1 ";
    head += QByteArray::number(status) + ' ' + reason + "\r\n";
    noBody_ = request_.isHead() || status == 204 || status == 304 || (status >= 100 && status < 200);
    bool haveLength = false;
    for (const auto& [name, value] : headers.fields()) {
        if (!isToken(name) || !isSafeValue(value)) {
            qWarning().noquote() << QStringLiteral("[HttpServer] Dropped a malformed response header");
            continue;
        }
        if (HttpHeaders::sameName(name, "Transfer-Encoding") || HttpHeaders::sameName(name, "Connection")) continue;
        if (HttpHeaders::sameName(name, "Content-Length")) {
            bool overflow = false;
            const auto parsed = parseLength(trimmedView(value), overflow);
            if (!parsed || haveLength) continue;
            contentLength = parsed;
            haveLength = true;
        }
        head += name + ": " + value + "\r\n";
    }
    const bool bodiless = status == 204 || status == 304 || (status >= 100 && status < 200);
    if (!haveLength && contentLength && !bodiless) head += "Content-Length: " + QByteArray::number(*contentLength) + "\r\n";
    if (bodiless) {
        remaining_ = 0;
    } else if (contentLength) {
        remaining_ = noBody_ ? 0 : *contentLength;
    } else if (noBody_) {
        remaining_ = 0;
    } else if (isHttp10()) {
        closeAfter_ = true;  // the end of the body is the end of the connection
    } else {
        chunked_ = true;
        head += "Transfer-Encoding: chunked\r\n";
    }
    if (isHttp10()) closeAfter_ = true;
    if (closeAfter_ && !isHttp10()) head += "Connection: close\r\n";
    head += "\r\n";
    headSent_ = true;
    return writeRaw(head);
}

bool HttpResponder::writeRawHead(const QByteArray& head) {
    if (headSent_ || finished_) return false;
    noBody_ = request_.isHead();
    remaining_.reset();
    chunked_ = false;
    closeAfter_ = true;
    headSent_ = true;
    return writeRaw(head);
}

QCoro::Task<bool> HttpResponder::write(QByteArray data) {
    auto keep = shared_from_this();
    if (!headSent_) writeHead(200, {}, std::nullopt);
    if (gone_) co_return false;
    if (!bodyAllowed() || data.isEmpty()) co_return !gone_;
    if (remaining_) {
        if (data.size() > *remaining_) {
            qWarning().noquote() << QStringLiteral("[HttpServer] Body longer than announced; cut");
            data.truncate(*remaining_);
        }
        *remaining_ -= data.size();
        if (data.isEmpty()) co_return true;
    }
    if (chunked_) {
        writeRaw(QByteArray::number(data.size(), 16) + "\r\n");
        writeRaw(data);
        writeRaw("\r\n");
    } else {
        writeRaw(data);
    }
    co_return co_await drained();
}

QCoro::Task<bool> HttpResponder::writeFile(QFile& file, qint64 offset, qint64 length) {
    auto keep = shared_from_this();
    if (!headSent_) writeHead(200, {}, length);
    if (gone_) co_return false;
    if (!bodyAllowed()) co_return true;
    const int fd = file.handle();
    bool useSendfile = fd >= 0 && !chunked_;
    qint64 sinceYield = 0;
    while (length > 0) {
        if (gone_ || !connection_) co_return false;
        if (useSendfile) {
            QTcpSocket* socket = connection_->socket();
            if (socket->bytesToWrite() > 0) {
                // The kernel copy goes straight to the socket, so the socket's
                // own queue must be empty first.
                auto handle = this;
                struct Empty {
                    HttpResponder* self;
                    bool await_ready() const noexcept {
                        return self->gone_ || !self->connection_ || self->connection_->socket()->bytesToWrite() == 0;
                    }
                    void await_suspend(std::coroutine_handle<> h) noexcept { self->waiter_ = h; }
                    bool await_resume() const noexcept { return !self->gone_; }
                };
                if (!co_await Empty{handle}) co_return false;
                // The queue drains below the low water mark first; go round
                // until it is empty.
                continue;
            }
            if (remaining_) {
                const qint64 cap = std::min(length, *remaining_);
                if (cap <= 0) break;
                length = cap;
            }
            off_t off = offset;
            const ssize_t n = ::sendfile(int(socket->socketDescriptor()), fd, &off,
                                         size_t(std::min(length, kSendfileChunk)));
            if (n > 0) {
                offset += n;
                length -= n;
                if (remaining_) *remaining_ -= n;
                sinceYield += n;
                if (sinceYield >= kSendfileBurst) {
                    sinceYield = 0;
                    NextTurn nextTurn;
                    co_await nextTurn;
                }
                continue;
            }
            if (n == 0) {
                qWarning().noquote() << QStringLiteral("[HttpServer] File ended before the announced length");
                abort();
                co_return false;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                // Kernel buffer full: queue a small piece on the socket so its
                // notifier tells when it can take more, then go on.
                sinceYield = 0;
                QByteArray piece(std::min(length, kNudge), Qt::Uninitialized);
                const ssize_t got = ::pread(fd, piece.data(), size_t(piece.size()), offset);
                if (got <= 0) {
                    abort();
                    co_return false;
                }
                piece.truncate(got);
                writeRaw(piece);
                offset += got;
                length -= got;
                if (remaining_) *remaining_ -= got;
                continue;
            }
            if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
                useSendfile = false;
                continue;
            }
            // The peer went away (EPIPE, ECONNRESET, ...).
            abort();
            co_return false;
        }
        QByteArray chunk;
        if (fd >= 0) {
            chunk.resize(std::min(length, kReadChunk));
            const ssize_t got = ::pread(fd, chunk.data(), size_t(chunk.size()), offset);
            if (got <= 0) {
                qWarning().noquote() << QStringLiteral("[HttpServer] Could not read the file being served");
                abort();
                co_return false;
            }
            chunk.truncate(got);
        } else {
            if (!file.seek(offset)) {
                abort();
                co_return false;
            }
            chunk = file.read(std::min(length, kReadChunk));
            if (chunk.isEmpty()) {
                abort();
                co_return false;
            }
        }
        offset += chunk.size();
        length -= chunk.size();
        if (!co_await write(std::move(chunk))) co_return false;
    }
    co_return !gone_;
}

void HttpResponder::end() {
    if (finished_) return;
    if (!headSent_) writeHead(204, {}, std::nullopt);
    bool keepAlive = !closeAfter_;
    if (chunked_ && !gone_) writeRaw("0\r\n\r\n");
    if (remaining_ && *remaining_ > 0) {
        // The client was promised more; closing tells it the body was cut.
        keepAlive = false;
    }
    finished_ = true;
    goneCallbacks_.clear();
    if (connection_) connection_->responseFinished(keepAlive && !gone_);
}

void HttpResponder::abort() {
    if (connection_) connection_->forceClose();
    finished_ = true;
}

QByteArray HttpResponder::reasonPhrase(int status) {
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Content";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
    }
}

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
      listener_(std::make_unique<HttpListener>([this](int fd, const QHostAddress& peer) { accepted(fd, peer); },
                                               [this](int error) { acceptFailed(error); })) {}

HttpServer::~HttpServer() {
    shutdown();
}

void HttpServer::route(const QByteArray& prefix, HttpHandler handler) {
    for (auto& r : routes_) {
        if (r.first == prefix) {
            r.second = std::move(handler);
            return;
        }
    }
    routes_.append({prefix, std::move(handler)});
}

bool HttpServer::listen(const QHostAddress& address, quint16 port) {
    close();
    resourceShort_ = false;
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
}

int HttpServer::connectionCount() const {
    return int(connections_.size());
}

int HttpServer::connectionCap() const {
    return limits_.maxConnections.value_or(connectionBudget());
}

void HttpServer::accepted(int fd, const QHostAddress& peer) {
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
    auto* socket = new QTcpSocket;
    if (!socket->setSocketDescriptor(fd)) {
        ::close(fd);
        delete socket;
        return;
    }
    const bool admitted = !admission_;
    Tally& tally = tallies_[peer];
    if (admitted) {
        ++tally.admitted;
        ++admittedCount_;
    } else {
        ++tally.pending;
        ++pendingCount_;
    }
    connections_.append(new HttpConnection(this, socket, peer, admitted, std::move(slot)));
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

QCoro::Task<void> runHandler(HttpHandler handler, HttpResponderPtr responder, QByteArray prefix) {
    try {
        co_await handler(responder);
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
    const std::pair<QByteArray, HttpHandler>* best = nullptr;
    for (const auto& r : routes_)
        if (path.startsWith(r.first) && (!best || r.first.size() > best->first.size())) best = &r;
    if (!best) {
        responder->respond(404);
        return;
    }
    runHandler(best->second, std::move(responder), best->first);
}

}  // namespace tavro
