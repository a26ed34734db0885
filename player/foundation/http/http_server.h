#pragma once

#include "player/foundation/http/descriptor_budget.h"
#include "player/foundation/http/http_headers.h"
#include "player/foundation/http/peer_shares.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrlQuery>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

class QFile;

namespace tavro {

class HttpConnection;
class HttpConnectionLoop;
class HttpListener;
class HttpServer;
class ServedFile;

// Limits on what a client may announce or send. A request over a limit is
// answered (414, 431, 413) and its connection closed.
struct HttpServerLimits {
    qsizetype maxRequestLineBytes = 8 * 1024;   // method, target and version: 414
    qsizetype maxHeaderBytes = 32 * 1024;       // all header lines together: 431
    int maxHeaderCount = 100;                   // 431
    // Announced Content-Length: 413, answered from the head before a byte of
    // the body is read. 0 takes no body at all.
    qint64 maxBodyBytes = 1024 * 1024;
    std::chrono::milliseconds headerTimeout{30'000};     // a request must arrive whole in this time
    std::chrono::milliseconds keepAliveTimeout{60'000};  // idle time between requests
    // An answer whose client takes no byte for this long is cut off.
    std::chrono::milliseconds sendTimeout{60'000};
    // Connections held at once; none: a quarter of the process's
    // descriptor budget, at most 1024 (see connectionBudget). When all are
    // held, a newcomer whose address holds at least two fewer than the
    // address holding the most takes the place of one of that address's
    // (an idle one first, else its oldest), so that every address gets an
    // even share; any other gets 503 and is closed.
    std::optional<int> maxConnections;
    // Connections one peer address may hold at once; more get 503 and are
    // closed at once. 0: no limit (loopback listeners, whose peers all share
    // one address).
    int maxConnectionsPerAddress = 0;
    // Answers that hold a body open for as long as their client takes to
    // read it (relays, files) and so take a place
    // (HttpResponder::takeStreamPlace), shared out among addresses as the
    // connections are: a newcomer below its share takes the place of the
    // oldest answer of the address holding the most, whose connection is
    // closed. 0: no bound.
    int maxStreams = 0;
    // With an admission check (HttpServer::setAdmission): connections that
    // have not yet sent a request it lets through. They hold no slot of the
    // two limits above; when this many wait (at most maxConnections), or the
    // process's descriptor budget is spent, a newcomer takes the place of the
    // oldest waiting connection of the peer address holding the most.
    int maxPendingConnections = 128;
    // After accepting fails for want of descriptors, accepting pauses this
    // long (or until a connection closes) and resumes.
    std::chrono::milliseconds acceptRetry{200};

    // For a listener other devices reach: at most 32 connections per peer,
    // 128 streamed answers at once, and no request body (such listeners
    // answer GET and HEAD only).
    static HttpServerLimits lan() {
        HttpServerLimits limits;
        limits.maxConnectionsPerAddress = 32;
        limits.maxStreams = 128;
        limits.maxBodyBytes = 0;
        return limits;
    }
};


// One parsed request. The target is kept as received (percent escapes stay).
struct HttpRequest {
    QByteArray method;
    QByteArray target;    // request target as received
    QByteArray path;      // target up to "?", escapes kept
    QByteArray query;     // after "?", without it
    int minorVersion = 1; // HTTP/1.<minor>
    HttpHeaders headers;
    QByteArray body;
    QHostAddress peerAddress;
    quint16 peerPort = 0;

    bool isHead() const { return method == "HEAD"; }
    QUrlQuery queryItems() const;
    // The path with percent escapes decoded.
    QString decodedPath() const;
};

// Reads a complete request head (the request line and the header lines, without
// the empty line that ends them) into `request` and the announced body length
// into `bodyLength`. Answers 0, or the status to refuse the request with.
int parseHttpRequestHead(QByteArrayView head, const HttpServerLimits& limits, HttpRequest& request,
                         qint64& bodyLength);

// The answering half of one request. A handler holds it (shared) for as long
// as it writes; every write becomes a no-op that answers false once the
// client has gone or the server closed the connection.
//
// Framing is the responder's: it adds Content-Length when the length is
// known, chunked encoding for an unknown length on HTTP/1.1, and a
// close-delimited body on HTTP/1.0. HEAD answers carry the head only.
class HttpResponder : public std::enable_shared_from_this<HttpResponder> {
public:
    ~HttpResponder();
    HttpResponder(const HttpResponder&) = delete;
    HttpResponder& operator=(const HttpResponder&) = delete;

    const HttpRequest& request() const { return request_; }

    // Answer with "HTTP/1.0" and close the connection afterwards. Requests
    // made with HTTP/1.0 are answered that way anyway.
    void setHttp10(bool on = true) { http10_ = on; }
    bool isHttp10() const { return http10_ || request_.minorVersion == 0; }
    // Close the connection once this answer is out (a client refused is not
    // kept waiting on a slot).
    void closeAfterAnswer() { closeAfter_ = true; }

    // Bytes write() lets wait in the socket's queue before it waits itself
    // (1 MiB by default); it goes on once a quarter of that is left. A relay
    // sets a small one, so that a receiver that stops holds little.
    void setQueueLimit(qint64 bytes) {
        highWater_ = std::max<qint64>(bytes, 1);
        lowWater_ = highWater_ / 4;
    }

    // Takes one of the server's places for streamed answers
    // (HttpServerLimits::maxStreams), held until the answer ends; true
    // at once without a bound. False when every place is taken and this
    // client's address already has its share: answer 503 then (the
    // connection closes after it).
    bool takeStreamPlace();
    bool holdsStreamPlace() const { return placeHeld_; }

    bool isClientGone() const { return lost(); }
    bool headSent() const { return headSent_; }
    bool finished() const { return finished_; }
    // Called once when the client goes away (or the connection is closed by
    // the server) before the answer was finished.
    void onClientGone(std::function<void()> callback);

    // A whole answer at once. Content-Length is the body's length.
    bool respond(int status, HttpHeaders headers = {}, const QByteArray& body = {});

    // Starts an answer. The length is taken from a Content-Length field of
    // `headers` when there is one (kept at its place), else from
    // `contentLength`; none means the length is unknown. Transfer-Encoding
    // and Connection fields are the responder's and are dropped.
    bool writeHead(int status, HttpHeaders headers, std::optional<qint64> contentLength,
                   QByteArray reason = {});
    // Raw mode: sends `head` exactly as given (status line, fields and the
    // empty line, all the caller's), then the body as written, without any
    // framing, and closes the connection after end(). HEAD answers still
    // carry the head only. For peers that want a head byte for byte.
    bool writeRawHead(const QByteArray& head);
    // Writes part of the body and waits while the socket's queue is long.
    // False when the client is gone.
    QCoro::Task<bool> write(QByteArray data);
    // Writes `length` bytes of `file` from `offset` with the kernel's file to
    // socket copy, falling back to reads. False when the client is gone or the
    // file cannot be read (the connection is then closed).
    QCoro::Task<bool> writeFile(QFile& file, qint64 offset, qint64 length);
    QCoro::Task<bool> writeFile(std::shared_ptr<const ServedFile> file, qint64 offset, qint64 length);
    // The file at `path` opened for reading, shared with the server's other
    // answers for as long as the path names the same unchanged file; none
    // when it cannot be opened or is a folder.
    std::shared_ptr<const ServedFile> openFile(const QString& path);
    // Ends the answer. A known length that was not reached closes the
    // connection, since the client would otherwise wait for the rest.
    void end();
    // Drops the connection at once.
    void abort();

    static QByteArray reasonPhrase(int status);

private:
    friend class HttpConnection;
    HttpResponder(HttpConnection* connection, HttpRequest request);
    static std::shared_ptr<HttpResponder> make(HttpConnection* connection, HttpRequest request);

    // Waits while the connection's queue is over the high water mark.
    struct Drain {
        HttpResponder* self;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> handle) noexcept { self->waiter_ = handle; }
        bool await_resume() const noexcept { return !self->lost(); }
    };
    // Waits until the socket takes bytes again.
    struct Room {
        HttpResponder* self;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> handle) noexcept;
        bool await_resume() const noexcept { return !self->lost(); }
    };
    Drain drained() { return Drain{this}; }
    // Gone, detached, or its connection broke (torn down on the next turn).
    bool lost() const;
    QCoro::Task<bool> writeFrom(int fd, QFile* file, qint64 offset, qint64 length);
    bool writeRaw(const QByteArray& data);
    bool bodyAllowed() const;
    void markGone();
    void wake();
    void detach();
    void releaseStreamPlace();

    HttpConnection* connection_;
    QPointer<HttpServer> placeServer_;
    bool placeHeld_ = false;
    HttpRequest request_;
    bool http10_ = false;
    bool headSent_ = false;
    bool finished_ = false;
    bool gone_ = false;
    bool chunked_ = false;
    bool noBody_ = false;
    bool closeAfter_ = false;
    qint64 highWater_;
    qint64 lowWater_;
    std::optional<qint64> remaining_;
    std::coroutine_handle<> waiter_;
    QList<std::function<void()>> goneCallbacks_;
};

using HttpResponderPtr = std::shared_ptr<HttpResponder>;
using HttpHandler = std::function<QCoro::Task<void>(HttpResponderPtr)>;

// A small HTTP/1.1 server for loopback and LAN use: keep-alive, routing by
// path prefix, answers written with back-pressure.
class HttpServer : public QObject {
    Q_OBJECT
public:
    explicit HttpServer(QObject* parent = nullptr);
    ~HttpServer() override;

    void setLimits(const HttpServerLimits& limits) { limits_ = limits; }
    const HttpServerLimits& limits() const { return limits_; }

    // Requests whose path starts with `prefix` go to `handler`; the longest
    // matching prefix wins. Requests that match nothing are answered 404.
    void route(const QByteArray& prefix, HttpHandler handler);

    // A listener whose requests carry a secret (a token in the path) lets a
    // connection take one of its slots only once a request on it passes
    // `admits`. Until then the connection is pending, and pending ones make
    // room for newcomers (see maxPendingConnections): hosts that open
    // connections and send nothing, or only requests without the secret,
    // cannot keep the one that has it out. Requests that do not pass are
    // still handed to their handler (which refuses them).
    void setAdmission(std::function<bool(const HttpRequest&)> admits) { admission_ = std::move(admits); }

    // Binds to `address` (QHostAddress::LocalHost, Any, an interface's
    // address) on `port`, 0 letting the system choose. Listening again on the
    // port of a closed listener works while old connections linger.
    bool listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    bool isListening() const;
    QHostAddress serverAddress() const;
    quint16 serverPort() const;
    QString errorString() const { return error_; }

    // Stops accepting; open connections go on.
    void close();
    // Drops every open connection at once; handlers see the client gone.
    void closeAllConnections();
    // Both.
    void shutdown() {
        close();
        closeAllConnections();
    }
    // Open connections, pending ones included.
    int connectionCount() const;
    // Open connections of one peer address that hold a slot.
    int admittedFrom(const QHostAddress& peer) const { return admitted_.of(peer); }
    // Streamed answers holding a place (HttpResponder::takeStreamPlace),
    // of every address and of one.
    int streamCount() const { return streams_.total(); }
    int streamsFrom(const QHostAddress& peer) const { return streams_.of(peer); }
    // Bytes the server's connections hold for their clients, queued in this
    // process (the kernel's socket buffers not counted).
    qint64 queuedBytes() const;
    // Whether accepting is paused after a failure (it resumes by itself).
    bool acceptPaused() const;

Q_SIGNALS:
    void connectionCountChanged();
    // The listener stopped accepting by itself (the system ended its socket,
    // or accepting failed for good): it is closed, open connections go on,
    // and `error` says why. Not emitted for close() or a failed listen().
    void listenerEnded(const QString& error);

private:
    friend class HttpConnection;
    friend class HttpResponder;
    enum class Admission { admitted, refused, full };

    void accepted(int fd, const QHostAddress& peer, quint16 port);
    void acceptFailed(int error);
    bool evictPendingFor(const QHostAddress& peer);
    // With every slot held: closes a connection of the address that yields
    // a slot to `peer` (PeerShares::yieldingTo), an idle one first. False
    // when `peer` already has its share.
    bool evictAdmittedFor(const QHostAddress& peer);
    bool takeStreamPlace(HttpResponder* responder);
    void releaseStreamPlace(HttpResponder* responder);
    // Gives the memory a load freed back to the system once the load has
    // fallen to half its height (trimFreedMemorySoon).
    void loadFell();
    Admission admit(HttpConnection* connection, const HttpRequest& request);
    void dispatch(HttpResponderPtr responder);
    void connectionClosed(HttpConnection* connection);
    int connectionCap() const;

    HttpServerLimits limits_;
    std::unique_ptr<HttpListener> listener_;
    // Declared after the listener and before the connections' bookkeeping.
    // The connections (children of the server, so deleted after it) are all
    // torn down by shutdown() before it goes.
    std::unique_ptr<HttpConnectionLoop> loop_;
    std::function<bool(const HttpRequest&)> admission_;
    // Shared with the handlers running: a route replaced meanwhile does not
    // pull the lambda out from under its coroutines.
    QList<std::pair<QByteArray, std::shared_ptr<const HttpHandler>>> routes_;
    // In the order they were accepted.
    QList<QPointer<HttpConnection>> connections_;
    PeerShares pending_;
    PeerShares admitted_;
    // Answers holding a stream place, in the order they took it.
    QList<HttpResponder*> streaming_;
    PeerShares streams_;
    // The most connections and streamed answers held since memory was last
    // given back. Buffers of many connections and answers freed at once
    // leave the allocator's heap full of free pages that it keeps; a trim
    // shortly after the fall hands them back.
    int connectionPeak_ = 0;
    int streamPeak_ = 0;
    QString error_;
    // Accepting has failed for want of descriptors since it last succeeded
    // (said once in the log).
    bool resourceShort_ = false;
};

}  // namespace tavro
