#include "player/foundation/http/http_client.h"
#include "player/foundation/http/heap_trim.h"
#include "player/foundation/http/http_exchange_rules.h"
#include "player/foundation/http/http_tls_policy.h"

#include "player/foundation/json/json.h"

#include "player/foundation/async/next_turn.h"
#include "player/foundation/async/timeout.h"

#include <algorithm>
#include <vector>

#include <QCoreApplication>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QTimer>

#include <array>
#include <coroutine>


namespace tavro {

namespace {

// How much of an answer's body the platform takes off the wire ahead of the
// reader (a stream's caller, or send() gathering a whole answer); past that it
// leaves the rest in the kernel and TCP holds the sender back.
constexpr qint64 kReadAhead = 4 * 1024 * 1024;

// The platform hands the limit to its network thread only once the request
// has started, and a request that goes out with a body (every verb here but
// HEAD, even with an empty one) starts from the event loop, after the reply
// is handed out: a limit set before then never reaches the thread, which
// then reads the body as fast as the server sends it. So it is set again
// from the event loop, queued behind that start.
void limitReadAhead(QNetworkReply* reply) {
    reply->setReadBufferSize(kReadAhead);
    QMetaObject::invokeMethod(reply, [reply] { reply->setReadBufferSize(kReadAhead); }, Qt::QueuedConnection);
}

// Waits until a reply has finished, has its head, or has body bytes to read.
// The coroutine is resumed from the event loop, never from inside the
// reply's own signal.
struct ReplyWait {
    enum class Mode { Finished, Head, Data };
    QNetworkReply* reply;
    Mode mode;

    static bool satisfied(QNetworkReply* reply, Mode mode) {
        if (reply->isFinished()) return true;
        switch (mode) {
        case Mode::Finished: return false;
        case Mode::Head: return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        case Mode::Data: return reply->bytesAvailable() > 0;
        }
        return false;
    }
    bool await_ready() const { return satisfied(reply, mode); }
    void await_suspend(std::coroutine_handle<> handle) {
        auto connections = std::make_shared<std::array<QMetaObject::Connection, 3>>();
        auto check = [r = reply, m = mode, handle, connections] {
            if (!satisfied(r, m)) return;
            for (auto& c : *connections) QObject::disconnect(c);
            resumeLater(handle);
        };
        (*connections)[0] = QObject::connect(reply, &QNetworkReply::finished, reply, check);
        (*connections)[1] = QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, check);
        (*connections)[2] = QObject::connect(reply, &QIODevice::readyRead, reply, check);
    }
    void await_resume() const noexcept {}
};

QString errorName(QNetworkReply::NetworkError error) {
    const char* key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return key ? QString::fromLatin1(key) : QString::number(int(error));
}

// Errors that mean the exchange itself broke. Qt also reports a 400 answer
// as ProtocolInvalidOperationError; with a status line that is an answer.
bool isTransportError(QNetworkReply::NetworkError error, int status) {
    if (error == QNetworkReply::ProtocolInvalidOperationError && status != 0) return false;
    const int e = int(error);
    return (e >= 1 && e < 200) || (e >= 300 && e < 400);
}

HttpHeaders headersOf(const QNetworkReply* reply) {
    HttpHeaders headers;
    for (const auto& [name, value] : reply->rawHeaderPairs()) headers.add(name, value);
    return headers;
}

int statusOf(const QNetworkReply* reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// A body shorter than the length its head announced: the connection closed
// early. Qt finishes such a reply as if the body had ended when it notices
// the closed socket before it reads the close as an error, so the client
// checks the length itself. Content-coded bodies are left alone (Qt decodes
// them, and the length counts the coded bytes), as are answers that carry no
// body.
std::optional<QString> shortBody(const QNetworkReply* reply, const QByteArray& method, int status, qint64 received) {
    if (method == "HEAD" || status < 200 || status == 204 || status == 304) return std::nullopt;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (!length.isValid()) return std::nullopt;
    const QByteArray coding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!coding.isEmpty() && coding != "identity") return std::nullopt;
    const qint64 announced = length.toLongLong();
    if (received >= announced) return std::nullopt;
    return QStringLiteral("the connection closed after %1 of %2 bytes").arg(received).arg(announced);
}

}  // namespace

void ReplyDeleter::operator()(QNetworkReply* reply) const {
    if (!reply) return;
    reply->disconnect();
    if (!reply->isFinished()) reply->abort();
    reply->deleteLater();
}

struct HttpClient::Exchange {
    QPointer<QNetworkReply> current;
    bool timedOut = false;
    bool cancelled = false;
    bool tooLarge = false;
    // The handshake went through for a certificate that is not for the host.
    bool wrongHost = false;
    QByteArray method;
    QUrl url;
    // Why the server's certificate did not verify, when it did not (the
    // TLS layer's words; the handshake then fails).
    QStringList certificateErrors;
    // A whole answer's body as it arrives, counted against the cap while it
    // is read (the platform's own count comes late, when far more has been
    // read), and let go at once when it passes it.
    QByteArray body;
    // Connections whose handlers point at this exchange. A streamed reply
    // outlives it (the stream takes it over), so they go with it: a cancel
    // after that must not reach a gone exchange.
    std::vector<QMetaObject::Connection> links;

    Exchange() = default;
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;
    ~Exchange() {
        for (const QMetaObject::Connection& link : links) QObject::disconnect(link);
    }

    void abort() {
        if (current && !current->isFinished()) current->abort();
    }
    // Takes what the reply holds into `body`; past the cap, refuses it.
    void take(qint64 maxBody) {
        if (current->bytesAvailable() > maxBody - body.size()) {
            refuseBody();
            return;
        }
        body += current->readAll();
    }
    void refuseBody() {
        tooLarge = true;
        body = QByteArray();
        abort();
    }
    [[noreturn]] void fail(HttpFailureKind kind, const QString& what, int status = 0, QByteArray body = {}) const {
        throw HttpFailure(kind, describeExchange(method, url, what), status, std::move(body));
    }
    // A reply that ended without an HTTP answer.
    [[noreturn]] void failTransport(QNetworkReply::NetworkError error) const {
        if (timedOut) fail(HttpFailureKind::timeout, QStringLiteral("no complete answer in time"));
        if (cancelled) fail(HttpFailureKind::cancelled, QStringLiteral("cancelled"));
        if (tooLarge) fail(HttpFailureKind::unreadableBody, QStringLiteral("body larger than allowed"));
        if (wrongHost) fail(HttpFailureKind::untrustedCertificate, certificateNotTrusted(certificateErrors));
        switch (error) {
        case QNetworkReply::TimeoutError:
            fail(HttpFailureKind::timeout, errorName(error));
        case QNetworkReply::SslHandshakeFailedError:
            if (!certificateErrors.isEmpty())
                fail(HttpFailureKind::untrustedCertificate, certificateNotTrusted(certificateErrors));
            fail(HttpFailureKind::tls, errorName(error));
        default:
            fail(HttpFailureKind::unreachable, errorName(error));
        }
    }
};

namespace {

// The exchange's deadline; none for `noLimit`.
template <typename Exchange>
std::optional<Deadline> armDeadline(std::chrono::milliseconds timeout, Exchange& st, TimerFactory& timers) {
    if (timeout <= HttpClientRequest::noLimit) return std::nullopt;
    return std::optional<Deadline>(std::in_place, timeout, [&st] {
        st.timedOut = true;
        st.abort();
    }, timers);
}

}  // namespace

HttpClient::HttpClient(QNetworkAccessManager* manager, TimerFactory& timers) : manager_(manager), timers_(timers) {
    if (!manager_) {
        owned_ = std::make_unique<QNetworkAccessManager>();
        manager_ = owned_.get();
    }
}

HttpClient::~HttpClient() = default;

bool HttpClient::isCredentialHeader(QByteArrayView name) {
    const QByteArray n = name.toByteArray().toLower();
    if (n == "cookie") return true;
    static const char* const parts[] = {"auth", "token", "apikey", "api-key", "api_key", "secret", "password", "session"};
    for (const char* part : parts)
        if (n.contains(part)) return true;
    return false;
}

QByteArray HttpClient::rangeHeader(const ByteRange& range) {
    switch (range.form()) {
    case ByteRange::Form::From: return "bytes=" + QByteArray::number(quint64(range.start())) + '-';
    case ByteRange::Form::Bounded:
        return "bytes=" + QByteArray::number(quint64(range.start())) + '-' + QByteArray::number(quint64(range.end()));
    case ByteRange::Form::Suffix: return "bytes=-" + QByteArray::number(quint64(range.suffixLength()));
    }
    return {};
}

QCoro::Task<ReplyPtr> HttpClient::exchange(QNetworkAccessManager* manager, HttpClientRequest& request, bool streaming,
                                           Exchange& st) {
    const QUrl first = request.url;
    QUrl url = request.url;
    QByteArray method = request.method;
    QByteArray body = request.body;
    HttpHeaders headers = request.headers;
    st.method = method;
    st.url = url;
    RedirectHops hops;
    for (int hop = 0;; ++hop) {
        if (st.cancelled || (request.cancellation && request.cancellation->isCancelled())) {
            st.cancelled = true;
            st.fail(HttpFailureKind::cancelled, QStringLiteral("cancelled"));
        }
        const QString scheme = url.scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            st.fail(HttpFailureKind::unreachable, QStringLiteral("unsupported scheme"));
        QNetworkRequest req(url);
        if (scheme == QLatin1String("https")) req.setSslConfiguration(secureTlsConfiguration());
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        req.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
        // HTTP/2 as the platform speaks it opens a stream's flow-control
        // window again as soon as data frames come in, whatever the reader
        // took, so a fast server fills memory past any read-ahead limit.
        req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        // Zero turns Qt's transfer timeout off too.
        if (streaming) req.setTransferTimeout(int(std::max<qint64>(0, request.timeout.count())));
        const bool foreign = !sameOrigin(url, first);
        QList<QByteArray> seen;
        for (const auto& [name, value] : headers.fields()) {
            if (foreign && isCredentialHeader(name)) continue;
            const QByteArray lower = name.toLower();
            if (seen.contains(lower)) continue;
            seen.append(lower);
            req.setRawHeader(name, headers.values(name).join(", "));
        }
        // Qt knows that a HEAD answer has no body only when it is sent as
        // HEAD; as a custom verb it waits for the announced length.
        ReplyPtr reply(method == "HEAD" ? manager->head(req) : manager->sendCustomRequest(req, method, body));
        limitReadAhead(reply.get());
        st.current = reply.get();
        st.body.clear();
        const qint64 maxBody = request.maxBodyBytes;
        Exchange* state = &st;
        st.links.push_back(QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [state, maxBody, streaming] {
            if (streaming || !state->current) return;
            const QVariant length = state->current->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > maxBody) state->refuseBody();
        }));
        // Once the handshake is done, before anything is sent: a certificate
        // whose subjectAltName leaves the host out is refused.
        if (scheme == QLatin1String("https")) {
            QNetworkReply* hop = reply.get();
            const QString host = url.host(QUrl::FullyEncoded);
            st.links.push_back(QObject::connect(hop, &QNetworkReply::encrypted, hop, [state, hop, host] {
                if (certificateNamesHost(hop->sslConfiguration().peerCertificate(), host)) return;
                state->certificateErrors.append(certificateNotForHost(host));
                state->wrongHost = true;
                hop->abort();
            }));
        }
        st.links.push_back(QObject::connect(reply.get(), &QNetworkReply::sslErrors, reply.get(),
                                            [state](const QList<QSslError>& errors) {
                                                for (const QSslError& e : errors)
                                                    state->certificateErrors.append(e.errorString());
                                            }));
        if (!streaming) {
            st.links.push_back(QObject::connect(reply.get(), &QIODevice::readyRead, reply.get(), [state, maxBody] {
                if (state->current && !state->tooLarge) state->take(maxBody);
            }));
        }
        if (request.cancellation) {
            st.links.push_back(QObject::connect(request.cancellation.get(), &HttpCancellation::cancelled, reply.get(),
                                                [state] {
                                                    state->cancelled = true;
                                                    state->abort();
                                                }));
        }
        co_await ReplyWait{reply.get(), streaming ? ReplyWait::Mode::Head : ReplyWait::Mode::Finished};
        const int status = statusOf(reply.get());
        // A stream whose head came is handed over even when its body already
        // broke: its reads give the bytes that arrived, then the failure.
        if (st.timedOut || st.cancelled || st.tooLarge || status == 0 ||
            (!streaming && reply->isFinished() && isTransportError(reply->error(), status)))
            st.failTransport(reply->error());
        const auto location = reply->rawHeader("Location");
        if (!isRedirectStatus(status) || request.maxRedirects <= 0 || location.isEmpty()) co_return reply;
        if (hop >= request.maxRedirects) st.fail(HttpFailureKind::unreachable, QStringLiteral("too many redirects"));
        // The platform's connections give no peer address: a target's name
        // is judged by what it resolves to.
        const RedirectHops::Hop judged = co_await hops.next(url, location);
        if (st.timedOut || st.cancelled || (request.cancellation && request.cancellation->isCancelled())) {
            st.cancelled = st.cancelled || !st.timedOut;
            st.failTransport(QNetworkReply::OperationCanceledError);
        }
        if (judged.url.isEmpty()) st.fail(HttpFailureKind::unreachable, judged.refusal);
        const QUrl next = judged.url;
        if (status == 303 ? method != "HEAD" : ((status == 301 || status == 302) && method == "POST")) {
            method = "GET";
            body.clear();
            headers.remove("Content-Type");
            headers.remove("Content-Length");
        }
        url = next;
        st.method = method;
        st.url = url;
    }
}

QCoro::Task<HttpClientResponse> HttpClient::send(HttpClientRequest request) {
    Exchange st;
    std::optional<Deadline> deadline = armDeadline(request.timeout, st, timers_);
    ReplyPtr reply;
    try {
        reply = co_await exchange(manager_, request, false, st);
        st.take(request.maxBodyBytes);
        if (st.tooLarge) st.failTransport(QNetworkReply::OperationCanceledError);
    } catch (...) {
        if (st.tooLarge) {
            // The connection that carried it goes (the platform would read
            // on to keep it), and the pages the body took go back.
            reply.reset();
            manager_->clearConnectionCache();
            trimFreedMemorySoon();
        }
        throw;
    }
    if (deadline) deadline->disarm();
    HttpClientResponse response{statusOf(reply.get()), headersOf(reply.get()), std::exchange(st.body, {}), st.url};
    if (auto cut = shortBody(reply.get(), st.method, response.status, response.body.size()))
        st.fail(HttpFailureKind::unreachable, *cut, response.status);
    if (st.method != "HEAD" && inflatesCoding(request.headers, reply->rawHeader("Content-Encoding"))) {
        try {
            BodyInflater inflater;
            response.body = inflater.feed(response.body, request.maxBodyBytes);
        } catch (const std::runtime_error& e) {
            st.fail(HttpFailureKind::unreadableBody, QString::fromUtf8(e.what()), response.status);
        }
        response.decompressed = true;
    }
    if ((response.status >= 200 && response.status < 300) || request.acceptAnyStatus ||
        request.passThrough.contains(response.status))
        co_return response;
    st.fail(HttpFailureKind::httpStatus, QStringLiteral("HTTP %1").arg(response.status), response.status,
            std::move(response.body));
}

nlohmann::ordered_json HttpClient::decodeJson(const QByteArray& body, const QUrl& url) {
    // Servers may start a body with a byte order mark; the text after it
    // is read with every check of the one JSON reader.
    QByteArrayView text(body);
    if (text.startsWith("\xEF\xBB\xBF")) text = text.sliced(3);
    try {
        return parseJson(std::string_view(text.data(), std::size_t(text.size())));
    } catch (const JsonDecodeError& e) {
        throw HttpFailure(HttpFailureKind::unreadableBody,
                          redactedUrl(url) + QStringLiteral(": unreadable JSON: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<nlohmann::ordered_json> HttpClient::json(QByteArray method, QUrl url, HttpHeaders headers,
                                                     std::optional<nlohmann::ordered_json> body,
                                                     std::chrono::milliseconds timeout) {
    HttpClientRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.timeout = timeout;
    request.headers.add("Accept", "application/json");
    for (const auto& [name, value] : headers.fields()) {
        if (HttpHeaders::sameName(name, "Accept")) request.headers.remove("Accept");
    }
    for (const auto& [name, value] : headers.fields()) request.headers.add(name, value);
    if (body) {
        if (!request.headers.contains("Content-Type")) request.headers.add("Content-Type", "application/json");
        request.body = QByteArray::fromStdString(body->dump());
    }
    const HttpClientResponse response = co_await send(std::move(request));
    co_return decodeJson(response.body, response.url);
}

QCoro::Task<std::unique_ptr<HttpStream>> HttpClient::stream(HttpClientRequest request, std::optional<ByteRange> range) {
    if (range) request.headers.set("Range", rangeHeader(*range));
    // A stream gets a manager of its own: a reply aborted in the middle of
    // its body leaves the shared manager reading the rest of it to keep the
    // connection, which never ends for an endless body. Dropping the manager
    // closes the connection.
    std::unique_ptr<QNetworkAccessManager> manager(new QNetworkAccessManager);
    manager->setProxy(manager_->proxy());
    Exchange st;
    std::optional<Deadline> deadline = armDeadline(request.timeout, st, timers_);
    ReplyPtr reply = co_await exchange(manager.get(), request, true, st);
    const int status = statusOf(reply.get());
    if (!((status >= 200 && status < 300) || request.acceptAnyStatus || request.passThrough.contains(status))) {
        // Read the error body for the caller, up to the cap and still under
        // the deadline (the platform holds only its read-ahead of it).
        QByteArray errorBody;
        for (;;) {
            errorBody += reply->read(request.maxBodyBytes - errorBody.size());
            if (errorBody.size() >= request.maxBodyBytes || (reply->isFinished() && reply->bytesAvailable() == 0) ||
                st.timedOut || st.cancelled)
                break;
            co_await ReplyWait{reply.get(), ReplyWait::Mode::Data};
        }
        if (st.timedOut || st.cancelled) st.failTransport(reply->error());
        st.fail(HttpFailureKind::httpStatus, QStringLiteral("HTTP %1").arg(status), status, std::move(errorBody));
    }
    if (deadline) deadline->disarm();
    std::unique_ptr<HttpStream> stream(
        new HttpStream(std::move(manager), std::move(reply), st.method, request.cancellation));
    stream->status_ = status;
    stream->url_ = st.url;
    if (st.method != "HEAD" && inflatesCoding(request.headers, stream->reply_->rawHeader("Content-Encoding"))) {
        stream->inflater_ = std::make_unique<BodyInflater>();
        stream->maxInflatedBytes_ = request.maxBodyBytes;
    }
    co_return stream;
}

HttpStream::HttpStream(std::unique_ptr<QNetworkAccessManager> manager, ReplyPtr reply, QByteArray method,
                       std::shared_ptr<HttpCancellation> cancellation)
    : manager_(std::move(manager)),
      reply_(std::move(reply)),
      method_(std::move(method)),
      cancellation_(std::move(cancellation)) {
    headers_ = headersOf(reply_.get());
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid()) contentLength_ = length.toLongLong();
    if (cancellation_) {
        cancelLink_ = QObject::connect(cancellation_.get(), &HttpCancellation::cancelled, reply_.get(), [this] { cancel(); });
        if (cancellation_->isCancelled()) cancel();
    }
}

// Waits for body bytes or the end of the reply; cancel() resumes it too, so a
// read never stays suspended on a reply that was dropped under it.
struct HttpStream::DataWait {
    HttpStream* stream;
    bool await_ready() const {
        return stream->cancelled_ || !stream->reply_ || ReplyWait::satisfied(stream->reply_.get(), ReplyWait::Mode::Data);
    }
    void await_suspend(std::coroutine_handle<> handle) {
        stream->reader_ = handle;
        QNetworkReply* reply = stream->reply_.get();
        HttpStream* s = stream;
        auto check = [s, reply] {
            if (ReplyWait::satisfied(reply, ReplyWait::Mode::Data)) s->wakeReader();
        };
        stream->readerLinks_ = {QObject::connect(reply, &QNetworkReply::finished, reply, check),
                                QObject::connect(reply, &QIODevice::readyRead, reply, check)};
    }
    void await_resume() const noexcept {}
};

void HttpStream::wakeReader() {
    for (const QMetaObject::Connection& link : std::exchange(readerLinks_, {})) QObject::disconnect(link);
    if (const auto handle = std::exchange(reader_, nullptr)) resumeLater(handle);
}

HttpStream::~HttpStream() {
    // A read still waiting belongs to a caller that dropped the stream under
    // it; it is not resumed into a stream that is gone.
    for (const QMetaObject::Connection& link : std::exchange(readerLinks_, {})) QObject::disconnect(link);
    reader_ = nullptr;
    release();
}

void HttpStream::release() {
    // The reply is deleted later; the link must not outlive this stream.
    QObject::disconnect(cancelLink_);
    reply_.reset();
    // Deleted from the event loop, as cancel() may run inside a signal; a
    // zero timer rather than deleteLater so that nested loops run it too.
    if (manager_) QTimer::singleShot(0, [manager = manager_.release()] { delete manager; });
}

bool HttpStream::atEnd() const {
    return !reply_ || (reply_->isFinished() && reply_->bytesAvailable() == 0);
}

void HttpStream::cancel() {
    cancelled_ = true;
    release();
    wakeReader();
}

QCoro::Task<QByteArray> HttpStream::read(qint64 maxBytes) {
    for (;;) {
        if (cancelled_ || !reply_)
            throw HttpFailure(HttpFailureKind::cancelled, describeExchange(method_, url_, QStringLiteral("cancelled")));
        if (reply_->bytesAvailable() > 0) {
            QByteArray piece = reply_->read(maxBytes);
            received_ += piece.size();
            if (inflater_) {
                try {
                    piece = inflater_->feed(piece, maxInflatedBytes_);
                } catch (const std::runtime_error& e) {
                    throw HttpFailure(HttpFailureKind::unreadableBody,
                                      describeExchange(method_, url_, QString::fromUtf8(e.what())), status_);
                }
                // A coded piece may inflate to nothing yet; read on.
                if (piece.isEmpty()) continue;
            }
            co_return piece;
        }
        if (reply_->isFinished()) {
            const auto error = reply_->error();
            // Qt reports an error status (404, 500, ...) as an error of the
            // reply; for an answer the caller accepted, the body just ends.
            if (error == QNetworkReply::NoError || !isTransportError(error, status_)) {
                if (auto cut = shortBody(reply_.get(), method_, status_, received_))
                    throw HttpFailure(HttpFailureKind::unreachable, describeExchange(method_, url_, *cut), status_);
                co_return QByteArray();
            }
            const HttpFailureKind kind = error == QNetworkReply::TimeoutError ? HttpFailureKind::timeout
                                         : error == QNetworkReply::SslHandshakeFailedError
                                             ? HttpFailureKind::tls
                                             : HttpFailureKind::unreachable;
            throw HttpFailure(kind, describeExchange(method_, url_, errorName(error)), status_);
        }
        co_await DataWait{this};
    }
}

}  // namespace tavro
