#pragma once

// An in-process Stash server for tests, of one schema version (the older,
// v0.18 to v0.24, without sceneAddPlay and sceneResetPlayCount; the newer,
// v0.25 on, with them). "/graphql" checks each document against that schema
// as the server does (an unknown field, argument or type, or a wrong
// variable, answers 422 with the server's message; then graphql-js checks it
// as well, literals, aliases and directives included) and answers what the
// document selects, every field in the schema's type: the status query,
// findScene, findScenes (paged by the filter's page and per_page, sorted by
// its sort and direction, filtered by its text and the play-count and
// resume-time criteria), sceneSaveActivity, sceneAddPlay,
// sceneIncrementPlayCount and sceneResetPlayCount, which change the scene.
// An API key is checked on every request when one is set, and
// "/scene/<id>/stream" serves a file with byte ranges. Requests are kept
// with their bodies, so a test reads the variables that were sent;
// scripting "/graphql" on http() answers before the built-in routes (400,
// 422, HTML, ...).
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/fake_stash_schema.h"

#include <QHostAddress>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tavro::test {

class FakeStashServer : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    explicit FakeStashServer(StashSchema schema = StashSchema::newer, QObject* parent = nullptr);

    bool start(const QHostAddress& address = QHostAddress::LocalHost) { return http_.start(address); }
    QString origin() const { return http_.origin(); }
    QUrl url(const QString& pathAndQuery = QStringLiteral("/")) const { return http_.url(pathAndQuery); }
    FakeHttpServer& http() { return http_; }

    StashSchema schema;
    // Required in the "ApiKey" header (or the "apikey" query of streams).
    std::optional<QString> apiKey;
    QString status = QStringLiteral("OK");
    // The scenes, each an object with an "id" text and any of the fields
    // of a scene; the server fills in the others as it stores them (no
    // title, a play count and resume time of 0, a creation time in id
    // order, its paths, no captions, studio, performers or tags, and every
    // field of each file). Mutations change these objects.
    std::vector<Json> scenes;
    // What "sceneSaveActivity" answers.
    Json saveActivityAnswer = true;
    // "/scene/<id>/stream" serves these files.
    std::map<QString, QString> streams;

    // The scene as the server holds it, every field filled in; null when
    // there is none of that id.
    Json scene(const QString& id) const;

    // The variables of every GraphQL request but the status checks, in
    // order, with the operation named in its document ("FindScenes",
    // "SaveActivity", ...).
    std::vector<std::pair<QString, Json>> operations() const;

private:
    bool authorized(const RecordedRequest& request) const;
    FakeResponse answer(const RecordedRequest& request);
    // The value of one root field; sets `error` when it fails.
    Json resolve(const QString& field, const Json& arguments, QString& error);
    Json findScenes(const Json& arguments, QString& error) const;
    Json* stored(const Json& id);
    Json filled(const Json& scene, size_t index) const;
    QCoro::Task<void> stream(HttpResponderPtr responder);

    FakeHttpServer http_;
    // graphql-js over `schema`, started on the first document.
    std::unique_ptr<StashReferenceCheck> reference_;
};

}  // namespace tavro::test
