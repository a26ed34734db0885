#pragma once

// One Stash server at the one address the user typed: GraphQL over POST at
// "/graphql" under that address, the API key (when there is one) in the
// "ApiKey" header. The connection holder checks the address before the first
// request and again after a request could not reach it; every check of one
// moment is shared by all callers.
#include "player/core/sources/connection/source_http.h"
#include "player/core/sources/factories/source_kind_kits.h"
#include "player/core/sources/stash/stash_media_source.h"
#include "player/foundation/async/shared_future.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tavro {

// "query SystemStatus {\n  systemStatus { status }\n}"
extern const char* const kStashStatusDocument;

// `path` (with its query) under `base`: the base's path is put in front
// unless `path` already starts with it; the base's query and fragment are
// dropped.
QUrl stashUnder(const QUrl& base, const QString& path);

// Whether the server at `base` answers at all (5 s): any HTTP answer counts,
// a refusal (401 for a missing key) too; only no answer is false.
QCoro::Task<bool> stashProbe(std::shared_ptr<SourceHttp> http, QUrl base, TokenGetter apiKey);

// Whether the server refuses the status query without a key (5 s): false
// when it is answered, true when it is refused as unauthorized; any other
// failure reaches the caller.
QCoro::Task<bool> stashRefusesWithoutKey(std::shared_ptr<SourceHttp> http, QUrl base);

class SingleConnection : public std::enable_shared_from_this<SingleConnection> {
public:
    using Check = std::function<QCoro::Task<bool>(QUrl base)>;

    static std::shared_ptr<SingleConnection> create(ServerConnection connection, Check check);

    // The address once a check found it usable; kind unreachable otherwise.
    QCoro::Task<QUrl> base();
    // Runs (or joins) a check and waits for it.
    QCoro::Task<void> refresh();
    // A request could not reach the server: check again (not awaited).
    void reportFailure(const QUrl& base);
    void dispose();

    SourceStatusNotifier* status() const { return status_.get(); }
    bool healthy() const { return healthy_; }
    const ServerConnection& connection() const { return connection_; }

private:
    SingleConnection(ServerConnection connection, Check check);
    QCoro::Task<bool> check();
    QCoro::Task<bool> runCheck();
    static QCoro::Task<bool> checkThrough(std::weak_ptr<SingleConnection> weak);
    static QCoro::Task<void> recheck(std::shared_ptr<SingleConnection> self);

    ServerConnection connection_;
    Check check_;
    std::unique_ptr<SourceStatusNotifier> status_;
    bool healthy_ = false;
    bool disposed_ = false;
    std::unique_ptr<SingleFlight<bool>> inFlight_;
};

class RestStashClient final : public StashClient {
public:
    RestStashClient(std::shared_ptr<SingleConnection> connection, std::shared_ptr<SourceHttp> http, TokenGetter apiKey,
                    std::function<void()> onUnauthorized);

    QCoro::Task<QMap<QString, QString>> headers() override;
    QCoro::Task<QueryItems> receiverQuery() override;
    // The "data" object of the answer; GraphQL errors fail (schema mismatches
    // as unsupported), and so does an answer carrying errors beside data.
    QCoro::Task<Json> query(QString document, Json variables) override;
    QCoro::Task<QString> text(QString path) override;
    QCoro::Task<QUrl> url(QString path) override;
    // Succeeds when the server reports the status "OK".
    QCoro::Task<void> checkStatus();

    const std::shared_ptr<SingleConnection>& connection() const { return connection_; }

private:
    QCoro::Task<std::optional<QString>> key();
    // What the server answered a request of `base`: unreachable makes the
    // connection check again, unauthorized tells the owner.
    void failed(const SourceException& failure, const QUrl& base);
    QCoro::Task<Json> post(QString document, Json variables);
    QCoro::Task<QString> fetchText(QString path);
    QCoro::Task<QUrl> urlOf(QString path);

    std::shared_ptr<SingleConnection> connection_;
    std::shared_ptr<SourceHttp> http_;
    TokenGetter apiKey_;
    std::function<void()> onUnauthorized_;
};

}  // namespace tavro
