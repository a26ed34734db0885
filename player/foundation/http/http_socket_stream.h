#pragma once

// A GET or HEAD answered over a connection of its own and read only as fast
// as its reader takes it. The socket holds at most `window` bytes that were
// not read yet; past that Qt stops reading, the kernel's buffers fill and TCP
// holds the sender back. HttpClient's streams cannot do this (Qt's HTTP
// reply reads the network flat out, whatever its reader takes), so a relay
// to a receiver that pauses uses this one.
//
// Over plain HTTP the body is read straight from the socket's descriptor once
// the head is in (Qt's socket gives it up): each read takes what the kernel
// holds, up to what was asked, with no copy through a socket buffer, and
// nothing is read that the reader has not asked for.
//
// It follows the client's rules (http_exchange_rules.h): redirects, with
// credential headers kept to the first origin and no step down from https;
// TLS verification on; gzip or deflate inflated when the caller set
// Accept-Encoding; failures as HttpFailure.
#include "player/foundation/http/http_client.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class QSocketNotifier;
class QTcpSocket;

namespace tavro {

class HttpSocketWake;

// Sizes for relaying a body to a client that may stop reading (the cast
// proxy, the cast bridge, the local streaming proxy, a renderer's file
// server). The most a relay takes from its upstream at once:
// over plain HTTP the body is read straight from the socket, only as the
// relay asks, so this is just the largest piece (big pieces mean fewer
// wake-ups for the relay and for its client); over TLS Qt's socket holds
// this much unread, so there it is the smaller window. And what a relay lets
// wait for its client before it reads again (HttpResponder::setQueueLimit).
inline constexpr qint64 kRelayPiece = 512 * 1024;
inline constexpr qint64 kRelayTlsWindow = 128 * 1024;
inline constexpr qint64 kRelayQueue = 256 * 1024;

class HttpSocketStream {
public:
    static constexpr qint64 kDefaultWindow = 128 * 1024;

    // Sends `request` (GET or HEAD; its url, headers, maxRedirects, status
    // rules and cancellation; its timeout covers connecting and every answer
    // head, then is the longest silence allowed in the body, and noLimit sets
    // neither) and answers once the head of the final answer is in.
    // `tlsWindow`, when given, is the smaller window of a TLS connection, on
    // whichever hop it is made: a plain connection's body is read straight
    // from the descriptor, so its window bounds only a read, while Qt's TLS
    // socket holds its whole window decrypted.
    static QCoro::Task<std::unique_ptr<HttpSocketStream>> open(HttpClientRequest request,
                                                               qint64 window = kDefaultWindow,
                                                               std::optional<qint64> tlsWindow = std::nullopt);
    ~HttpSocketStream();
    HttpSocketStream(const HttpSocketStream&) = delete;
    HttpSocketStream& operator=(const HttpSocketStream&) = delete;

    int status() const { return status_; }
    const HttpHeaders& headers() const { return headers_; }
    // The effective URL: the request's, resolved against each redirect.
    const QUrl& url() const { return url_; }
    // The announced length (of the coded body when it is coded).
    std::optional<qint64> contentLength() const { return contentLength_; }
    bool decompressed() const { return inflater_ != nullptr; }

    // The next piece of the body (at most `maxBytes` off the wire, and at
    // most the window), empty at its end. Fails when the connection ends before the body does, stays
    // silent past the timeout, or the stream is cancelled.
    QCoro::Task<QByteArray> read(qint64 maxBytes = 64 * 1024);
    void cancel();

private:
    enum class Framing { none, length, chunked, untilClose };
    enum class ChunkState { size, data, dataEnd, trailer, done };

    HttpSocketStream();
    QCoro::Task<void> connectTo(const QUrl& url, qint64 window, std::chrono::milliseconds timeout);
    QCoro::Task<void> readHead(std::chrono::milliseconds timeout);
    // Bytes of the body off the wire, at most `maxBytes`; empty when none are
    // there yet (or at the end: see ended_).
    QByteArray takeBody(qint64 maxBytes);
    QByteArray takeRaw(qint64 maxBytes);
    // Takes the plain connection's descriptor from Qt's socket for the body.
    void readFromDescriptor();
    QByteArray receive(qint64 maxBytes);
    // Whether the connection has ended (and nothing of it is left unread).
    bool connectionEnded() const;
    void closeSocket();
    [[noreturn]] void fail(HttpFailureKind kind, const QString& what) const;
    [[noreturn]] void failConnection() const;

    std::unique_ptr<QTcpSocket> socket_;
    // The body's connection once taken from socket_ (plain HTTP only).
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> readable_;
    bool fdEnded_ = false;
    qint64 window_ = kDefaultWindow;
    std::optional<qint64> tlsWindow_;
    std::unique_ptr<HttpSocketWake> wake_;
    std::shared_ptr<HttpCancellation> cancellation_;
    QMetaObject::Connection cancelLink_;
    QByteArray method_;
    QUrl url_;
    std::chrono::milliseconds timeout_{0};
    int status_ = 0;
    HttpHeaders headers_;
    std::optional<qint64> contentLength_;
    // What came after the head in the same read; handed on before the socket.
    QByteArray early_;
    Framing framing_ = Framing::none;
    qint64 remaining_ = 0;  // of the announced length, or of the current chunk
    ChunkState chunk_ = ChunkState::size;
    bool ended_ = false;
    bool cancelled_ = false;
    std::unique_ptr<BodyInflater> inflater_;
    qint64 maxInflatedBytes_ = 0;
    // Watched by waits: a stream dropped while one of its reads waits is not
    // touched when that read wakes.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
