#include "tests/fakes/fake_tavro_server.h"

#include "player/foundation/http/http_file_response.h"

#include <QFile>
#include <QRegularExpression>

namespace tavro::test {

namespace {

QString operationOf(const std::string& document) {
    static const QRegularExpression name(QStringLiteral("^\\s*(?:query|mutation)\\s+([A-Za-z0-9_]+)"));
    const auto match = name.match(QString::fromStdString(document));
    return match.hasMatch() ? match.captured(1) : QString();
}

QByteArray jsonBody(const nlohmann::ordered_json& value) {
    return QByteArray::fromStdString(value.dump());
}

}  // namespace

FakeTavroServer::FakeTavroServer(QString accessToken, QObject* parent)
    : QObject(parent), accessToken_(std::move(accessToken)) {
    http_.onRaw("POST", "/api/graphql", [this](HttpResponderPtr r) { return graphql(std::move(r)); });
    http_.onRaw("GET", "/api/v1/hls/*", [this](HttpResponderPtr r) { return hls(std::move(r)); });
    http_.onRaw("", "/api/v1/stream/file/*", [this](HttpResponderPtr r) { return direct(std::move(r)); });
}

bool FakeTavroServer::authorized(const HttpRequest& request) const {
    return request.headers.valueOr("authorization") == "Bearer " + accessToken_.toUtf8();
}

QCoro::Task<void> FakeTavroServer::graphql(HttpResponderPtr responder) {
    const HttpRequest& request = responder->request();
    HttpHeaders json;
    json.set("Content-Type", "application/json");
    if (!authorized(request)) {
        responder->respond(401, json, R"({"errors":[{"message":"Unauthenticated"}]})");
        co_return;
    }
    const auto body = nlohmann::ordered_json::parse(request.body.toStdString(), nullptr, false);
    const QString operation = body.is_object() && body.contains("query") ? operationOf(body["query"].get<std::string>())
                                                                         : QString();
    operations.push_back(operation);
    const auto variables = body.is_object() ? body.value("variables", nlohmann::ordered_json::object())
                                            : nlohmann::ordered_json::object();
    nlohmann::ordered_json data;
    if (operation == u"StartStreamingSession") {
        started.push_back(variables);
        auto session = sessionAnswer_;
        session["sessionId"] = "sess-" + std::to_string(++sessions_);
        data = {{"startStreamingSession", session}, {"__typename", "Mutation"}};
    } else if (operation == u"EndStreamingSession") {
        ended.push_back(QString::fromStdString(variables.value("sessionId", std::string())));
        data = {{"endStreamingSession", true}, {"__typename", "Mutation"}};
    } else if (auto it = answers_.find(operation); it != answers_.end()) {
        data = it->second;
    } else {
        responder->respond(200, json, jsonBody({{"errors", {{{"message", "unknown operation"}}}}, {"data", nullptr}}));
        co_return;
    }
    responder->respond(200, json, jsonBody({{"data", data}}));
}

QCoro::Task<void> FakeTavroServer::hls(HttpResponderPtr responder) {
    const QString path = responder->request().decodedPath();  // /api/v1/hls/<session>/<file>
    const QStringList parts = path.split(u'/');
    const QString file = parts.value(5);
    if (file == u"index.m3u8") {
        ++playlistRequests;
        if (authorized(responder->request())) ++authorizedPlaylistRequests;
        if (!playlistStatuses_.empty()) {
            const int status = playlistStatuses_.front();
            playlistStatuses_.pop_front();
            responder->respond(status);
            co_return;
        }
        if (grow_) {
            QFile index(QDir(sessionFolder_).filePath(file));
            if (!index.open(QIODevice::ReadOnly)) {
                responder->respond(404);
                co_return;
            }
            // The first `listed_` segments, then one more next time.
            ++listed_;
            QByteArray body;
            int segments = 0;
            bool complete = true;
            for (const QByteArray& line : index.readAll().split('\n')) {
                if (line.startsWith("#EXT-X-ENDLIST")) continue;
                if (line.startsWith("#EXTINF") && segments == listed_) {
                    complete = false;
                    break;
                }
                body += line + '\n';
                if (!line.isEmpty() && !line.startsWith('#')) ++segments;
            }
            if (complete) body += "#EXT-X-ENDLIST\n";
            HttpHeaders headers;
            headers.set("Content-Type", "application/vnd.apple.mpegurl");
            responder->respond(200, headers, body);
            co_return;
        }
    }
    const QString onDisk = QDir(sessionFolder_).filePath(file);
    if (file.isEmpty() || file.contains(u'/') || file.startsWith(u'.') || !QFile::exists(onDisk)) {
        responder->respond(404);
        co_return;
    }
    co_await serveFile(responder, onDisk,
                       file.endsWith(QLatin1String(".m3u8")) ? "application/vnd.apple.mpegurl" : "video/mp2t");
}

QCoro::Task<void> FakeTavroServer::direct(HttpResponderPtr responder) {
    const HttpRequest& request = responder->request();
    const QString fileId = request.decodedPath().section(u'/', 5, 5);
    const bool tokened = request.queryItems().queryItemValue(QStringLiteral("token")) == accessToken_;
    auto it = directFiles_.find(fileId);
    if (!authorized(request) && !tokened) {
        responder->respond(401);
        co_return;
    }
    if (it == directFiles_.end()) {
        responder->respond(404);
        co_return;
    }
    co_await serveFile(responder, it->second, "video/mp4");
}

}  // namespace tavro::test
