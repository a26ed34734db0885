#pragma once

// An in-process Stash server for tests: "/graphql" answering the status
// query and the scene documents the Stash source sends (FindScenes paged by
// the filter's page and per_page, with the continue-watching, unplayed and
// text filters; FindScene; SaveActivity; AddPlay; ResetPlayCount), an API
// key checked on every request when one is set, and "/scene/<id>/stream"
// serving a file with byte ranges. Requests are kept with their bodies, so a
// test reads the variables that were sent; scripting "/graphql" on http()
// answers before the built-in routes (400, 422, HTML, ...).
#include "tests/fakes/fake_http_server.h"

#include <QHostAddress>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace tavro::test {

class FakeStashServer : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    explicit FakeStashServer(QObject* parent = nullptr);

    bool start(const QHostAddress& address = QHostAddress::LocalHost) { return http_.start(address); }
    QString origin() const { return http_.origin(); }
    QUrl url(const QString& pathAndQuery = QStringLiteral("/")) const { return http_.url(pathAndQuery); }
    FakeHttpServer& http() { return http_; }

    // Required in the "ApiKey" header (or the "apikey" query of streams).
    std::optional<QString> apiKey;
    QString status = QStringLiteral("OK");
    std::vector<Json> scenes;
    // What "sceneSaveActivity" answers.
    Json saveActivityAnswer = true;
    // "/scene/<id>/stream" serves these files.
    std::map<QString, QString> streams;

    // The variables of every GraphQL request but the status checks, in
    // order, with the operation named in its document ("FindScenes",
    // "SaveActivity", ...).
    std::vector<std::pair<QString, Json>> operations() const;

private:
    bool authorized(const RecordedRequest& request) const;
    FakeResponse answer(const RecordedRequest& request);
    QCoro::Task<void> stream(HttpResponderPtr responder);

    FakeHttpServer http_;
};

}  // namespace tavro::test
