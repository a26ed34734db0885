/*
 * request builds a fresh client and body for each call and sorts the reply into three outcomes: a
 * SourceException when the HTTP call fails, a TavroGraphqlError when the reply lists errors,
 * otherwise the data member. The public creds are read anew each time, so a test can swap the
 * token between requests.
 */
#pragma once

// A plain own-server client over HTTP for tests against FakeTavroServer:
// {"query", "variables"} posted to "<server>/api/graphql" with the bearer
// token; GraphQL errors become TavroGraphqlError with the answer's data.
#include "player/core/sources/tavro/tavro_client.h"
#include "player/foundation/http/http_client.h"

namespace tavro::test {

class HttpTavroClient : public TavroClient {
public:
    explicit HttpTavroClient(TavroCredentials credentials) : creds(std::move(credentials)) {}

    QCoro::Task<Json> request(QString document, Json variables,
                              std::optional<std::chrono::milliseconds> timeout = std::nullopt) override {
        const QString server = creds.serverUrl.value_or(QString());
        HttpHeaders headers;
        headers.set("Authorization", "Bearer " + creds.accessToken.toUtf8());
        HttpClient client;
        Json answer;
        Json body = Json::object();
        body["query"] = document.toStdString();
        body["variables"] = variables;
        const QByteArray method = QByteArrayLiteral("POST");
        const QUrl url(server + QStringLiteral("/api/graphql"));
        const std::chrono::milliseconds limit = timeout.value_or(std::chrono::seconds(15));
        try {
            answer = co_await client.json(method, url, headers, body, limit);
        } catch (const HttpFailure& failure) {
            // Status 401 becomes unauthorized; any other HttpFailure, for instance one with status
            // 500, becomes unreachable.
            throw SourceException(failure.status() == 401 ? SourceErrorKind::unauthorized : SourceErrorKind::unreachable,
                                  failure.message());
        }
        // A reply without data yields a null Json, which is returned as it is when there are no
        // errors either.
        const Json data = answer.contains("data") ? answer["data"] : Json();
        // An empty errors array counts as success. With several errors, the first one supplies the
        // message.
        if (answer.contains("errors") && answer["errors"].is_array() && !answer["errors"].empty()) {
            const auto message = jsonText(answer["errors"][0], "message").value_or(QStringLiteral("GraphQL error"));
            // Partial data travels with the error only when it is an object, so "data": null
            // arrives as nullopt.
            throw TavroGraphqlError(message, data.is_object() ? std::optional<Json>(data) : std::nullopt);
        }
        co_return data;
    }
    QCoro::Task<TavroCredentials> credentials() override { co_return TavroCredentials(creds); }
    QCoro::Task<std::optional<QString>> ensureValidMediaToken() override { co_return std::optional<QString>(mediaToken); }
    const SourceStatusNotifier& connectionStatus() const override { return status; }

    TavroCredentials creds;
    std::optional<QString> mediaToken;
    SourceStatusNotifier status;
};

}  // namespace tavro::test
