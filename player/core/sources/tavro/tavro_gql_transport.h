#pragma once

// The wire side of the own server's GraphQL: a request posted to
// "<server>/api/graphql" or tunnelled through the peer link to the server's
// node, and every failure turned into a SourceException. Transports hold no
// state; tokens, renewal and status live in the client.
#include "player/core/p2p/p2p_service.h"
#include "player/core/sources/connection/source_http.h"
#include "player/core/sources/factories/source_kind_kits.h"
#include "player/domain/source_exception.h"
#include "player/foundation/json/json.h"

#include <QUrl>

#include <exception>
#include <memory>
#include <optional>

namespace tavro {

// A GraphQL error answer of the own server: the first error's message, and
// the answer's data object when the server sent one beside the errors.
class TavroGraphqlError : public SourceException {
public:
    explicit TavroGraphqlError(QString message, std::optional<Json> partialData = std::nullopt)
        : SourceException(SourceErrorKind::server, std::move(message)), partialData_(std::move(partialData)) {}
    const std::optional<Json>& partialData() const { return partialData_; }

private:
    std::optional<Json> partialData_;
};

// "unauthorized", "unauthenticated" or "authentication required", in any
// letter case.
bool isTavroAuthError(const QString& message);
// A server that lacks a field: "Cannot query field" or "Unknown argument" in
// the message of a SourceException (none without a message) or the text of
// any other failure.
bool isUnknownFieldError(const std::exception& error);
bool isUnknownFieldError(std::exception_ptr error);

// A new map with "__typename" = "RootQueryType" (or "RootMutationType")
// first, then the data's entries; the data's own "__typename" wins.
Json rootQuery(const Json& data);
Json rootMutation(const Json& data);

class HttpTavroTransport : public TavroGqlTransport {
public:
    // `serverUrl` is stored without a trailing "/".
    HttpTavroTransport(std::shared_ptr<SourceHttp> http, const QString& serverUrl);
    QCoro::Task<Json> send(QString query, Json variables, GqlOptions options = {}) override;
    const QUrl& endpoint() const { return endpoint_; }

private:
    std::shared_ptr<SourceHttp> http_;
    QUrl endpoint_;
};

// Through the peer link. A tunnel failure of a query-only document is sent
// once more at once; mutations are never sent twice.
class P2pTavroTransport : public TavroGqlTransport {
public:
    P2pTavroTransport(std::shared_ptr<P2pService> service, QString nodeAddr);
    QCoro::Task<Json> send(QString query, Json variables, GqlOptions options = {}) override;

private:
    std::shared_ptr<P2pService> service_;
    QString nodeAddr_;
};

}  // namespace tavro
