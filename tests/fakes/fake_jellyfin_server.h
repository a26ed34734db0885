#pragma once

// An in-process media server speaking the REST dialect the Jellyfin sources
// use, for tests: public information (scripted id, product, version, LAN
// address), Quick Connect (a hook approves a secret, or makes it expire with
// 404), sign-in by name and password (401 on a wrong one), the library routes
// the media source asks (views, paged items, seasons, episodes, resume, next
// up, latest, similar, segments, played and favourite marks, user data,
// stopped reports), playback information with a scripted refusal,
// "/Videos/<id>/stream" serving a file with byte ranges, and the HLS master
// playlist of an item's media source, whose one variant follows the
// request's VideoBitRate and MaxHeight as the server's transcoder would.
// Every request is recorded with its headers (FakeHttpServer); everything
// but the public information, Quick Connect and sign-in needs a token the
// server handed out, read from the authorization as the server reads it.
#include "tests/fakes/fake_http_server.h"

#include <QHostAddress>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace tavro::test {

struct FakeJellyfinUser {
    QString id;
    QString name;
    QString password;
    bool administrator = false;
};

class FakeJellyfinServer : public QObject {
    Q_OBJECT
public:
    enum class Approval { pending, approved, expired };
    using Json = nlohmann::ordered_json;

    explicit FakeJellyfinServer(QString serverId, TimerFactory& timers = TimerFactory::system(),
                                QObject* parent = nullptr);

    bool start(const QHostAddress& address = QHostAddress::LocalHost) { return http_.start(address); }
    QString origin() const { return http_.origin(); }
    QUrl url(const QString& pathAndQuery = QStringLiteral("/")) const { return http_.url(pathAndQuery); }
    FakeHttpServer& http() { return http_; }

    // The members of "/System/Info/Public" ("Id", "ServerName", "Version",
    // "ProductName", "LocalAddress"); edit freely.
    Json publicInfo;

    // Quick Connect: "/QuickConnect/Enabled" answers this value.
    Json quickConnectEnabled = true;
    // Decides each poll of a secret; pending until a test says otherwise.
    std::function<Approval(const QString& secret)> approval;
    // Codes handed out, in order ("Code", "Secret").
    std::vector<std::pair<QString, QString>> codes;
    // The user a Quick Connect approval signs in.
    FakeJellyfinUser quickConnectUser;

    std::vector<FakeJellyfinUser> users;
    // Tokens the server handed out (or a test put in); requests need one.
    QSet<QString> tokens;

    // Library content: views ("/UserViews"), items by id ("/Items/<id>"), and
    // children listed under their "ParentId" ("/Items?ParentId=", paged by
    // StartIndex and Limit; "TotalRecordCount" is the whole count). A show's
    // seasons are its children too ("/Shows/<id>/Seasons").
    std::vector<Json> views;
    void addItem(const QString& parentId, Json item);
    std::map<QString, Json> items;
    std::map<QString, std::vector<Json>> children;
    std::vector<Json> resume, nextUp, latest, similar;
    std::map<QString, Json> segments;  // "/MediaSegments/<id>" answers

    // "/Items/<id>/PlaybackInfo": this "ErrorCode" when set, else a play
    // session with every media source of the item allowed to play directly.
    std::optional<QString> playbackErrorCode;
    // "/Videos/<id>/stream" serves this file.
    std::map<QString, QString> streams;

    // The parameters of a request's "MediaBrowser" authorization as the
    // server reads them: split at the commas, unquoted and URL-decoded (a
    // "+" reads as a blank). Empty when the header is missing or of another
    // scheme.
    static std::map<QString, QString> authorizationOf(const HttpHeaders& headers);

private:
    FakeResponse answer(const RecordedRequest& request);
    FakeResponse library(const RecordedRequest& request, const QString& path);
    QCoro::Task<void> stream(HttpResponderPtr responder);
    void masterPlaylist(const HttpResponderPtr& responder, const QString& itemId);
    bool authorized(const HttpHeaders& headers) const;
    FakeResponse signedIn(const FakeJellyfinUser& user);
    Json page(const std::vector<Json>& all, const QUrlQuery& query) const;

    FakeHttpServer http_;
    int issued_ = 0;
};

}  // namespace tavro::test
