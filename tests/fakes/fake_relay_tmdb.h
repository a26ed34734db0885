#pragma once

// The relay service's film and series metadata lookup, in process: searches
// by title, film and series details, seasons (404 for one it does not know),
// and scripted failures (a status for every answer, a delay on the test's
// timers, a body that is not what the lookup expects).
#include "tests/fakes/fake_http_server.h"

#include <map>
#include <optional>

namespace tavro::test {

class FakeRelayTmdb {
public:
    explicit FakeRelayTmdb(TimerFactory& timers = TimerFactory::system());

    bool start() { return server_.start(); }
    QString origin() const { return server_.origin(); }
    FakeHttpServer& server() { return server_; }

    void addMovie(qint64 id, const QString& title, std::optional<int> year, int runtimeMinutes = 100);
    // `episodes` per season number; a season not listed answers 404.
    void addShow(qint64 id, const QString& name, std::optional<int> firstAirYear, std::map<int, int> episodes,
                 int episodeRuntime = 30);

    // Every answer gets this status (0: normal answers again).
    void setStatus(int status) { status_ = status; }
    void setDelay(std::chrono::milliseconds delay) { delay_ = delay; }
    // Replaces the body of every answer.
    void setBody(std::optional<QByteArray> body) { body_ = std::move(body); }

    int count(const QByteArray& pathPrefix) const;

    // The answer to a lookup; another fake server that shares the relay's
    // origin hands its "/tmdb/" requests here.
    FakeResponse answer(const RecordedRequest& request) const;

private:

    struct Title {
        qint64 id;
        QString title;
        std::optional<int> year;
        int runtime;
        std::map<int, int> episodes;
    };
    FakeHttpServer server_;
    std::map<qint64, Title> movies_;
    std::map<qint64, Title> shows_;
    int status_ = 0;
    std::chrono::milliseconds delay_{0};
    std::optional<QByteArray> body_;
};

}  // namespace tavro::test
