#include "player/core/sources/connection/source_http.h"

#include "player/domain/source_exception.h"
#include "player/foundation/http/http_failure.h"

namespace tavro {

namespace {

SourceException statusFailure(int status) {
    switch (status) {
    case 401:
        return SourceException(SourceErrorKind::unauthorized);
    case 403:
        return SourceException::ofFault(SourceFault::serverRefused, std::nullopt, SourceErrorKind::server);
    case 404:
        return SourceException(SourceErrorKind::notFound);
    default:
        return SourceException::ofFault(SourceFault::serverHttp, QString::number(status), SourceErrorKind::server);
    }
}

}  // namespace

SourceHttp::SourceHttp(std::shared_ptr<HttpClient> client) : client_(std::move(client)) {}

QCoro::Task<HttpClientResponse> SourceHttp::send(QByteArray method, QUrl uri, HttpHeaders headers,
                                                 std::optional<Json> body, QSet<int> passThrough,
                                                 std::chrono::milliseconds timeout) {
    HttpClientRequest request;
    request.method = method;
    request.url = uri;
    request.headers = headers;
    if (body) {
        if (!request.headers.contains("Content-Type")) request.headers.set("Content-Type", "application/json; charset=utf-8");
        request.body = dumpJsonBytes(*body);
    }
    request.passThrough = passThrough;
    request.timeout = timeout;  // the deadline aborts the request when it expires
    try {
        co_return co_await client_->send(std::move(request));
    } catch (const SourceException&) {
        throw;
    } catch (const HttpFailure& failure) {
        if (failure.kind() == HttpFailureKind::httpStatus) throw statusFailure(failure.status());
        throw SourceException(SourceErrorKind::unreachable);
    } catch (...) {
        throw SourceException(SourceErrorKind::unreachable);
    }
}

QCoro::Task<Json> SourceHttp::json(QByteArray method, QUrl uri, HttpHeaders headers, std::optional<Json> body,
                                   std::chrono::milliseconds timeout) {
    HttpHeaders merged;
    merged.set("Accept", "application/json");
    for (const auto& field : headers.fields()) merged.set(field.first, field.second);
    auto response = co_await send(method, uri, merged, body, {}, timeout);
    try {
        co_return parseJson(response.body);
    } catch (const JsonDecodeError&) {
        throw SourceException::ofFault(SourceFault::serverUnreadable, std::nullopt, SourceErrorKind::server);
    }
}

const Provider<std::shared_ptr<HttpClient>> sourceHttpClientProvider{
    "sourceHttpClientProvider", [](Ref) { return std::make_shared<HttpClient>(); }};

const Provider<std::shared_ptr<SourceHttp>> sourceHttpProvider{
    "sourceHttpProvider", [](Ref ref) { return std::make_shared<SourceHttp>(ref.watch(sourceHttpClientProvider)); }};

}  // namespace tavro
