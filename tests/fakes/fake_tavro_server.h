#pragma once

// An in-process own media server for playback tests: GraphQL operations
// answered by name from scripted data (StreamingCandidates, Start/End
// StreamingSession with their variables recorded), each streaming session's
// HLS playlist and segments served from a folder that the test (or ffmpeg)
// fills, the playlist scripted to answer 404 or 503 first, and a ranged
// direct route for files. GraphQL and direct play need the bearer token (or
// the media token as "token"); the session's files do not, as the engine
// opens them without headers.
#include "tests/fakes/fake_http_server.h"

#include <QDir>
#include <QString>

#include <deque>
#include <map>
#include <vector>

namespace tavro::test {

class FakeTavroServer : public QObject {
    Q_OBJECT
public:
    explicit FakeTavroServer(QString accessToken, QObject* parent = nullptr);

    bool start() { return http_.start(); }
    QString origin() const { return http_.origin(); }
    FakeHttpServer& http() { return http_; }

    // Answers for operations other than the session pair: data maps by name.
    void answer(const QString& operation, nlohmann::ordered_json data) { answers_[operation] = std::move(data); }
    // The folder whose files the next sessions serve ("index.m3u8" and its
    // segments); the playlist answers these statuses before the folder's.
    void serveSessionsFrom(QString folder) { sessionFolder_ = std::move(folder); }
    void playlistStatuses(std::vector<int> statuses) { playlistStatuses_ = std::deque<int>(statuses.begin(), statuses.end()); }
    // The playlist grows by one segment per request (after the scripted
    // statuses), its end marker only once every segment is listed.
    void growPlaylist(bool grow = true) { grow_ = grow; }
    // The answer fields of StartStreamingSession besides "sessionId".
    void sessionAnswer(nlohmann::ordered_json fields) { sessionAnswer_ = std::move(fields); }
    // A file served (ranged) for GET /api/v1/stream/file/<id>.
    void directFile(const QString& fileId, QString path) { directFiles_[fileId] = std::move(path); }

    std::vector<nlohmann::ordered_json> started;  // StartStreamingSession variables
    std::vector<QString> ended;                   // EndStreamingSession session ids
    std::vector<QString> operations;              // every GraphQL operation, in order
    int playlistRequests = 0;
    // Playlist requests that carried the bearer token.
    int authorizedPlaylistRequests = 0;

private:
    QCoro::Task<void> graphql(HttpResponderPtr responder);
    QCoro::Task<void> hls(HttpResponderPtr responder);
    QCoro::Task<void> direct(HttpResponderPtr responder);
    bool authorized(const HttpRequest& request) const;

    FakeHttpServer http_;
    QString accessToken_;
    std::map<QString, nlohmann::ordered_json> answers_;
    QString sessionFolder_;
    std::deque<int> playlistStatuses_;
    nlohmann::ordered_json sessionAnswer_ = {{"playlistMode", "FULL"}};
    std::map<QString, QString> directFiles_;
    int sessions_ = 0;
    bool grow_ = false;
    int listed_ = 0;
};

}  // namespace tavro::test
