/*
 * Answers requests from the public containers that a test fills, through a catch-all handler that
 * returns finished responses and a raw handler for GET under "/Videos/" that writes to the
 * responder itself. The catch-all serves public information, Quick Connect and sign-in first, then
 * checks the token and passes the rest to the library routes. Sign-in adds to the token set that
 * both handlers check, so a test signs in or inserts a token before it asks for content. The
 * containers are read while a request is handled, so an edit shows in the next answer.
 */
#include "tests/fakes/fake_jellyfin_server.h"

#include "player/foundation/http/http_file_response.h"

#include <QUrl>

namespace tavro::test {

namespace {

// A missing key or a value that is not a string gives an empty string instead of an exception, so
// callers can compare the result directly.
QString textOf(const nlohmann::ordered_json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

}  // namespace

FakeJellyfinServer::FakeJellyfinServer(QString serverId, TimerFactory& timers, QObject* parent)
    : QObject(parent), http_(timers) {
    // signedIn() reads "Id" back from here, so editing it also changes the "ServerId" in later
    // sign-in answers.
    publicInfo = Json{{"LocalAddress", ""},
                      {"ServerName", "Basement"},
                      {"Version", "10.9.11"},
                      {"ProductName", "Jellyfin Server"},
                      {"OperatingSystem", ""},
                      {"Id", serverId.toStdString()},
                      {"StartupWizardCompleted", true}};
    approval = [](const QString&) { return Approval::pending; };
    http_.onRequest("", "/*", [this](const RecordedRequest& request) { return answer(request); });
    // Raw because sending a file is asynchronous and needs the responder, while answer() can only
    // return a finished response.
    http_.onRaw("GET", "/Videos/*", [this](HttpResponderPtr responder) { return stream(std::move(responder)); });
}

// Stores separate copies by id and under the parent, so a later edit of one does not show in the
// other. Adding an id again replaces the entry in items but appends a second one to the parent's
// list. With an empty parentId the item is found by id or search only.
void FakeJellyfinServer::addItem(const QString& parentId, Json item) {
    const QString id = textOf(item, "Id");
    items[id] = item;
    if (!parentId.isEmpty()) children[parentId].push_back(std::move(item));
}

std::map<QString, QString> FakeJellyfinServer::authorizationOf(const HttpHeaders& headers) {
    std::map<QString, QString> out;
    const QString value = QString::fromUtf8(headers.valueOr("Authorization")).trimmed();
    const QString scheme = QStringLiteral("MediaBrowser ");
    if (!value.startsWith(scheme)) return out;
    // The split comes before unquoting, so a comma inside a value has to arrive percent-encoded.
    for (const QString& part : value.mid(scheme.size()).split(u',')) {
        const qsizetype equals = part.indexOf(u'=');
        // Skips a part that has no equals sign or starts with one, as it carries no name.
        if (equals < 1) continue;
        QString text = part.mid(equals + 1).trimmed();
        if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"')) text = text.mid(1, text.size() - 2);
        // Has to precede the percent-decoding, or an encoded plus would become a blank too:
        // "a+b%2Bc" reads as "a b+c".
        text.replace(u'+', u' ');
        out[part.left(equals).trimmed()] = QUrl::fromPercentEncoding(text.toUtf8());
    }
    return out;
}

// The set is consulted on each call, so taking a token out of it makes the next request that uses
// it fail with 401.
bool FakeJellyfinServer::authorized(const HttpHeaders& headers) const {
    const auto parameters = authorizationOf(headers);
    const auto token = parameters.find(QStringLiteral("Token"));
    return token != parameters.end() && tokens.contains(token->second);
}

FakeResponse FakeJellyfinServer::signedIn(const FakeJellyfinUser& user) {
    // The counter keeps tokens distinct when one user signs in repeatedly: user "u1" gets
    // "tok1xu1" first and "tok2xu1" next.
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
    // With five entries, StartIndex 3 and Limit 10 this yields entries 3 and 4, while the total
    // stays 5. A start past the end gives an empty list, and so does a Limit of 0; a missing Limit
    // takes everything from the start on.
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
        // The product and remainder are taken before the sum, which keeps the code at six digits:
        // the first is 107919, the second 115838. Numbering follows the size of codes, so clearing
        // that list starts it again.
        codes.emplace_back(QStringLiteral("%1").arg(100000 + n * 7919 % 900000), QStringLiteral("secret-%1").arg(n));
        return FakeResponse::json(Json{{"Authenticated", false},
                                       {"Secret", codes.back().second.toStdString()},
                                       {"Code", codes.back().first.toStdString()},
                                       {"DeviceId", "x"}});
    }
    if (path == u"/QuickConnect/Connect") {
        const QString secret = query.queryItemValue(QStringLiteral("secret"));
        // The hook alone decides about the secret; codes is not consulted.
        const auto state = approval(secret);
        if (state == Approval::expired) return FakeResponse::text("", 404);
        return FakeResponse::json(Json{{"Authenticated", state == Approval::approved}, {"Secret", secret.toStdString()}});
    }
    if (path == u"/Users/AuthenticateWithQuickConnect" && request.method == "POST") {
        const QString secret = textOf(request.json(), "Secret");
        // Asks the hook again instead of remembering the last poll, so a hook that changes its
        // answer in between changes the outcome. Pending and expired both give 401 here, whereas a
        // poll tells them apart.
        if (approval(secret) != Approval::approved) return FakeResponse::text("", 401);
        return signedIn(quickConnectUser);
    }
    if (path == u"/Users/AuthenticateByName" && request.method == "POST") {
        const Json body = request.json();
        for (const auto& user : users) {
            // A missing "Username" or "Pw" reads as empty, so a user with an empty password signs
            // in without sending one.
            if (user.name == textOf(body, "Username") && user.password == textOf(body, "Pw")) return signedIn(user);
        }
        return FakeResponse::text("", 401);
    }
    // Routes above this line answer without a token. A sign-in path requested with another method
    // than POST also falls through to this check.
    if (!authorized(request.headers)) return FakeResponse::text("", 401);
    return library(request, path);
}

FakeResponse FakeJellyfinServer::library(const RecordedRequest& request, const QString& path) {
    const QUrlQuery query = request.queryItems();
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    // Wraps a whole list without looking at StartIndex or Limit; only "/Items" goes through
    // page().
    const auto list = [](const std::vector<Json>& items) {
        return FakeResponse::json(Json{{"Items", Json(items)}, {"TotalRecordCount", items.size()}});
    };
    if (path == u"/UserViews") return list(views);
    if (path == u"/UserItems/Resume") return list(resume);
    if (path == u"/Shows/NextUp") return list(nextUp);
    // Has to stay ahead of the two-part "Items" route, which would look up "Latest" as an item id.
    // The answer is a bare array, without the "Items" wrapper of its neighbours.
    if (path == u"/Items/Latest") return FakeResponse::json(Json(latest));
    if (path == u"/Items") {
        const QString parent = query.queryItemValue(QStringLiteral("ParentId"));
        const QString term = query.queryItemValue(QStringLiteral("searchTerm"), QUrl::FullyDecoded);
        // A search term takes precedence over ParentId: it covers all stored items, and the
        // matches come in the order of their ids, not of their adding.
        if (!term.isEmpty()) {
            std::vector<Json> found;
            for (const auto& [id, item] : items) {
                if (textOf(item, "Name").contains(term, Qt::CaseInsensitive)) found.push_back(item);
            }
            return FakeResponse::json(page(found, query));
        }
        const auto it = children.find(parent);
        // An unknown parent gives an empty page with a total of 0, not a 404.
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
        // Checked before the item is looked up, so a scripted refusal is also the answer for an
        // unknown id.
        if (playbackErrorCode) return FakeResponse::json(Json{{"ErrorCode", playbackErrorCode->toStdString()}});
        const auto it = items.find(parts[1]);
        if (it == items.end()) return FakeResponse::text("", 404);
        Json sources = Json::array();
        for (const auto& source : it->second.value("MediaSources", Json::array())) {
            // The flags go into a copy and override what the source says, leaving the stored item
            // as the test wrote it.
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
    // The answer depends on the path alone, whatever the method, and the stored item keeps its
    // state.
    if (parts.size() == 2 && (parts[0] == u"UserPlayedItems" || parts[0] == u"UserFavoriteItems"))
        return FakeResponse::json(Json{{"IsFavorite", parts[0] == u"UserFavoriteItems"}});
    if (parts.size() == 3 && parts[0] == u"UserItems" && parts[2] == u"UserData") return FakeResponse::text("", 204);
    if (path.startsWith(u"/Sessions/Playing")) return FakeResponse::text("", 204);
    return FakeResponse::text("", 404);
}

void FakeJellyfinServer::masterPlaylist(const HttpResponderPtr& responder, const QString& itemId) {
    const QUrlQuery query = responder->request().queryItems();
    const auto item = items.find(itemId);
    const QString sourceId = query.queryItemValue(QStringLiteral("mediaSourceId"));
    std::optional<Json> source;
    if (item != items.end()) {
        for (const auto& each : item->second.value("MediaSources", Json::array()))
            if (textOf(each, "Id") == sourceId) source = each;
    }
    // An unknown item and an unknown source id both end here.
    if (!source) {
        responder->respond(404);
        return;
    }
    // The source's own numbers, capped by the request's VideoBitRate and
    // MaxHeight; other parameters do not change the ladder.
    qint64 bitrate = source->value("Bitrate", qint64(20'000'000));
    // Used when the source has no video stream or its stream lacks a size.
    int width = 1920, height = 1080;
    for (const auto& stream : source->value("MediaStreams", Json::array())) {
        if (stream.value("Type", std::string()) != "Video") continue;
        width = stream.value("Width", width);
        height = stream.value("Height", height);
    }
    bool capped = false;
    const qint64 videoCap = query.queryItemValue(QStringLiteral("VideoBitRate")).toLongLong(&capped);
    // The cap can only lower the rate: 8000000 against a source of 20000000 gives 8000000. A
    // missing, unreadable or non-positive value leaves the source's rate.
    if (capped && videoCap > 0) bitrate = std::min(bitrate, videoCap);
    bool limited = false;
    const int maxHeight = query.queryItemValue(QStringLiteral("MaxHeight")).toInt(&limited);
    if (limited && maxHeight > 0 && maxHeight < height) {
        // Computed before height is overwritten, since it needs the old ratio, and rounded down to
        // an even number: 1920x1080 with MaxHeight 480 gives 853, then 852. The 64-bit product
        // avoids overflow.
        width = int(qint64(width) * maxHeight / height) / 2 * 2;
        height = maxHeight;
    }
    // Added after the cap, so a request for 8000000 is announced as 8192000.
    const qint64 bandwidth = bitrate + 192'000;
    const QByteArray body = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=" + QByteArray::number(bandwidth) +
                            ",AVERAGE-BANDWIDTH=" + QByteArray::number(bandwidth) + ",CODECS=\"avc1.640028,mp4a.40.2\",RESOLUTION=" +
                            QByteArray::number(width) + 'x' + QByteArray::number(height) + "\nmain.m3u8?" +
                            responder->request().query + "\n";
    HttpHeaders headers;
    headers.set("Content-Type", "application/vnd.apple.mpegurl");
    responder->respond(200, headers, body);
}

QCoro::Task<void> FakeJellyfinServer::stream(HttpResponderPtr responder) {
    const HttpRequest& request = responder->request();
    const QStringList parts = request.decodedPath().split(u'/', Qt::SkipEmptyParts);
    // Either the header or the "api_key" query parameter is enough, and both are checked against
    // the same set.
    if (!authorized(request.headers) &&
        !tokens.contains(request.queryItems().queryItemValue(QStringLiteral("api_key")))) {
        responder->respond(401);
        co_return;
    }
    if (parts.size() == 3 && parts[2] == u"master.m3u8") {
        masterPlaylist(responder, parts[1]);
        co_return;
    }
    // A path of another shape yields the end iterator, so it shares the 404 with an id that has no
    // file.
    const auto it = parts.size() == 3 && parts[2] == u"stream" ? streams.find(parts[1]) : streams.end();
    if (it == streams.end()) {
        responder->respond(404);
        co_return;
    }
    co_await serveFile(responder, it->second, "video/x-matroska");
}

}  // namespace tavro::test
