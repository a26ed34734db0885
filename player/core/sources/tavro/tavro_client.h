#pragma once

// The own-server client as playback and casting use it: GraphQL requests
// with the client's token (and this device's profile), the stored
// credentials, a media token for stream URLs, and the connection status.
// The own-server client module implements it; playback tests use a fake.
#include "player/core/p2p/media_proxy.h"
#include "player/core/sources/factories/source_kind_kits.h"
#include "player/domain/media_source.h"
#include "player/foundation/json/json.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace tavro {

// A GraphQL error answer of the own server; it may carry the data the server
// answered besides the errors.
class TavroGraphqlError : public SourceException {
public:
    explicit TavroGraphqlError(QString message, std::optional<Json> partialData = std::nullopt)
        : SourceException(SourceErrorKind::server, std::move(message)), partialData_(std::move(partialData)) {}
    const std::optional<Json>& partialData() const { return partialData_; }

private:
    std::optional<Json> partialData_;
};

class TavroClient {
public:
    virtual ~TavroClient() = default;

    // Sends one operation; answers its data map. Failures arrive as
    // SourceException (a GraphQL error as TavroGraphqlError); other failures
    // pass as they are.
    virtual QCoro::Task<Json> request(QString document, Json variables,
                                      std::optional<std::chrono::milliseconds> timeout = std::nullopt) = 0;
    // The cached credentials; fails with SourceException.
    virtual QCoro::Task<TavroCredentials> credentials() = 0;
    // A media token valid for more than an hour, or none.
    virtual QCoro::Task<std::optional<QString>> ensureValidMediaToken() = 0;
    virtual const SourceStatusNotifier& connectionStatus() const = 0;
};

// Holds the proxy target for owner (peer = node address, auth token = access
// token) and answers the target's loopback base URL; fails with the proxy's
// errors.
QCoro::Task<QString> tavroProxyBase(std::shared_ptr<MediaProxy> proxy, TavroCredentials credentials, ProxyOwner owner,
                                    QString target);

}  // namespace tavro
