#pragma once

#include "player/foundation/async/clock.h"
#include "player/foundation/http/byte_range.h"
#include "player/foundation/http/http_failure.h"
#include "player/foundation/http/http_headers.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace tavro {

// Lets a caller stop an exchange from elsewhere; the exchange then fails with
// kind `cancelled`.
class HttpCancellation : public QObject {
    Q_OBJECT
public:
    void cancel() {
        if (cancelled_) return;
        cancelled_ = true;
        Q_EMIT cancelled();
    }
    bool isCancelled() const { return cancelled_; }

Q_SIGNALS:
    void cancelled();

private:
    bool cancelled_ = false;
};

struct HttpClientRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // Whole exchange: sending, every redirect and reading the whole answer.
    // For streams it covers everything up to the answer's head, and then is
    // the longest silence allowed between two pieces of the body. `noLimit`
    // (zero) sets neither: long transfers watch their progress themselves.
    static constexpr std::chrono::milliseconds noLimit{0};
    std::chrono::milliseconds timeout{15'000};
    // Statuses outside 2xx that are answered instead of failing.
    QSet<int> passThrough;
    // Every status is answered; none fails (storage protocols read their own
    // error answers).
    bool acceptAnyStatus = false;
    // Redirects followed; 0 answers a redirect as it is.
    int maxRedirects = 10;
    // Largest body read into memory (bodies of failed statuses included), and
    // largest inflated body of a coded answer.
    qint64 maxBodyBytes = 64 * 1024 * 1024;
    std::shared_ptr<HttpCancellation> cancellation;
};

struct HttpClientResponse {
    int status = 0;
    HttpHeaders headers;  // as received (Content-Encoding and Content-Length of the coded body included)
    QByteArray body;
    QUrl url;  // the effective URL: the request's, resolved against each redirect in turn
    // The body came gzip or deflate coded and was inflated by the client.
    bool decompressed = false;
};

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const;
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

class BodyInflater;

// A response whose body is read piece by piece. Destroying it, or cancel(),
// aborts the transfer.
class HttpStream {
public:
    ~HttpStream();
    HttpStream(const HttpStream&) = delete;
    HttpStream& operator=(const HttpStream&) = delete;

    int status() const { return status_; }
    const HttpHeaders& headers() const { return headers_; }
    const QUrl& url() const { return url_; }
    std::optional<qint64> contentLength() const { return contentLength_; }
    // The body is gzip or deflate coded and read() gives it inflated.
    bool decompressed() const { return inflater_ != nullptr; }

    // The next piece of the body (at most `maxBytes`), or an empty array at
    // the end. Fails with HttpFailure when the transfer breaks off (also when
    // the body ends short of its announced length), stalls
    // longer than the request's timeout, or is cancelled.
    QCoro::Task<QByteArray> read(qint64 maxBytes = 1024 * 1024);
    bool atEnd() const;
    void cancel();

private:
    friend class HttpClient;
    struct DataWait;
    HttpStream(std::unique_ptr<QNetworkAccessManager> manager, ReplyPtr reply, QByteArray method,
               std::shared_ptr<HttpCancellation> cancellation);
    void release();
    // Resumes a read waiting for the body (from the event loop).
    void wakeReader();

    std::unique_ptr<QNetworkAccessManager> manager_;
    ReplyPtr reply_;
    QByteArray method_;
    std::shared_ptr<HttpCancellation> cancellation_;
    int status_ = 0;
    HttpHeaders headers_;
    QUrl url_;
    std::optional<qint64> contentLength_;
    qint64 received_ = 0;
    bool cancelled_ = false;
    std::unique_ptr<BodyInflater> inflater_;
    std::coroutine_handle<> reader_;
    QMetaObject::Connection cancelLink_;
    QList<QMetaObject::Connection> readerLinks_;
    qint64 maxInflatedBytes_ = 0;
};

// The HTTP client of App: QNetworkAccessManager with redirects followed by
// hand (credentials never go to another origin), a whole-exchange deadline
// on the injectable timers, TLS verification always on, and every failure
// turned into HttpFailure.
//
// Content coding: without an Accept-Encoding of the caller the platform asks
// for and decodes compressed bodies unseen. A caller that sets Accept-Encoding
// gets the body read undecoded from the wire and inflated here (gzip or
// deflate), so that it knows whether it was (`decompressed`); an inflated body
// is capped at the request's maxBodyBytes.
class HttpClient {
public:
    // Uses `manager` when given (not owned), else a manager of its own.
    explicit HttpClient(QNetworkAccessManager* manager = nullptr, TimerFactory& timers = TimerFactory::system());
    ~HttpClient();

    // The complete answer. A 2xx status or one in `passThrough` is answered;
    // every other status fails with kind httpStatus.
    QCoro::Task<HttpClientResponse> send(HttpClientRequest request);

    // A JSON exchange: Accept "application/json" (a caller's Accept replaces
    // it), the body encoded as JSON with Content-Type "application/json"
    // unless the caller set one, the answer decoded as strict UTF-8 JSON (an
    // empty or malformed body fails with kind unreadableBody).
    QCoro::Task<nlohmann::ordered_json> json(QByteArray method, QUrl url, HttpHeaders headers = {},
                                             std::optional<nlohmann::ordered_json> body = std::nullopt,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(15));
    static nlohmann::ordered_json decodeJson(const QByteArray& body, const QUrl& url);

    // Opens a streamed answer, asking for `range` when given (the answer is
    // then 206, or 200 when the server ignores ranges). Statuses are handled
    // as in send(). Each stream has a connection of its own, closed when the
    // stream is cancelled or destroyed.
    QCoro::Task<std::unique_ptr<HttpStream>> stream(HttpClientRequest request,
                                                    std::optional<ByteRange> range = std::nullopt);

    // Header names that carry credentials and are dropped when a redirect
    // leaves the origin of the first request.
    static bool isCredentialHeader(QByteArrayView name);
    static QByteArray rangeHeader(const ByteRange& range);

    QNetworkAccessManager* manager() const { return manager_; }

private:
    struct Exchange;
    QCoro::Task<ReplyPtr> exchange(QNetworkAccessManager* manager, HttpClientRequest& request, bool streaming,
                                   Exchange& state);

    QNetworkAccessManager* manager_;
    std::unique_ptr<QNetworkAccessManager> owned_;
    TimerFactory& timers_;
};

}  // namespace tavro
