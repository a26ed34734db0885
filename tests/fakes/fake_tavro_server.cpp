/*
 * Answers a client's HTTP requests in process, from scripted data and files on disk. GraphQL
 * requests go through one handler that logs them, plays scripted raw answers, checks the token and
 * then asks for the operation's data; the other routes serve posters, session files, library files
 * and finished download copies. Operations change the state the file routes read: starting a
 * session fixes its folder, ending it closes that folder, a renewal replaces the accepted access
 * token, and polling a job's status makes its file available. The configuration therefore has to
 * be in place before the request that uses it.
 */
#include "tests/fakes/fake_tavro_server.h"

#include <QCoro/QCoroTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace tavro::test {

namespace {

// Takes the name from the document text: "query Login(" gives "Login". An anonymous operation, or
// a document that begins with something else such as a fragment, gives an empty name.
QString operationOf(const std::string& document) {
    static const QRegularExpression name(QStringLiteral("^\\s*(?:query|mutation)\\s+([A-Za-z0-9_]+)"));
    const auto match = name.match(QString::fromStdString(document));
    return match.hasMatch() ? match.captured(1) : QString();
}

// The ordered JSON type keeps keys in insertion order. dump() throws on strings that are not valid
// UTF-8, so scripted data must be UTF-8.
QByteArray jsonBody(const nlohmann::ordered_json& value) {
    return QByteArray::fromStdString(value.dump());
}

}  // namespace

// The lambdas are plain functions that return a member coroutine's task. Were they coroutines
// themselves, they would depend on the closure outliving each suspension. The responder moves into
// the member's frame, which keeps references to its request usable across a co_await.
FakeTavroServer::FakeTavroServer(QString accessToken, QObject* parent)
    : QObject(parent), accessToken_(std::move(accessToken)) {
    http_.onRaw("POST", "/api/graphql", [this](HttpResponderPtr r) { return graphql(std::move(r)); });
    http_.onRaw("GET", "/api/v1/hls/*", [this](HttpResponderPtr r) { return hls(std::move(r)); });
    http_.onRaw("", "/api/v1/stream/file/*", [this](HttpResponderPtr r) { return direct(std::move(r)); });
    http_.onRaw("", "/api/v1/download/job/*", [this](HttpResponderPtr r) { return jobFile(std::move(r)); });
    http_.onRaw("GET", "/generated/posters/*", [this](HttpResponderPtr r) { return posterFile(std::move(r)); });
}

// Adjusts the library once, as it stands now, so fill it before calling this. Setting media_ also
// turns on the fallback in direct() for file ids without a path of their own.
void FakeTavroServer::playLibraryFrom(FakeTavroMedia media) {
    fitLibraryToMedia(library, media.seconds);
    media_ = std::move(media);
}

// Compares the whole header with the current token, so a renewal or expireAccessToken() shuts out
// clients still holding the previous one.
bool FakeTavroServer::authorized(const HttpRequest& request) const {
    return request.headers.valueOr("authorization") == "Bearer " + accessToken_.toUtf8();
}

QCoro::Task<void> FakeTavroServer::graphql(HttpResponderPtr responder) {
    const HttpRequest& request = responder->request();
    HttpHeaders json;
    json.set("Content-Type", "application/json");
    // With exceptions off, a malformed body parses to a discarded value that is not an object. The
    // request then goes on with an empty operation name and no variables.
    const auto body = nlohmann::ordered_json::parse(request.body.toStdString(), nullptr, false);
    const std::string query =
        body.is_object() && body.contains("query") && body["query"].is_string() ? body["query"].get<std::string>() : "";
    const QString operation = operationOf(query);
    const auto variables = body.is_object() ? body.value("variables", nlohmann::ordered_json::object())
                                            : nlohmann::ordered_json::object();
    const QByteArray authorization = request.headers.valueOr("authorization");
    // Logged before scripted answers and the token check, so count() includes requests that were
    // refused or left hanging. The prefix "Bearer " is 7 characters long, hence mid(7).
    requests.push_back(Request{operation, variables,
                               authorization.startsWith("Bearer ") ? QString::fromUtf8(authorization.mid(7)) : QString(),
                               request.headers.valueOr("x-tavro-device-profile")});
    // Answers scripted for this operation are used up before those scripted for any operation.
    // Both come before the token check and leave sessions, jobs and tokens untouched.
    for (const QString& key : {operation, QString()}) {
        auto it = scripted_.find(key);
        if (it == scripted_.end() || it->second.empty()) continue;
        // Copied, because pop_front() destroys the queued element while its fields are still
        // needed.
        const FakeResponse scripted = it->second.front();
        it->second.pop_front();
        // Sends nothing, but looks every 20 ms whether the client has gone, so the coroutine ends
        // once the client gives up.
        if (scripted.hang) {
            while (!responder->isClientGone()) co_await QCoro::sleepFor(std::chrono::milliseconds(20));
            co_return;
        }
        responder->respond(scripted.status, scripted.headers, scripted.body);
        co_return;
    }
    // Operations a client may need while it has no valid access token: signing in, renewing the
    // token and identifying the server.
    static const QStringList open = {QStringLiteral("Login"), QStringLiteral("VerifyTotp"),
                                     QStringLiteral("RefreshAccessToken"), QStringLiteral("ServerCompatibility"),
                                     QStringLiteral("TavroInstanceIdentity")};
    if (!open.contains(operation) && !authorized(request)) {
        responder->respond(401, json, R"({"errors":[{"message":"Unauthenticated"}]})");
        co_return;
    }
    // Unlike requests, this log holds only operations that were neither answered by a script nor
    // refused with 401.
    operations.push_back(operation);
    QString error;
    bool unauthenticated = false;
    const auto data = answerOf(operation, variables, QString::fromStdString(query), error, unauthenticated);
    nlohmann::ordered_json reply;
    // An error travels with status 200, as GraphQL errors do, and may come with partial data.
    if (!error.isEmpty()) {
        reply["errors"] = nlohmann::ordered_json::array({{{"message", error.toStdString()}}});
        reply["data"] = data ? *data : nlohmann::ordered_json(nullptr);
    } else {
        // Relies on answerOf() leaving a non-empty error whenever it returns no data, so an error
        // set by a test needs a message.
        reply["data"] = *data;
    }
    responder->respond(200, json, jsonBody(reply));
}

// The order of the checks is the precedence: errors set by a test, then the old-server refusal,
// then the sign-in, token, identity and session operations, and last the data sources that can be
// replaced through answer().
std::optional<nlohmann::ordered_json> FakeTavroServer::answerOf(const QString& operation,
                                                               const nlohmann::ordered_json& variables,
                                                               const QString& query, QString& error,
                                                               bool& unauthenticated) {
    using J = nlohmann::ordered_json;
    // A missing variable reads as empty text. One that is present must be a string, as value()
    // throws on another type, null included.
    const auto text = [&variables](const char* key) { return QString::fromStdString(variables.value(key, std::string())); };
    if (auto it = errors_.find(operation); it != errors_.end()) {
        error = it->second.first;
        return it->second.second.is_null() ? std::nullopt : std::optional<J>(it->second.second);
    }
    if (oldServer_) {
        // Searches the query text for whole, case-sensitive words, so the field
        // serverCompatibility matches but the operation name ServerCompatibility does not. Only
        // the first hit is reported: a query with tmdbId and then online complains about tmdbId.
        static const QRegularExpression lacking(
            QStringLiteral("\\b(tmdbId|tvdbId|imdbId|lastActivityAt|online|serverCompatibility)\\b"));
        const auto match = lacking.match(query);
        if (match.hasMatch()) {
            error = QStringLiteral("Cannot query field \"%1\" on type \"%2\".")
                        .arg(match.captured(1),
                             match.captured(1) == u"serverCompatibility" ? QStringLiteral("RootQueryType")
                                                                         : QStringLiteral("MediaItem"));
            return std::nullopt;
        }
    }
    const J typeName = operation == u"ServerCompatibility" || operation == u"TavroInstanceIdentity" ||
                               query.trimmed().startsWith(QLatin1String("query"))
                           ? J("RootQueryType")
                           : J("RootMutationType");
    J data;
    if (operation == u"Login") {
        if (text("username") != username_ || text("password") != password_) {
            error = QStringLiteral("Invalid username or password");
            return std::nullopt;
        }
        // With a TOTP code set, the token and user stay null and the client gets a challenge
        // instead, which it must send back with VerifyTotp.
        J login = {{"token", nullptr}, {"user", nullptr}, {"expiresIn", 3600}, {"totpRequired", bool(totpCode_)},
                   {"challengeToken", nullptr}, {"__typename", "LoginPayload"}};
        if (totpCode_) {
            login["challengeToken"] = "challenge-1";
        } else {
            login["token"] = accessToken_.toStdString();
            login["user"] = {{"id", "u1"}, {"username", username_.toStdString()}, {"email", nullptr},
                             {"displayName", nullptr}, {"__typename", "User"}};
        }
        data = {{"login", login}};
    } else if (operation == u"VerifyTotp") {
        // totpCode_ is tested before it is dereferenced. Without a code on the account there is no
        // second step, so the operation fails whatever the challenge.
        if (text("challengeToken") != u"challenge-1" || !totpCode_ || text("code") != *totpCode_) {
            error = QStringLiteral("Invalid verification code");
            return std::nullopt;
        }
        data = {{"verifyTotp",
                 {{"token", accessToken_.toStdString()},
                  {"user", {{"id", "u1"}, {"username", username_.toStdString()}, {"email", nullptr},
                            {"displayName", nullptr}, {"__typename", "User"}}},
                  {"expiresIn", 3600}, {"totpRequired", false}, {"__typename", "LoginPayload"}}}};
    } else if (operation == u"RefreshAccessToken") {
        if (!deviceToken_ || text("deviceToken") != *deviceToken_) {
            error = QStringLiteral("Unauthenticated: the device token was revoked");
            unauthenticated = true;
            return std::nullopt;
        }
        // Replaces the accepted token, so the old one is refused from here on. The first renewal
        // gives "access-renewed-1".
        accessToken_ = QStringLiteral("access-renewed-%1").arg(++renewals_);
        data = {{"refreshAccessToken",
                 {{"token", accessToken_.toStdString()}, {"expiresAt", "2030-01-01T00:00:00Z"},
                  {"__typename", "AccessToken"}}}};
    } else if (operation == u"RefreshMediaToken") {
        data = {{"refreshMediaToken",
                 {{"token", mediaToken_.toStdString()}, {"expiresAt", mediaTokenExpiry_.toStdString()},
                  {"permissions", J::array({"stream"})}, {"__typename", "MediaToken"}}}};
    } else if (operation == u"ServerCompatibility") {
        data = {{"serverCompatibility", compatibility_}};
    } else if (operation == u"TavroInstanceIdentity") {
        // Without an id the server behaves like one whose schema lacks the field, which differs
        // from returning a null id.
        if (!instanceId_) {
            error = QStringLiteral("Cannot query field \"instanceId\" on type \"ServerCompatibility\".");
            return std::nullopt;
        }
        data = {{"serverCompatibility", {{"instanceId", instanceId_->toStdString()}, {"__typename", "ServerCompatibility"}}}};
    } else if (operation == u"StartStreamingSession") {
        started.push_back(variables);
        auto session = sessionAnswer_;
        const std::string id = "sess-" + std::to_string(++sessions_);
        session["sessionId"] = id;
        // Fields set through sessionAnswer() win; otherwise the request's value is echoed, or null
        // when it sent none. A request with maxHeight 720 gets 720 back.
        for (const char* key : {"maxHeight", "maxBitrate"})
            if (!session.contains(key)) session[key] = variables.value(key, J(nullptr));
        // The folder is chosen now and kept, so later changes to folders or renditions affect only
        // sessions started afterwards.
        sessions.push_back(StreamingSession{QString::fromStdString(id), variables, folderFor(variables), 0, false});
        sessionLog << QStringLiteral("start ") + QString::fromStdString(id);
        data = {{"startStreamingSession", session}, {"__typename", "Mutation"}};
    } else if (operation == u"EndStreamingSession") {
        const QString id = text("sessionId");
        ended.push_back(id);
        // The callback runs while the session's files are still served. The lookup comes after it,
        // because a callback that adds to sessions could move the elements and leave an earlier
        // pointer dangling. An unknown id is still recorded and answered with true.
        if (onSessionEnd) onSessionEnd(id);
        if (StreamingSession* ending = sessionById(id)) ending->ended = true;
        sessionLog << QStringLiteral("end ") + id;
        data = {{"endStreamingSession", true}, {"__typename", "Mutation"}};
    } else if (auto it = answers_.find(operation); it != answers_.end()) {
        // Reached only by operations without a branch above, so answer() cannot replace Login or
        // StartStreamingSession, but it does take precedence over the playback, job and library
        // data below.
        data = it->second;
    } else if (auto played = fakeTavroPlaybackAnswer(library, media_, operation, variables)) {
        data = *played;
    } else if (auto job = jobAnswer(operation, variables)) {
        data = *job;
    } else if (auto fromLibrary = library.answer(operation, variables)) {
        data = *fromLibrary;
    } else if (auto acted = library.act(operation, variables)) {
        data = *acted;
    } else {
        error = QStringLiteral("unknown operation");
        return std::nullopt;
    }
    // Answers that bring their own type name, such as the session pair with "Mutation", keep it.
    if (data.is_object() && !data.contains("__typename")) data["__typename"] = typeName;
    return data;
}

QCoro::Task<void> FakeTavroServer::posterFile(HttpResponderPtr responder) {
    // Section 3 to the end is what follows "/generated/posters/", so a name may itself contain
    // slashes.
    const QString name = responder->request().decodedPath().section(u'/', 3);
    const auto it = posters_.find(name);
    if (it == posters_.end()) {
        responder->respond(404);
        co_return;
    }
    HttpHeaders headers;
    headers.set("Content-Type", "image/jpeg");
    responder->respond(200, headers, it->second);
}

// The pointer is valid only until sessions grows; don't hold it across a co_await.
FakeTavroServer::StreamingSession* FakeTavroServer::sessionById(const QString& id) {
    for (auto& s : sessions)
        if (s.id == id) return &s;
    return nullptr;
}

QString FakeTavroServer::folderFor(const nlohmann::ordered_json& variables) const {
    // A folder set for the strategy wins even when renditions exist and the request limits the
    // height.
    const auto strategy = strategyFolders_.find(QString::fromStdString(variables.value("strategy", std::string())));
    if (strategy != strategyFolders_.end()) return strategy->second;
    if (renditions_.empty()) return sessionFolder_;
    const auto height = variables.find("maxHeight");
    if (height == variables.end() || !height->is_number_integer()) return renditions_.rbegin()->second;
    // upper_bound() finds the first height above the limit, and the entry before it is the tallest
    // that fits. With 480, 720 and 1080, a limit of 800 finds 1080 and steps back to 720; a limit
    // of 360 finds 480, the first entry, and serves that.
    auto it = renditions_.upper_bound(height->get<int>());
    return it == renditions_.begin() ? it->second : std::prev(it)->second;
}

QCoro::Task<void> FakeTavroServer::hls(HttpResponderPtr responder) {
    const QString path = responder->request().decodedPath();  // /api/v1/hls/<session>/<file>
    // The leading slash makes part 0 empty, so "/api/v1/hls/sess-1/index.m3u8" has the session in
    // part 4 and the file in part 5. value() gives an empty string for a missing part.
    const QStringList parts = path.split(u'/');
    const QString file = parts.value(5);
    StreamingSession* serving = sessionById(parts.value(4));
    if (!serving || serving->ended) {
        responder->respond(404);
        co_return;
    }
    const QString sessionFolder = serving->folder;
    // Logged and counted before the file is looked for, so requests that end in 404 or a scripted
    // status are included.
    sessionLog << QStringLiteral("get ") + serving->id + u'/' + file;
    if (!file.endsWith(QLatin1String(".m3u8"))) ++serving->segmentRequests;
    if (file == u"index.m3u8") {
        ++playlistRequests;
        // Only counted: a playlist request without the token is served all the same.
        if (authorized(responder->request())) ++authorizedPlaylistRequests;
        // One status is used per playlist request, from a queue shared by all sessions. These
        // requests return before listed_ advances, so they don't make the playlist grow.
        if (!playlistStatuses_.empty()) {
            const int status = playlistStatuses_.front();
            playlistStatuses_.pop_front();
            responder->respond(status);
            co_return;
        }
        if (grow_) {
            QFile index(QDir(sessionFolder).filePath(file));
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
                // Stops at the tag of the first segment beyond the limit. With three segments, the
                // first request lists one and the second two; the third reaches the end of the
                // file, leaves complete true and gets the end marker.
                if (line.startsWith("#EXTINF") && segments == listed_) {
                    complete = false;
                    break;
                }
                body += line + '\n';
                // A line that is neither empty nor a tag or comment is a segment's address, which
                // completes that segment.
                if (!line.isEmpty() && !line.startsWith('#')) ++segments;
            }
            if (complete) body += "#EXT-X-ENDLIST\n";
            HttpHeaders headers;
            headers.set("Content-Type", "application/vnd.apple.mpegurl");
            responder->respond(200, headers, body);
            co_return;
        }
    }
    const QString onDisk = QDir(sessionFolder).filePath(file);
    // Names that start with a dot, ".." among them, get the same 404 as absent files.
    if (file.isEmpty() || file.contains(u'/') || file.startsWith(u'.') || !QFile::exists(onDisk)) {
        responder->respond(404);
        co_return;
    }
    co_await http_.serveFile(responder, onDisk,
                       file.endsWith(QLatin1String(".m3u8")) ? "application/vnd.apple.mpegurl" : "video/mp2t");
}

QCoro::Task<void> FakeTavroServer::direct(HttpResponderPtr responder) {
    const HttpRequest& request = responder->request();
    const QString fileId = request.decodedPath().section(u'/', 5, 5);
    const QString token = request.queryItems().queryItemValue(QStringLiteral("token"));
    // The query token stands in for the header, for players that can't send one. An empty token is
    // ruled out before the comparison.
    const bool tokened = !token.isEmpty() && (token == accessToken_ || token == mediaToken_);
    auto it = directFiles_.find(fileId);
    if (!authorized(request) && !tokened) {
        responder->respond(401);
        co_return;
    }
    QString path;
    // A path registered for this id wins over the library's common media file. If neither gives a
    // path, the answer is 404.
    if (it != directFiles_.end()) path = it->second;
    else if (media_) path = media_->path;
    if (path.isEmpty()) {
        responder->respond(404);
        co_return;
    }
    co_await http_.serveFile(responder, path, "video/mp4");
}

// Returns nothing for other operations and for items without a job source, which lets answerOf()
// go on to the library.
std::optional<nlohmann::ordered_json> FakeTavroServer::jobAnswer(const QString& operation,
                                                                 const nlohmann::ordered_json& variables) {
    using J = nlohmann::ordered_json;
    // Missing, null and non-string variables all read as empty text, so they simply match no item
    // or job.
    auto text = [&](const char* key) {
        const auto it = variables.find(key);
        return it != variables.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    };
    auto sizeOf = [](const QString& path) { return QFileInfo(path).size(); };
    if (operation == u"DownloadOptions") {
        const auto it = jobSources_.find(text("id"));
        if (it == jobSources_.end()) return std::nullopt;
        const qint64 size = sizeOf(it->second.path);
        J original = {{"resolution", "original"}, {"label", "Original"}, {"estimatedSize", size},
                      {"transcodeStatus", nullptr}, {"transcodeProgress", nullptr}, {"actualSize", nullptr},
                      {"__typename", "DownloadOption"}};
        J hd = {{"resolution", "720p"}, {"label", "720p"}, {"estimatedSize", size},
                {"transcodeStatus", nullptr}, {"transcodeProgress", nullptr}, {"actualSize", nullptr},
                {"__typename", "DownloadOption"}};
        return J{{"downloadOptions", J::array({original, hd})}};
    }
    if (operation == u"PrepareDownload") {
        const auto it = jobSources_.find(text("id"));
        if (it == jobSources_.end()) return std::nullopt;
        prepared.push_back(variables);
        // Numbered after the push, so the first job is "job-1". Clearing prepared would restart
        // the numbers and overwrite jobs that still exist.
        const QString jobId = QStringLiteral("job-%1").arg(prepared.size());
        // Each job gets its own countdown, so preparing the same item again starts over without
        // touching the earlier job.
        jobs_[jobId] = Job{it->second.path, it->second.polls};
        return J{{"prepareDownload",
                  {{"jobId", jobId.toStdString()}, {"status", "PENDING"}, {"progress", 0}, {"fileSize", nullptr},
                   {"__typename", "DownloadJob"}}}};
    }
    if (operation == u"DownloadJobStatus") {
        const auto it = jobs_.find(text("jobId"));
        if (it == jobs_.end()) return J{{"downloadJobStatus", nullptr}};
        Job& job = it->second;
        // Decided before the countdown. With polls at 1, the first request reports TRANSCODING and
        // lowers the count to 0, and the second reports READY with the file size; with 0, the
        // first is already READY.
        const bool ready = job.pollsLeft <= 0;
        if (!ready) --job.pollsLeft;
        return J{{"downloadJobStatus",
                  {{"jobId", it->first.toStdString()}, {"status", ready ? "READY" : "TRANSCODING"},
                   {"progress", ready ? 1.0 : 0.5}, {"error", nullptr},
                   {"fileSize", ready ? J(sizeOf(job.path)) : J(nullptr)}, {"__typename", "DownloadJob"}}}};
    }
    if (operation == u"CancelDownloadJob") {
        const QString jobId = text("jobId");
        // Erasing the job also makes its file answer 404. A second cancel finds nothing, reports
        // success as false and is not recorded.
        const bool known = jobs_.erase(jobId) > 0;
        if (known) cancelledJobs.push_back(jobId);
        return J{{"cancelDownloadJob", {{"success", known}, {"__typename", "CancelResult"}}}};
    }
    return std::nullopt;
}

QCoro::Task<void> FakeTavroServer::jobFile(HttpResponderPtr responder) {
    const HttpRequest& request = responder->request();
    // /api/v1/download/job/<job id>/file
    const QString jobId = request.decodedPath().section(u'/', 5, 5);
    // Counts refused and failed requests too.
    ++jobFileRequests;
    if (!authorized(request)) {
        responder->respond(401);
        co_return;
    }
    const auto it = jobs_.find(jobId);
    // The file is available as soon as the count is 0, which is already so after the last
    // TRANSCODING answer. What follows the job id must be exactly "file".
    if (it == jobs_.end() || it->second.pollsLeft > 0 || request.decodedPath().section(u'/', 6) != u"file") {
        responder->respond(404);
        co_return;
    }
    // Copied, because CancelDownloadJob can erase the map entry while the file is still being
    // sent.
    const QString path = it->second.path;
    const QByteArray type("video/mp4");
    co_await http_.serveFile(responder, path, type);
}

}  // namespace tavro::test
