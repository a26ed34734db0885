/*
 * Writes the answer to one request, keeping its framing, back-pressure and end consistent. Writing
 * the head fixes how the body is delimited: a byte count in remaining_, chunks, or the close of
 * the connection; the body writers and end() follow that choice. write() and writeFrom() suspend
 * on Drain or Room, which store the handle in waiter_ until wake() resumes it. There is one
 * waiter_, so only one body write may be pending at a time. Once lost() is true, writes answer
 * false; end() or abort() finishes the answer and gives back its stream place.
 */
#include "player/foundation/http/http_connection.h"
#include "player/foundation/http/http_server.h"
#include "player/foundation/http/http_syntax.h"
#include "player/foundation/http/served_file.h"

#include "player/foundation/async/next_turn.h"

#include <QFile>

#include <unistd.h>

#include <algorithm>

namespace tavro {

using namespace http_syntax;

namespace {

// Socket queue sizes for back-pressure (by default): a writer waits when more than
// kHighWater bytes are queued and goes on once fewer than kLowWater are.
constexpr qint64 kHighWater = 1024 * 1024;
// The gap keeps a writer from waking for each small send: stopped at 1.5 MiB queued, it sleeps
// until no more than 256 KiB is left.
constexpr qint64 kLowWater = 256 * 1024;
// Largest piece read from a file in one go when the kernel copy is not used.
constexpr qint64 kReadChunk = 512 * 1024;
// Largest kernel copy per call, and how much is copied before the event loop
// gets a turn (so one fast client does not starve the others).
constexpr qint64 kSendfileChunk = 8 * 1024 * 1024;
constexpr qint64 kSendfileBurst = 32 * 1024 * 1024;

}  // namespace

HttpResponder::HttpResponder(HttpConnection* connection, HttpRequest request)
    : connection_(connection), request_(std::move(request)), highWater_(kHighWater), lowWater_(kLowWater) {
    // HTTP/1.0 requests close even if they ask for keep-alive. setHttp10() can only come later, so
    // writeHead() covers that case.
    closeAfter_ = request_.minorVersion == 0 || headerHasToken(request_.headers, "Connection", "close");
}

HttpResponder::~HttpResponder() {
    releaseStreamPlace();
}

std::shared_ptr<HttpResponder> HttpResponder::make(HttpConnection* connection, HttpRequest request) {
    return std::shared_ptr<HttpResponder>(new HttpResponder(connection, std::move(request)));
}

void HttpResponder::onClientGone(std::function<void()> callback) {
    if (gone_) {
        callback();
        return;
    }
    goneCallbacks_.append(std::move(callback));
}

bool HttpResponder::lost() const {
    return gone_ || !connection_ || connection_->broken();
}

bool HttpResponder::Drain::await_ready() const noexcept {
    if (self->lost()) return true;
    return self->connection_->bytesToWrite() <= self->highWater_;
}

bool HttpResponder::Room::await_ready() const noexcept {
    return self->lost() || self->connection_->writable();
}

void HttpResponder::Room::await_suspend(std::coroutine_handle<> handle) noexcept {
    self->waiter_ = handle;
    self->connection_->waitForRoom();
}

void HttpResponder::wake() {
    if (!waiter_) return;
    // A lost client skips the queue test: its queue may never drain, and the writer must resume to
    // see lost() and stop.
    if (!gone_ && connection_ && connection_->bytesToWrite() > lowWater_) return;
    // Cleared before resuming, so a second wake() cannot resume the same handle twice.
    const auto handle = std::exchange(waiter_, nullptr);
    resumeLater(handle);
}

void HttpResponder::markGone() {
    if (gone_) return;
    gone_ = true;
    // Taken out of the member first, so a callback that touches the responder cannot alter the
    // list being walked. Once finished_ is set none of them run.
    const auto callbacks = std::exchange(goneCallbacks_, {});
    if (!finished_)
        for (const auto& cb : callbacks) cb();
    wake();
}

// A handler may hold the responder long after its connection is gone, so the place is given back
// here and not left to the destructor.
void HttpResponder::detach() {
    releaseStreamPlace();
    markGone();
    connection_ = nullptr;
}

bool HttpResponder::takeStreamPlace() {
    if (placeHeld_) return true;
    if (gone_ || finished_ || !connection_) return false;
    HttpServer* server = connection_->server();
    if (!server->takeStreamPlace(this)) {
        // Refused: the connection does not stay to hold a slot.
        closeAfterAnswer();
        return false;
    }
    placeServer_ = server;
    // Also set when the server has no bound and recorded nothing; releasing then does nothing
    // there, as the server finds no entry to remove.
    placeHeld_ = true;
    return true;
}

void HttpResponder::releaseStreamPlace() {
    // end(), abort(), detach() and the destructor all come here; the exchange lets only the first
    // give the place back, so the server's count drops once.
    if (!std::exchange(placeHeld_, false)) return;
    if (placeServer_) placeServer_->releaseStreamPlace(this);
    placeServer_ = nullptr;
}

bool HttpResponder::writeRaw(const QByteArray& data) {
    if (lost()) return false;
    connection_->write(data);
    return !lost();
}

std::shared_ptr<const ServedFile> HttpResponder::openFile(const QString& path) {
    if (connection_) return connection_->files().open(path);
    ServedFileCache once;
    return once.open(path);
}

bool HttpResponder::bodyAllowed() const {
    return headSent_ && !finished_ && !noBody_;
}

bool HttpResponder::respond(int status, HttpHeaders headers, const QByteArray& body) {
    if (headSent_) return false;
    if (!writeHead(status, std::move(headers), body.size())) return false;
    if (bodyAllowed() && !body.isEmpty()) {
        // A Content-Length in `headers` overrides the body's size in remaining_. For an 8 byte
        // body, an announced 5 sends 5; an announced 10 sends 8, leaves 2, and end() then closes
        // the connection. The length is always known here, so the body is never chunked and can go
        // out raw.
        const qint64 n = std::min<qint64>(body.size(), remaining_.value_or(body.size()));
        writeRaw(n == body.size() ? body : body.first(n));
        if (remaining_) *remaining_ -= n;
    }
    end();
    return !lost();
}

bool HttpResponder::writeHead(int status, HttpHeaders headers, std::optional<qint64> contentLength, QByteArray reason) {
    if (headSent_ || finished_) return false;
    if (reason.isEmpty() || !isSafeValue(reason)) reason = reasonPhrase(status);
    QByteArray head;
    head.reserve(256);
    head += isHttp10() ? "HTTP/1.0 " : "HTTP/1.1 ";
    head += QByteArray::number(status);
    head += ' ';
    head += reason;
    head += "\r\n";
    // HEAD counts here but not in `bodiless` below: a HEAD answer still announces the length it
    // was given, while 204, 304 and 1xx get none added.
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
            // The first readable length wins; later or unreadable ones are left out, so the head
            // carries one length at most.
            if (!parsed || haveLength) continue;
            contentLength = parsed;
            haveLength = true;
        }
        head += name;
        head += ": ";
        head += value;
        head += "\r\n";
    }
    const bool bodiless = status == 204 || status == 304 || (status >= 100 && status < 200);
    if (!haveLength && contentLength && !bodiless) {
        head += "Content-Length: ";
        head += QByteArray::number(*contentLength);
        head += "\r\n";
    }
    if (bodiless) {
        remaining_ = 0;
    } else if (contentLength) {
        // A HEAD answer has announced its length but owes no bytes, so end() must not count it as
        // cut short.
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
    if (lost()) return false;
    // The flag is true when body bytes are still to come: the length is unknown or above 0, and
    // the answer may have a body.
    connection_->writeHead(std::move(head), !noBody_ && (!remaining_ || *remaining_ > 0));
    return true;
}

bool HttpResponder::writeRawHead(const QByteArray& head) {
    if (headSent_ || finished_) return false;
    noBody_ = request_.isHead();
    remaining_.reset();
    chunked_ = false;
    closeAfter_ = true;
    headSent_ = true;
    if (lost()) return false;
    connection_->writeHead(head, !noBody_);
    return true;
}

QCoro::Task<bool> HttpResponder::write(QByteArray data) {
    // Holds the responder in the coroutine frame, since other owners may drop theirs while this
    // one is suspended.
    auto keep = shared_from_this();
    if (!headSent_) writeHead(200, {}, std::nullopt);
    if (lost()) co_return false;
    // A HEAD handler can write its body as for GET: the bytes are dropped and true comes back.
    // Empty data stops here too, because in chunked framing a chunk of size 0 ends the body.
    if (!bodyAllowed() || data.isEmpty()) co_return !lost();
    if (remaining_) {
        // With 10 bytes left, 12 are cut to 10; a later write is cut to nothing and returns true
        // below.
        if (data.size() > *remaining_) {
            qWarning().noquote() << QStringLiteral("[HttpServer] Body longer than announced; cut");
            data.truncate(*remaining_);
        }
        *remaining_ -= data.size();
        if (data.isEmpty()) co_return true;
    }
    if (lost()) co_return false;
    if (chunked_)
        connection_->write(QByteArray::number(data.size(), 16) + "\r\n", data, QByteArrayLiteral("\r\n"));
    else
        connection_->write(data);
    // A send that failed just now tears the connection down only on the next
    // turn: a writer that never waits must hear of it here.
    if (lost()) co_return false;
    co_return co_await drained();
}

// Only the handle and a pointer go into the task, so `file` must stay open and alive until the
// task ends.
QCoro::Task<bool> HttpResponder::writeFile(QFile& file, qint64 offset, qint64 length) {
    return writeFrom(file.handle(), &file, offset, length);
}

QCoro::Task<bool> HttpResponder::writeFile(std::shared_ptr<const ServedFile> file, qint64 offset, qint64 length) {
    // The file stays open for as long as the copy runs.
    co_return co_await writeFrom(file->handle(), nullptr, offset, length);
}

QCoro::Task<bool> HttpResponder::writeFrom(int fd, QFile* file, qint64 offset, qint64 length) {
    auto keep = shared_from_this();
    if (!headSent_) writeHead(200, {}, length);
    if (lost()) co_return false;
    if (!bodyAllowed()) co_return true;
    // The kernel copy puts bare file bytes on the socket, without chunk sizes around them, so
    // chunked answers are read and go through write().
    bool useSendfile = fd >= 0 && !chunked_;
    qint64 sinceYield = 0;
    while (length > 0) {
        if (lost()) co_return false;
        if (useSendfile) {
            if (!connection_->writable()) {
                // The kernel copy goes straight to the socket: what is queued
                // goes first, and a full socket is waited for.
                if (!co_await Room{this}) co_return false;
                continue;
            }
            if (remaining_) {
                // The head may have announced less than `length`: with 3000 left of an asked 5000,
                // the copy stops at 3000.
                const qint64 cap = std::min(length, *remaining_);
                if (cap <= 0) break;
                length = cap;
            }
            const qint64 n = connection_->sendFile(fd, offset, std::min(length, kSendfileChunk));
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
            if (n == -1) {
                // The socket is full: wait for it above.
                sinceYield = 0;
                continue;
            }
            if (n == -2) {
                // offset counts only bytes already sent, so the reads below go on where the copy
                // stopped.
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
            if (!file || !file->seek(offset)) {
                abort();
                co_return false;
            }
            chunk = file->read(std::min(length, kReadChunk));
            if (chunk.isEmpty()) {
                abort();
                co_return false;
            }
        }
        // Advanced before the chunk is moved away. A short read is fine: the next round starts
        // after the bytes really got.
        offset += chunk.size();
        length -= chunk.size();
        if (!co_await write(std::move(chunk))) co_return false;
    }
    co_return !lost();
}

void HttpResponder::end() {
    if (finished_) return;
    if (!headSent_) writeHead(204, {}, std::nullopt);
    // Read after writeHead() above, which may itself set closeAfter_.
    bool keepAlive = !closeAfter_;
    if (chunked_ && !lost()) writeRaw("0\r\n\r\n");
    if (remaining_ && *remaining_ > 0) {
        // The client was promised more; closing tells it the body was cut.
        keepAlive = false;
    }
    finished_ = true;
    goneCallbacks_.clear();
    releaseStreamPlace();
    if (connection_) connection_->responseFinished(keepAlive && !lost());
}

void HttpResponder::abort() {
    // Comes before finished_ is set, or a markGone() reached from it would skip the callbacks.
    // HttpServer::takeStreamPlace() rechecks its total right after abort(), so the place must be
    // back before this returns.
    if (connection_) connection_->forceClose();
    finished_ = true;
    releaseStreamPlace();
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

}  // namespace tavro
