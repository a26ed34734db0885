#include "tests/fakes/fake_stash_server.h"

#include "player/foundation/http/http_file_response.h"

#include <QRegularExpression>

namespace tavro::test {

namespace {

using Json = nlohmann::ordered_json;

QString operationOf(const QString& document) {
    static const QRegularExpression name(QStringLiteral(R"(^\s*(?:query|mutation)\s+(\w+))"));
    const auto match = name.match(document);
    return match.hasMatch() ? match.captured(1) : QString();
}

const Json* sceneById(const std::vector<Json>& scenes, const std::string& id) {
    for (const auto& scene : scenes) {
        if (scene.value("id", std::string()) == id) return &scene;
    }
    return nullptr;
}

}  // namespace

FakeStashServer::FakeStashServer(QObject* parent) : QObject(parent) {
    http_.onRequest("POST", "/graphql", [this](const RecordedRequest& request) { return answer(request); });
    http_.onRaw("GET", "/scene/*", [this](HttpResponderPtr responder) { return stream(std::move(responder)); });
}

std::vector<std::pair<QString, Json>> FakeStashServer::operations() const {
    std::vector<std::pair<QString, Json>> out;
    for (const auto& request : http_.requests("/graphql")) {
        try {
            const Json body = request.json();
            const QString operation = operationOf(QString::fromStdString(body.value("query", std::string())));
            if (operation != u"SystemStatus") out.emplace_back(operation, body.value("variables", Json::object()));
        } catch (...) {
        }
    }
    return out;
}

bool FakeStashServer::authorized(const RecordedRequest& request) const {
    return !apiKey || QString::fromUtf8(request.headers.valueOr("ApiKey")) == *apiKey;
}

FakeResponse FakeStashServer::answer(const RecordedRequest& request) {
    if (!authorized(request)) return FakeResponse::text("", 401);
    Json body;
    try {
        body = request.json();
    } catch (...) {
        return FakeResponse::text("bad json", 400);
    }
    const QString operation = operationOf(QString::fromStdString(body.value("query", std::string())));
    const Json variables = body.value("variables", Json::object());
    if (operation == u"SystemStatus")
        return FakeResponse::json(Json{{"data", {{"systemStatus", {{"status", status.toStdString()}}}}}});
    if (operation == u"FindScene") {
        const Json* scene = sceneById(scenes, variables.value("id", std::string()));
        return FakeResponse::json(Json{{"data", {{"findScene", scene ? *scene : Json(nullptr)}}}});
    }
    if (operation == u"FindScenes") {
        const Json filter = variables.value("filter", Json::object());
        const Json sceneFilter = variables.value("scene_filter", Json::object());
        const std::string q = filter.value("q", std::string());
        std::vector<Json> matching;
        for (const auto& scene : scenes) {
            if (sceneFilter.contains("resume_time") && !(scene.value("resume_time", 0.0) > 0)) continue;
            if (sceneFilter.contains("play_count") && scene.value("play_count", 0) != 0) continue;
            if (!q.empty() && scene.value("title", std::string()).find(q) == std::string::npos) continue;
            matching.push_back(scene);
        }
        const int page = filter.value("page", 1);
        const int perPage = filter.value("per_page", 25);
        Json list = Json::array();
        for (int i = (page - 1) * perPage; i >= 0 && i < int(matching.size()) && i < page * perPage; ++i)
            list.push_back(matching[size_t(i)]);
        return FakeResponse::json(Json{{"data", {{"findScenes", {{"count", matching.size()}, {"scenes", list}}}}}});
    }
    if (operation == u"SaveActivity") return FakeResponse::json(Json{{"data", {{"sceneSaveActivity", saveActivityAnswer}}}});
    if (operation == u"AddPlay") return FakeResponse::json(Json{{"data", {{"sceneAddPlay", {{"count", 1}}}}}});
    if (operation == u"ResetPlayCount") return FakeResponse::json(Json{{"data", {{"sceneResetPlayCount", 0}}}});
    return FakeResponse::json(Json{{"errors", {{{"message", "Cannot query field on this server"}}}}}, 422);
}

QCoro::Task<void> FakeStashServer::stream(HttpResponderPtr responder) {
    const HttpRequest& request = responder->request();
    const bool keyed = !apiKey || QString::fromUtf8(request.headers.valueOr("ApiKey")) == *apiKey ||
                       request.queryItems().queryItemValue(QStringLiteral("apikey")) == *apiKey;
    if (!keyed) {
        responder->respond(401);
        co_return;
    }
    const QStringList parts = request.decodedPath().split(u'/', Qt::SkipEmptyParts);
    const auto it = parts.size() == 3 && parts[2] == u"stream" ? streams.find(parts[1]) : streams.end();
    if (it == streams.end()) {
        responder->respond(404);
        co_return;
    }
    const QString file = it->second;
    co_await serveFile(responder, file, "video/x-matroska");
}

}  // namespace tavro::test
