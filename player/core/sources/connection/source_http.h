#pragma once

// The one HTTP layer of the sources: every failure becomes a SourceException
// (transport failures kind unreachable, statuses mapped), JSON bodies decoded
// strictly. Redirects keep credentials on their origin and TLS is verified
// (the HTTP client's rules).
#include "player/foundation/http/http_client.h"
#include "player/foundation/json/json.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>
#include <QSet>

#include <memory>
#include <optional>

namespace tavro {

class SourceHttp {
public:
    static constexpr std::chrono::seconds defaultTimeout{15};

    explicit SourceHttp(std::shared_ptr<HttpClient> client);

    QCoro::Task<HttpClientResponse> send(QByteArray method, QUrl uri, HttpHeaders headers = {},
                                         std::optional<Json> body = std::nullopt, QSet<int> passThrough = {},
                                         std::chrono::milliseconds timeout = defaultTimeout);
    QCoro::Task<Json> json(QByteArray method, QUrl uri, HttpHeaders headers = {},
                           std::optional<Json> body = std::nullopt,
                           std::chrono::milliseconds timeout = defaultTimeout);

private:
    std::shared_ptr<HttpClient> client_;
};

// A substitute client can be put in by overriding this provider.
extern const Provider<std::shared_ptr<HttpClient>> sourceHttpClientProvider;

extern const Provider<std::shared_ptr<SourceHttp>> sourceHttpProvider;

}  // namespace tavro
