#include "player/core/sources/tavro/tavro_gql_transport.h"

#include "player/graphql/gql_document.h"

namespace tavro {

namespace {

QString firstErrorMessage(const Json& error) {
    if (error.is_object()) {
        const auto it = error.find("message");
        if (it != error.end() && it->is_string()) return QString::fromStdString(it->get<std::string>());
        return QString();
    }
    if (error.is_string()) return QString::fromStdString(error.get<std::string>());
    return QString::fromStdString(error.dump());
}

Json withRoot(const Json& data, const char* typeName) {
    Json out = Json::object();
    const auto own = data.is_object() ? data.find("__typename") : data.end();
    out["__typename"] = (data.is_object() && own != data.end()) ? *own : Json(typeName);
    if (data.is_object())
        for (auto it = data.begin(); it != data.end(); ++it)
            if (it.key() != "__typename") out[it.key()] = it.value();
    return out;
}

bool mentionsUnknownField(const QString& text) {
    return text.contains(QLatin1String("Cannot query field")) || text.contains(QLatin1String("Unknown argument"));
}

}  // namespace

bool isTavroAuthError(const QString& message) {
    const QString lower = message.toLower();
    return lower.contains(QLatin1String("unauthorized")) || lower.contains(QLatin1String("unauthenticated")) ||
           lower.contains(QLatin1String("authentication required"));
}

bool isUnknownFieldError(const std::exception& error) {
    if (const auto* source = dynamic_cast<const SourceException*>(&error))
        return source->message() && mentionsUnknownField(*source->message());
    return mentionsUnknownField(QString::fromUtf8(error.what()));
}

bool isUnknownFieldError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return isUnknownFieldError(e);
    } catch (...) {
        return false;
    }
}

Json rootQuery(const Json& data) { return withRoot(data, "RootQueryType"); }
Json rootMutation(const Json& data) { return withRoot(data, "RootMutationType"); }

// ---- HTTP ------------------------------------------------------------------

HttpTavroTransport::HttpTavroTransport(std::shared_ptr<SourceHttp> http, const QString& serverUrl)
    : http_(std::move(http)), endpoint_(serverUrl + QStringLiteral("/api/graphql")) {}

QCoro::Task<Json> HttpTavroTransport::send(QString query, Json variables, GqlOptions options) {
    HttpHeaders headers;
    headers.set("Content-Type", "application/json");
    if (options.token) headers.set("Authorization", "Bearer " + options.token->toUtf8());
    if (options.deviceProfile) headers.set("X-Tavro-Device-Profile", options.deviceProfile->toHeaderValue().toUtf8());
    Json body = Json::object();
    body["query"] = query.toStdString();
    body["variables"] = variables.is_object() ? std::move(variables) : Json::object();
    const std::chrono::milliseconds timeout = options.timeout.value_or(SourceHttp::defaultTimeout);
    const QByteArray method = QByteArrayLiteral("POST");
    std::optional<Json> payload(std::move(body));
    const Json reply = co_await http_->json(method, endpoint_, headers, payload, timeout);
    if (!reply.is_object()) throw SourceException::ofFault(SourceFault::serverUnreadable);
    const auto errors = reply.find("errors");
    const auto data = reply.find("data");
    const bool hasData = data != reply.end() && data->is_object();
    if (errors != reply.end() && errors->is_array() && !errors->empty()) {
        const QString message = firstErrorMessage(errors->front());
        if (isTavroAuthError(message)) throw SourceException(SourceErrorKind::unauthorized, message);
        throw TavroGraphqlError(message, hasData ? std::optional<Json>(*data) : std::nullopt);
    }
    if (!hasData) throw SourceException::ofFault(SourceFault::serverNoData);
    co_return *data;
}

// ---- Peer link -------------------------------------------------------------

P2pTavroTransport::P2pTavroTransport(std::shared_ptr<P2pService> service, QString nodeAddr)
    : service_(std::move(service)), nodeAddr_(std::move(nodeAddr)) {}

QCoro::Task<Json> P2pTavroTransport::send(QString query, Json variables, GqlOptions options) {
    const std::optional<QString> profile =
        options.deviceProfile ? std::optional<QString>(options.deviceProfile->toHeaderValue()) : std::nullopt;
    const std::optional<QString> token = options.token;
    const Json sent = variables.is_object() ? std::move(variables) : Json::object();
    const bool repeatable = gql::isQueryOnlyText(query);
    std::shared_ptr<P2pService> service = service_;
    const QString node = nodeAddr_;
    for (int attempt = 0;; ++attempt) {
        std::exception_ptr failure;
        try {
            if (!service) throw P2pConnectError(QStringLiteral("The peer link is not available"));
            co_return co_await service->sendGraphQLRequest(node, query, sent, token, profile);
        } catch (const P2pGraphQLError& e) {
            if (isTavroAuthError(e.message())) throw SourceException(SourceErrorKind::unauthorized, e.message());
            throw TavroGraphqlError(e.message());
        } catch (const P2pConnectError& e) {
            throw SourceException(SourceErrorKind::unreachable, QString::fromUtf8(e.what()));
        } catch (const std::exception& e) {
            if (attempt > 0 || !repeatable) throw SourceException(SourceErrorKind::unreachable, QString::fromUtf8(e.what()));
        }
    }
}

}  // namespace tavro
