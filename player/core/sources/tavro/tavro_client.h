#pragma once

// The own-server client: every GraphQL request of one own-server source with
// the account's token (and this device's profile), the stored credentials, a
// media token for stream URLs, and the connection status. TavroClient is what
// callers (playback, casting, the source) use; TavroServerClient is the one
// real client, which renews tokens, retries once and falls back to older
// documents. Playback tests use fakes of the interface.
#include "player/core/p2p/media_proxy.h"
#include "player/core/sources/compatibility/server_compatibility.h"
#include "player/core/sources/factories/source_kind_kits.h"
#include "player/core/sources/tavro/tavro_gql_transport.h"
#include "player/domain/media_source.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/async/shared_future.h"
#include "player/foundation/json/json.h"
#include "player/graphql/gql_document.h"

#include <QCoro/QCoroTask>
#include <QSet>

#include <chrono>
#include <memory>
#include <optional>

namespace tavro {

class TavroClient {
public:
    virtual ~TavroClient() = default;

    // Sends one operation; answers its data map. Failures arrive as
    // SourceException (a GraphQL error as TavroGraphqlError); other failures
    // pass as they are.
    virtual QCoro::Task<Json> request(QString document, Json variables,
                                      std::optional<std::chrono::milliseconds> timeout = std::nullopt) = 0;
    // `request` that sends `fallback` instead once the server has shown it
    // lacks a field of `document`. The plain form sends `document` only.
    virtual QCoro::Task<Json> query(QString document, QString fallback, Json variables);
    // The cached credentials; fails with SourceException.
    virtual QCoro::Task<TavroCredentials> credentials() = 0;
    // A media token valid for more than an hour, or none.
    virtual QCoro::Task<std::optional<QString>> ensureValidMediaToken() = 0;
    virtual const SourceStatusNotifier& connectionStatus() const = 0;
    // Probes the server; stopRetrying when only a new sign-in can help. Never
    // fails.
    virtual QCoro::Task<ConnectionCheckResult> checkConnection();
    // What the server reports about versions; none when it cannot be asked.
    // Never fails.
    virtual QCoro::Task<std::optional<ServerCompatibilityInfo>> fetchCompatibility();
    virtual void dispose() {}

    // The parsed documents, printed.
    QCoro::Task<Json> request(const gql::GqlDocument& document, Json variables = Json::object(),
                              std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    QCoro::Task<Json> query(const gql::GqlDocument& document, const gql::GqlDocument& fallback, Json variables);
};

class TavroServerClient : public TavroClient, public std::enable_shared_from_this<TavroServerClient> {
public:
    // `clock` decides when a media token counts as expiring.
    static std::shared_ptr<TavroServerClient> create(TavroClientParts parts, Clock& clock = Clock::system());

    using TavroClient::query;
    using TavroClient::request;
    QCoro::Task<Json> request(QString document, Json variables,
                              std::optional<std::chrono::milliseconds> timeout = std::nullopt) override;
    QCoro::Task<Json> query(QString document, QString fallback, Json variables) override;
    QCoro::Task<TavroCredentials> credentials() override;
    QCoro::Task<std::optional<QString>> ensureValidMediaToken() override;
    const SourceStatusNotifier& connectionStatus() const override { return *status_; }
    QCoro::Task<ConnectionCheckResult> checkConnection() override;
    QCoro::Task<std::optional<ServerCompatibilityInfo>> fetchCompatibility() override;
    void dispose() override;

    // Operations answered from their fallback documents from now on.
    const QSet<QString>& downgraded() const { return downgraded_; }

private:
    TavroServerClient(TavroClientParts parts, Clock& clock);

    QCoro::Task<Json> send(QString text, Json variables, GqlOptions options);
    QCoro::Task<std::optional<QString>> renewAccessToken();
    QCoro::Task<std::optional<QString>> renewMediaToken();
    void noteFailure(const SourceException& failure);

    TavroClientParts parts_;
    Clock& clock_;
    std::optional<TavroCredentials> cache_;
    SingleFlight<TavroCredentials> load_;
    SingleFlight<std::optional<QString>> accessRenewal_;
    SingleFlight<std::optional<QString>> mediaRenewal_;
    std::unique_ptr<SourceStatusNotifier> status_;
    QSet<QString> downgraded_;
};

// Holds the proxy target for owner (peer = node address, auth token = access
// token) and answers the target's loopback base URL; fails with the proxy's
// errors.
QCoro::Task<QString> tavroProxyBase(std::shared_ptr<MediaProxy> proxy, TavroCredentials credentials, ProxyOwner owner,
                                    QString target);

}  // namespace tavro
