#include "player/core/p2p/relay_list.h"

#include "player/core/logging/log_line.h"
#include "player/core/relay/relay_settings.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/http/http_client.h"
#include "player/foundation/json/json.h"

#include <QDebug>
#include <QUrl>

namespace tavro {

namespace {

const QString relayCacheKey = QStringLiteral("p2p_relays");

QStringList validRelayTexts(const Json& list) {
    QVariantList texts;
    for (const Json& entry : list) {
        if (entry.is_string()) texts << QString::fromStdString(entry.get<std::string>());
    }
    return validRelayUrls(texts);
}

QCoro::Task<QStringList> fetchRelays(RelayListSources sources) {
    if (sources.origin.isEmpty()) {
        logLine(QStringLiteral("[P2P] No relay service in this build to ask for the relay list, falling back"));
        co_return QStringList();
    }
    std::unique_ptr<HttpClient> own;
    HttpClient* http = sources.http;
    if (!http) {
        own = std::make_unique<HttpClient>(nullptr, *sources.timers);
        http = own.get();
    }
    try {
        HttpClientRequest request;
        request.url = QUrl(sources.origin + QStringLiteral("/client-config"));
        request.headers.set("accept", "application/json");
        request.timeout = std::chrono::seconds(3);
        request.acceptAnyStatus = true;
        const HttpClientResponse response = co_await http->send(request);
        if (response.status != 200) {
            logLine(QStringLiteral("[P2P] Relay list fetch returned %1, falling back").arg(response.status));
            co_return QStringList();
        }
        const Json body = HttpClient::decodeJson(response.body, request.url);
        if (!body.is_object()) co_return QStringList();
        auto p2p = body.find("p2p");
        if (p2p == body.end() || !p2p->is_object()) co_return QStringList();
        auto relays = p2p->find("relays");
        if (relays == p2p->end() || !relays->is_array()) co_return QStringList();
        co_return validRelayTexts(*relays);
    } catch (...) {
        logLine(QStringLiteral("[P2P] Relay list fetch failed: ") + describeException(std::current_exception()) +
                QStringLiteral(", falling back"));
    }
    co_return QStringList();
}

QCoro::Task<QStringList> readCachedRelays(NativeAuthStorage storage) {
    try {
        const std::optional<QString> stored = co_await storage.read(relayCacheKey);
        if (!stored) co_return QStringList();
        const Json value = parseJson(stored->toStdString());
        if (!value.is_array()) co_return QStringList();
        co_return validRelayTexts(value);
    } catch (...) {
        logLine(QStringLiteral("[P2P] Could not read the cached relay list: ") +
                describeException(std::current_exception()));
    }
    co_return QStringList();
}

}  // namespace

QStringList validRelayUrls(const QVariantList& list) {
    QStringList valid;
    for (const QVariant& entry : list) {
        if (entry.typeId() != QMetaType::QString) continue;
        const QString trimmed = entry.toString().trimmed();
        const QUrl url(trimmed, QUrl::StrictMode);
        if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty()) valid << trimmed;
    }
    return valid;
}

QCoro::Task<RelayListResult> resolveRelayList(RelayListSources sources) {
    const QStringList fetched = co_await fetchRelays(sources);
    if (!fetched.isEmpty()) {
        Json cached = Json::array();
        for (const QString& url : fetched) cached.push_back(url.toStdString());
        try {
            co_await sources.storage.write(relayCacheKey, QString::fromStdString(cached.dump()));
        } catch (...) {
            logLine(QStringLiteral("[P2P] Could not cache the relay list: ") +
                    describeException(std::current_exception()));
        }
        co_return RelayListResult{fetched};
    }
    const QStringList cached = co_await readCachedRelays(sources.storage);
    if (!cached.isEmpty()) co_return RelayListResult{cached};
    // No default relay either (a build without a relay service): none, and
    // the endpoint keeps its own.
    if (sources.defaultRelay.isEmpty()) co_return RelayListResult{};
    co_return RelayListResult{QStringList{sources.defaultRelay}};
}

QCoro::Task<RelayListResult> resolveRelayList() {
    RelayListSources sources{relayOrigin(), defaultPeerRelayUrl(), getAuthStorage()};
    co_return co_await resolveRelayList(sources);
}

}  // namespace tavro
