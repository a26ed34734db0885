#include "tests/fakes/fake_jellyfin_server.h"

#include "player/foundation/http/http_file_response.h"

#include <QRegularExpression>

namespace tavro::test {

namespace {

QString textOf(const nlohmann::ordered_json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

}  // namespace

FakeJellyfinServer::FakeJellyfinServer(QString serverId, TimerFactory& timers, QObject* parent)
    : QObject(parent), http_(timers) {
    publicInfo = Json{{"LocalAddress", ""},
                      {"ServerName", "Basement"},
                      {"Version", "10.9.11"},
                      {"ProductName", "Jellyfin Server"},
                      {"OperatingSystem", ""},
                      {"Id", serverId.toStdString()},
                      {"StartupWizardCompleted", true}};
    approval = [](const QString&) { return Approval::pending; };
    http_.onRequest("", "/*", [this](const RecordedRequest& request) { return answer(request); });
    http_.onRaw("GET", "/Videos/*", [this](HttpResponderPtr responder) { return stream(std::move(responder)); });
}

void FakeJellyfinServer::addItem(const QString& parentId, Json item) {
    const QString id = textOf(item, "Id");
    items[id] = item;
    if (!parentId.isEmpty()) children[parentId].push_back(std::move(item));
}

bool FakeJellyfinServer::authorized(const HttpHeaders& headers) const {
    static const QRegularExpression token(QStringLiteral(R"(, Token="([^"]*)\"$)"));
    const auto match = token.match(QString::fromUtf8(headers.valueOr("Authorization")));
    return match.hasMatch() && tokens.contains(match.captured(1));
}

FakeResponse FakeJellyfinServer::signedIn(const FakeJellyfinUser& user) {
    const QString token = QStringLiteral("tok%1x%2").arg(++issued_).arg(user.id);
    tokens.insert(token);
    return FakeResponse::json(Json{{"User",
                                    {{"Name", user.name.toStdString()},
                                     {"ServerId", textOf(publicInfo, "Id").toStdString()},
                                     {"Id", user.id.toStdString()},
                                     {"Policy", {{"IsAdministrator", user.administrator}}}}},
                                   {"AccessToken", token.toStdString()},
                                   {"ServerId", textOf(publicInfo, "Id").toStdString()}});
}

nlohmann::ordered_json FakeJellyfinServer::page(const std::vector<Json>& all, const QUrlQuery& query) const {
    const int start = query.queryItemValue(QStringLiteral("StartIndex")).toInt();
    const QString limitText = query.queryItemValue(QStringLiteral("Limit"));
    const int limit = limitText.isEmpty() ? int(all.size()) : limitText.toInt();
    Json list = Json::array();
    for (int i = start; i < int(all.size()) && i < start + limit; ++i) list.push_back(all[size_t(i)]);
    return Json{{"Items", list}, {"TotalRecordCount", all.size()}, {"StartIndex", start}};
}

FakeResponse FakeJellyfinServer::answer(const RecordedRequest& request) {
    const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(request.path));
    const QUrlQuery query = request.queryItems();
    if (path == u"/System/Info/Public") return FakeResponse::json(publicInfo);
    if (path == u"/QuickConnect/Enabled") return FakeResponse::json(quickConnectEnabled);
    if (path == u"/QuickConnect/Initiate" && request.method == "POST") {
        const int n = int(codes.size()) + 1;
        codes.emplace_back(QStringLiteral("%1").arg(100000 + n * 7919 % 900000), QStringLiteral("secret-%1").arg(n));
        return FakeResponse::json(Json{{"Authenticated", false},
                                       {"Secret", codes.back().second.toStdString()},
                                       {"Code", codes.back().first.toStdString()},
                                       {"DeviceId", "x"}});
    }
    if (path == u"/QuickConnect/Connect") {
        const QString secret = query.queryItemValue(QStringLiteral("secret"));
        const auto state = approval(secret);
        if (state == Approval::expired) return FakeResponse::text("", 404);
        return FakeResponse::json(Json{{"Authenticated", state == Approval::approved}, {"Secret", secret.toStdString()}});
    }
    if (path == u"/Users/AuthenticateWithQuickConnect" && request.method == "POST") {
        const QString secret = textOf(request.json(), "Secret");
        if (approval(secret) != Approval::approved) return FakeResponse::text("", 401);
        return signedIn(quickConnectUser);
    }
    if (path == u"/Users/AuthenticateByName" && request.method == "POST") {
        const Json body = request.json();
        for (const auto& user : users) {
            if (user.name == textOf(body, "Username") && user.password == textOf(body, "Pw")) return signedIn(user);
        }
        return FakeResponse::text("", 401);
    }
    if (!authorized(request.headers)) return FakeResponse::text("", 401);
    return library(request, path);
}

FakeResponse FakeJellyfinServer::library(const RecordedRequest& request, const QString& path) {
    const QUrlQuery query = request.queryItems();
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    const auto list = [](const std::vector<Json>& items) {
        return FakeResponse::json(Json{{"Items", Json(items)}, {"TotalRecordCount", items.size()}});
    };
    if (path == u"/UserViews") return list(views);
    if (path == u"/UserItems/Resume") return list(resume);
    if (path == u"/Shows/NextUp") return list(nextUp);
    if (path == u"/Items/Latest") return FakeResponse::json(Json(latest));
    if (path == u"/Items") {
        const QString parent = query.queryItemValue(QStringLiteral("ParentId"));
        const QString term = query.queryItemValue(QStringLiteral("searchTerm"), QUrl::FullyDecoded);
        if (!term.isEmpty()) {
            std::vector<Json> found;
            for (const auto& [id, item] : items) {
                if (textOf(item, "Name").contains(term, Qt::CaseInsensitive)) found.push_back(item);
            }
            return FakeResponse::json(page(found, query));
        }
        const auto it = children.find(parent);
        return FakeResponse::json(page(it == children.end() ? std::vector<Json>{} : it->second, query));
    }
    if (parts.size() == 3 && parts[0] == u"Shows" && parts[2] == u"Seasons") {
        const auto it = children.find(parts[1]);
        return list(it == children.end() ? std::vector<Json>{} : it->second);
    }
    if (parts.size() == 2 && parts[0] == u"Items") {
        const auto it = items.find(parts[1]);
        return it == items.end() ? FakeResponse::text("", 404) : FakeResponse::json(it->second);
    }
    if (parts.size() == 3 && parts[0] == u"Items" && parts[2] == u"Similar") return list(similar);
    if (parts.size() == 3 && parts[0] == u"Items" && parts[2] == u"PlaybackInfo" && request.method == "POST") {
        if (playbackErrorCode) return FakeResponse::json(Json{{"ErrorCode", playbackErrorCode->toStdString()}});
        const auto it = items.find(parts[1]);
        if (it == items.end()) return FakeResponse::text("", 404);
        Json sources = Json::array();
        for (const auto& source : it->second.value("MediaSources", Json::array())) {
            Json entry = source;
            entry["SupportsDirectPlay"] = true;
            entry["SupportsDirectStream"] = true;
            entry["SupportsTranscoding"] = true;
            sources.push_back(entry);
        }
        return FakeResponse::json(Json{{"MediaSources", sources}, {"PlaySessionId", "play-session-1"}});
    }
    if (parts.size() == 2 && parts[0] == u"MediaSegments") {
        const auto it = segments.find(parts[1]);
        return it == segments.end() ? FakeResponse::text("", 404) : FakeResponse::json(it->second);
    }
    if (parts.size() == 2 && (parts[0] == u"UserPlayedItems" || parts[0] == u"UserFavoriteItems"))
        return FakeResponse::json(Json{{"IsFavorite", parts[0] == u"UserFavoriteItems"}});
    if (parts.size() == 3 && parts[0] == u"UserItems" && parts[2] == u"UserData") return FakeResponse::text("", 204);
    if (path.startsWith(u"/Sessions/Playing")) return FakeResponse::text("", 204);
    return FakeResponse::text("", 404);
}

QCoro::Task<void> FakeJellyfinServer::stream(HttpResponderPtr responder) {
    const HttpRequest& request = responder->request();
    const QStringList parts = request.decodedPath().split(u'/', Qt::SkipEmptyParts);
    if (!authorized(request.headers) &&
        !tokens.contains(request.queryItems().queryItemValue(QStringLiteral("api_key")))) {
        responder->respond(401);
        co_return;
    }
    const auto it = parts.size() == 3 && parts[2] == u"stream" ? streams.find(parts[1]) : streams.end();
    if (it == streams.end()) {
        responder->respond(404);
        co_return;
    }
    co_await serveFile(responder, it->second, "video/x-matroska");
}

}  // namespace tavro::test
