/*
 * Two in-process HTTP services that answer from the public tables a test fills in, looked up
 * afresh on each request. Both hand their requests to an `answer` method, which walks a chain of
 * path tests and ends in 404. The account service keeps PIN state between requests: a POST makes a
 * PIN, `link` attaches a token, and a later check reports it. The media server checks the token
 * first, wraps its JSON in a "MediaContainer", and sends part files through a separate coroutine.
 */
#include "tests/fakes/fake_plex_server.h"

#include "player/foundation/http/http_file_response.h"

namespace tavro::test {

namespace {

using Json = nlohmann::ordered_json;

Json container(Json inner) {
    return Json{{"MediaContainer", std::move(inner)}};
}

// A missing start reads as 0 and a missing size as the whole list. With 5 entries, start 3 and
// size 10, the page holds entries 3 and 4 and reports size 2, totalSize 5, offset 3. A start past
// the end gives an empty page that still carries the total.
Json page(const std::vector<Json>& all, const QUrlQuery& query) {
    const int start = query.queryItemValue(QStringLiteral("X-Plex-Container-Start")).toInt();
    const QString sizeText = query.queryItemValue(QStringLiteral("X-Plex-Container-Size"));
    const int size = sizeText.isEmpty() ? int(all.size()) : sizeText.toInt();
    Json list = Json::array();
    for (int i = start; i < int(all.size()) && i < start + size; ++i) list.push_back(all[size_t(i)]);
    return Json{{"size", list.size()}, {"totalSize", all.size()}, {"offset", start}, {"Metadata", list}};
}

}  // namespace

// ---- Account service ------------------------------------------------------------

FakePlexAccountService::FakePlexAccountService(QObject* parent) : QObject(parent) {
    http_.onRequest("", "/*", [this](const RecordedRequest& request) { return answer(request); });
}

FakeResponse FakePlexAccountService::answer(const RecordedRequest& request) {
    // Decoded once here, so the comparisons and the ids cut out below work on plain text.
    const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(request.path));
    const QString token = QString::fromUtf8(request.headers.valueOr("X-Plex-Token"));
    if (request.method == "POST" && path == u"/api/v2/pins") {
        const qint64 id = nextPin_++;
        const QString code = QStringLiteral("C%1").arg(id);
        codes_[id] = code;
        // Runs after the code is stored and before the reply, so a hook that calls `link` at once
        // makes the very first check return the token.
        if (linkHook) linkHook(id, code);
        return FakeResponse::json(Json{{"id", id}, {"code", code.toStdString()}});
    }
    if (request.method == "GET" && path.startsWith(QStringLiteral("/api/v2/pins/"))) {
        // 13 is the length of "/api/v2/pins/". Text that is no number reads as 0, which is never
        // issued because ids start at 1001, so it ends in the 404.
        const qint64 id = path.mid(13).toLongLong();
        if (!codes_.count(id)) return FakeResponse::text("", 404);
        // The token stays null until the PIN is linked, which is how a polling client sees that it
        // must go on waiting. Checking does not use the PIN up: later checks return the same
        // token.
        Json pin{{"id", id}, {"code", codes_[id].toStdString()}, {"authToken", nullptr}};
        if (linked_.count(id)) pin["authToken"] = linked_[id].toStdString();
        return FakeResponse::json(pin);
    }
    if (path == u"/api/v2/resources") {
        const auto it = resources.find(token);
        if (it == resources.end()) return FakeResponse::text("", 401);
        return FakeResponse::json(it->second);
    }
    if (path == u"/api/v2/user") {
        const auto it = users.find(token);
        if (it == users.end()) return FakeResponse::text("", 401);
        return FakeResponse::json(it->second);
    }
    if (path == u"/api/v2/home/users") {
        // The token is checked first, so an unknown one gets 401 even when there is no Home.
        if (!users.count(token)) return FakeResponse::text("", 401);
        if (!homeUsers) return FakeResponse::text("", 404);
        return FakeResponse::json(*homeUsers);
    }
    if (request.method == "POST" && path.startsWith(QStringLiteral("/api/v2/home/users/")) &&
        path.endsWith(QStringLiteral("/switch"))) {
        if (!users.count(token)) return FakeResponse::text("", 401);
        // Drops the 19 characters of the prefix and the 7 of "/switch":
        // "/api/v2/home/users/ab/switch" leaves "ab".
        const QString uuid = path.mid(19).chopped(7);
        const auto pin = homePins.find(uuid);
        const QString sent = request.queryItems().queryItemValue(QStringLiteral("pin"));
        // A user without an entry in `homePins` switches whatever is sent; a protected one needs
        // an exact match. The uuid is not looked up in `homeUsers`, and the token handed out is
        // not added to `users` or `resources`, so a test that goes on with it must register it
        // there.
        if (pin != homePins.end() && pin->second != sent) return FakeResponse::text("", 401);
        return FakeResponse::json(Json{{"authToken", userToken(uuid).toStdString()}});
    }
    return FakeResponse::text("", 404);
}

// ---- Media server ---------------------------------------------------------------

FakePlexServer::FakePlexServer(QString id, QObject* parent) : QObject(parent), machineIdentifier(std::move(id)) {
    http_.onRequest("", "/*", [this](const RecordedRequest& request) { return answer(request); });
    // Parts need the responder itself to stream a file; `answer` has no branch for them and would
    // reply 404.
    http_.onRaw("GET", "/library/parts/*", [this](HttpResponderPtr responder) { return part(std::move(responder)); });
}

bool FakePlexServer::authorized(const HttpHeaders& headers) const {
    return tokens.contains(QString::fromUtf8(headers.valueOr("X-Plex-Token")));
}

FakeResponse FakePlexServer::answer(const RecordedRequest& request) {
    const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(request.path));
    const QUrlQuery query = request.queryItems();
    // Must stay above the token check, since this route answers without one.
    if (path == u"/identity") return FakeResponse::json(container(Json{{"machineIdentifier", machineIdentifier.toStdString()}}));
    if (!authorized(request.headers)) return FakeResponse::text("", 401);
    if (path == u"/library/sections") {
        Json list = Json::array();
        for (const auto& s : sections) list.push_back(s);
        return FakeResponse::json(container(Json{{"size", list.size()}, {"Directory", list}}));
    }
    if (path.startsWith(QStringLiteral("/library/sections/")) && path.endsWith(QStringLiteral("/all"))) {
        // "/library/sections/2/all" gives "2". The lookup below creates an empty list for an
        // unknown key, so such a section answers an empty page, not 404.
        const QString key = path.mid(18).chopped(4);
        return FakeResponse::json(container(page(sectionItems[key], query)));
    }
    if (path.startsWith(QStringLiteral("/library/metadata/"))) {
        // "/library/metadata/42/children" splits into "42" and "children"; a bare id gives one
        // part.
        const QStringList parts = path.mid(18).split(u'/');
        if (parts.size() == 2 && parts[1] == u"children") return FakeResponse::json(container(page(children[parts[0]], query)));
        if (parts.size() == 2 && parts[1] == u"similar") {
            const auto it = similar.find(parts[0]);
            if (it == similar.end()) return FakeResponse::text("", 404);
            // The empty query switches paging off: the full list is sent whatever range was asked
            // for. An id without a list got 404 above, unlike children, where it gives an empty
            // page.
            return FakeResponse::json(container(page(it->second, QUrlQuery())));
        }
        const auto it = metadata.find(parts[0]);
        if (parts.size() != 1 || it == metadata.end()) return FakeResponse::text("", 404);
        // A copy, so that "OnDeck" goes into this reply alone and the stored entry stays as the
        // test set it.
        Json entry = it->second;
        const auto next = onDeck.find(parts[0]);
        if (next != onDeck.end() && query.queryItemValue(QStringLiteral("includeOnDeck")) == u"1")
            entry["OnDeck"] = Json{{"Metadata", onDeckAsList ? Json::array({next->second}) : next->second}};
        return FakeResponse::json(container(Json{{"size", 1}, {"Metadata", Json::array({entry})}}));
    }
    if (path == u"/hubs/continueWatching/items") return FakeResponse::json(container(page(continueWatching, query)));
    if (path == u"/library/recentlyAdded") return FakeResponse::json(container(page(recentlyAdded, query)));
    if (path == u"/hubs/search") {
        Json list = Json::array();
        for (const auto& h : hubs) list.push_back(h);
        return FakeResponse::json(container(Json{{"Hub", list}}));
    }
    // These reports are accepted with an empty body and change no table: an item removed from
    // continue watching is still listed until the test takes it out.
    if (path == u"/:/timeline" || path == u"/:/scrobble" || path == u"/:/unscrobble" ||
        path == u"/actions/removeFromContinueWatching")
        return FakeResponse::text("");
    if (path == u"/photo/:/transcode") return FakeResponse::text("image");
    return FakeResponse::text("", 404);
}

QCoro::Task<void> FakePlexServer::part(HttpResponderPtr responder) {
    const HttpRequest& request = responder->request();
    // This route bypasses `answer`, so it has to check the token itself.
    if (!authorized(request.headers)) {
        responder->respond(401);
        co_return;
    }
    const auto it = parts.find(request.decodedPath());
    if (it == parts.end()) {
        responder->respond(404);
        co_return;
    }
    // Copied into the coroutine's frame, so the path stays valid if the test changes `parts` while
    // the file is being sent.
    const QString file = it->second;
    co_await serveFile(responder, file, "video/x-matroska");
}

}  // namespace tavro::test
