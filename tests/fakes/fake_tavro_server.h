#pragma once

// An in-process own media server: GraphQL operations answered by name from
// scripted data (StreamingCandidates, Start/End StreamingSession with their
// variables recorded), sign-in (Login with an optional TOTP step), token
// renewal (access tokens that expire, device tokens that are revoked, media
// tokens), the compatibility query and instance id, an old-server mode that
// rejects the external-id fields, the compatibility query and the online
// field as unknown, and raw answers scripted per operation (statuses, hangs,
// malformed bodies, GraphQL errors), and the playback operations of a
// library that plays one media file (playLibraryFrom). Each streaming session's HLS playlist
// and segments are served from a folder that the test (or ffmpeg) fills, one
// folder per height when the test gives renditions, the playlist scripted to
// answer 404 or 503 first; an ended session's files are gone. A ranged direct
// route serves files. Served files go out at the HTTP fake's rate limit.
// GraphQL and direct play need the bearer token (or the access or media
// token as "token"); the session's files do not, as the engine opens them
// without headers. Every GraphQL request is logged (operation, variables,
// bearer token), and every session start, end and served session file.
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/fake_tavro_library.h"
#include "tests/fakes/fake_tavro_playback.h"

#include <QDir>
#include <QString>

#include <deque>
#include <functional>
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
    // A rendition of the media `height` pixels tall. With renditions, a
    // session serves the tallest one at most its "maxHeight" (the shortest
    // when all are taller, the tallest without a maxHeight).
    void rendition(int height, QString folder) { renditions_[height] = std::move(folder); }
    // Sessions of this strategy ("HLS_COPY", "TRANSCODE") serve `folder`
    // instead, before any rendition (an empty folder: a copy nobody can read).
    void serveStrategyFrom(const QString& strategy, QString folder) { strategyFolders_[strategy] = std::move(folder); }
    void playlistStatuses(std::vector<int> statuses) { playlistStatuses_ = std::deque<int>(statuses.begin(), statuses.end()); }
    // The playlist grows by one segment per request (after the scripted
    // statuses), its end marker only once every segment is listed.
    void growPlaylist(bool grow = true) { grow_ = grow; }
    // The answer fields of StartStreamingSession besides "sessionId";
    // "maxHeight" and "maxBitrate" not given here echo the request's.
    void sessionAnswer(nlohmann::ordered_json fields) { sessionAnswer_ = std::move(fields); }
    // A file served (ranged) for GET /api/v1/stream/file/<id>.
    void directFile(const QString& fileId, QString path) { directFiles_[fileId] = std::move(path); }
    // Every film and episode of the library plays `media`: its candidates
    // offer direct play of the item's file (fake_tavro_playback.h), every file
    // of the library serves it, and the library's running times are its.
    void playLibraryFrom(FakeTavroMedia media);

    // The films and shows answered by the browse and detail operations.
    FakeTavroLibrary library;
    // Poster files served at "/generated/posters/<name>" (with the bearer token).
    void poster(const QString& name, QByteArray bytes) { posters_[name] = std::move(bytes); }

    // ---- download jobs ----
    // Download copies of `itemId`: DownloadOptions offers "original" and
    // "720p" at the file's size; a prepared job reports "transcoding" for
    // `polls` status requests, then "ready"; its file is served (ranged, with
    // the bearer token) at /api/v1/download/job/<job id>/file.
    void downloadJob(const QString& itemId, QString path, int polls = 1) { jobSources_[itemId] = {std::move(path), polls}; }
    std::vector<nlohmann::ordered_json> prepared;  // PrepareDownload variables
    std::vector<QString> cancelledJobs;
    int jobFileRequests = 0;

    // ---- sign-in and tokens ----
    // Login accepts this user; with a TOTP code it asks for the code first.
    void account(QString username, QString password, std::optional<QString> totpCode = std::nullopt) {
        username_ = std::move(username);
        password_ = std::move(password);
        totpCode_ = std::move(totpCode);
    }
    // The device token RefreshAccessToken accepts (none: every renewal is refused).
    void deviceToken(std::optional<QString> token) { deviceToken_ = std::move(token); }
    // The current access token stops working (as when it expires).
    void expireAccessToken() { accessToken_ = QStringLiteral("expired-") + accessToken_; }
    QString accessToken() const { return accessToken_; }
    // The answer of RefreshMediaToken: its token and expiry text.
    void mediaTokenAnswer(QString token, QString expiresAt) {
        mediaToken_ = std::move(token);
        mediaTokenExpiry_ = std::move(expiresAt);
    }
    // ---- what the server reports ----
    void compatibility(QString version, QString minPlayer, QString recommendedPlayer) {
        compatibility_ = {{"version", version.toStdString()},
                          {"minPlayerVersion", minPlayer.toStdString()},
                          {"recommendedPlayerVersion", recommendedPlayer.toStdString()},
                          {"__typename", "ServerCompatibility"}};
    }
    void instanceId(std::optional<QString> id) { instanceId_ = std::move(id); }
    // Rejects tmdbId, tvdbId, imdbId, lastActivityAt, online and the
    // compatibility query as unknown fields.
    void oldServer(bool old = true) { oldServer_ = old; }
    // The next requests of `operation` ("" for any) get these raw answers
    // first, in order.
    void script(const QString& operation, std::vector<FakeResponse> responses) {
        for (auto& r : responses) scripted_[operation].push_back(std::move(r));
    }
    // Answers `operation` with a GraphQL error (and the data, when given).
    void error(const QString& operation, QString message, nlohmann::ordered_json data = nullptr) {
        errors_[operation] = {std::move(message), std::move(data)};
    }
    void clearError(const QString& operation) { errors_.erase(operation); }

    struct Request {
        QString operation;
        nlohmann::ordered_json variables;
        QString bearer;
        QByteArray deviceProfile;
    };
    std::vector<Request> requests;  // every GraphQL request, in order
    int count(const QString& operation) const {
        int n = 0;
        for (const auto& r : requests) n += r.operation == operation;
        return n;
    }

    std::vector<nlohmann::ordered_json> started;  // StartStreamingSession variables
    std::vector<QString> ended;                   // EndStreamingSession session ids
    std::vector<QString> operations;              // every GraphQL operation, in order
    int playlistRequests = 0;
    // Playlist requests that carried the bearer token.
    int authorizedPlaylistRequests = 0;

    struct StreamingSession {
        QString id;
        nlohmann::ordered_json variables;  // as StartStreamingSession sent them
        QString folder;                    // what it serves
        int segmentRequests = 0;           // its files other than playlists
        bool ended = false;
    };
    std::vector<StreamingSession> sessions;  // in the order they started
    // "start <id>", "get <id>/<file>" and "end <id>", in order.
    QStringList sessionLog;
    // Called when EndStreamingSession arrives, before the session ends.
    std::function<void(const QString& sessionId)> onSessionEnd;

private:
    QCoro::Task<void> graphql(HttpResponderPtr responder);
    // The data of one operation, or a GraphQL error message.
    std::optional<nlohmann::ordered_json> answerOf(const QString& operation, const nlohmann::ordered_json& variables,
                                                   const QString& query, QString& error, bool& unauthenticated);
    QCoro::Task<void> hls(HttpResponderPtr responder);
    QCoro::Task<void> posterFile(HttpResponderPtr responder);
    QCoro::Task<void> direct(HttpResponderPtr responder);
    QCoro::Task<void> jobFile(HttpResponderPtr responder);
    std::optional<nlohmann::ordered_json> jobAnswer(const QString& operation, const nlohmann::ordered_json& variables);
    bool authorized(const HttpRequest& request) const;

    FakeHttpServer http_;
    QString accessToken_;
    QString username_ = QStringLiteral("owner");
    QString password_ = QStringLiteral("secret");
    std::optional<QString> totpCode_;
    std::optional<QString> deviceToken_;
    QString mediaToken_ = QStringLiteral("media-2");
    QString mediaTokenExpiry_ = QStringLiteral("2030-01-01T00:00:00.000Z");
    nlohmann::ordered_json compatibility_ = {{"version", "0.16.0"},
                                             {"minPlayerVersion", "0.1.0"},
                                             {"recommendedPlayerVersion", "0.1.0"},
                                             {"__typename", "ServerCompatibility"}};
    std::optional<QString> instanceId_;
    bool oldServer_ = false;
    int renewals_ = 0;
    std::map<QString, std::deque<FakeResponse>> scripted_;
    std::map<QString, std::pair<QString, nlohmann::ordered_json>> errors_;
    std::map<QString, nlohmann::ordered_json> answers_;
    std::map<QString, QByteArray> posters_;
    QString sessionFolder_;
    std::map<int, QString> renditions_;
    std::map<QString, QString> strategyFolders_;
    QString folderFor(const nlohmann::ordered_json& variables) const;
    StreamingSession* sessionById(const QString& id);
    std::deque<int> playlistStatuses_;
    nlohmann::ordered_json sessionAnswer_ = {{"playlistMode", "FULL"}};
    std::map<QString, QString> directFiles_;
    std::optional<FakeTavroMedia> media_;
    struct JobSource {
        QString path;
        int polls = 1;
    };
    struct Job {
        QString path;
        int pollsLeft = 0;
    };
    std::map<QString, JobSource> jobSources_;
    std::map<QString, Job> jobs_;
    int sessions_ = 0;
    bool grow_ = false;
    int listed_ = 0;
};

}  // namespace tavro::test
