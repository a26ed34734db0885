#pragma once

// In-process stand-ins for the two Plex services, for tests.
//
// FakePlexAccountService: PINs (a test links one with `link`, or the link
// hook does when a PIN is made), the resources of each token, the signed-in
// user, the Home users (404 when there is no Home) and the switch to a Home
// user, with a PIN table for protected ones.
//
// FakePlexServer: "/identity", the library routes the media source asks
// (sections, paged section items, metadata with the next episode of a show
// on request, children, hubs, continue watching, recently added, similar), timeline and scrobble reports (kept in
// the request log), the photo transcoder, and part files served with byte
// ranges. Everything but "/identity" needs an "X-Plex-Token" it knows.
#include "tests/fakes/fake_http_server.h"

#include <QHostAddress>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace tavro::test {

class FakePlexAccountService : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    explicit FakePlexAccountService(QObject* parent = nullptr);

    bool start(const QHostAddress& address = QHostAddress::LocalHost) { return http_.start(address); }
    QUrl url(const QString& pathAndQuery = QStringLiteral("/")) const { return http_.url(pathAndQuery); }
    FakeHttpServer& http() { return http_; }

    // Called with the id and code of every PIN made.
    std::function<void(qint64 id, const QString& code)> linkHook;
    // Links a PIN to a token: its next check answers the token.
    void link(qint64 pinId, const QString& token) { linked_[pinId] = token; }
    qint64 lastPinId() const { return nextPin_ - 1; }

    // GET "/api/v2/resources" answers the array of the request's token.
    std::map<QString, Json> resources;
    // GET "/api/v2/user" answers the object of the request's token.
    std::map<QString, Json> users;
    // GET "/api/v2/home/users": this array; 404 when none.
    std::optional<Json> homeUsers;
    // The PIN of each protected Home user (by uuid).
    std::map<QString, QString> homePins;
    // The token a switch to a user hands out: "user-<uuid>".
    static QString userToken(const QString& uuid) { return QStringLiteral("user-") + uuid; }

private:
    FakeResponse answer(const RecordedRequest& request);

    FakeHttpServer http_;
    qint64 nextPin_ = 1001;
    std::map<qint64, QString> codes_;
    std::map<qint64, QString> linked_;
};

class FakePlexServer : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    explicit FakePlexServer(QString machineIdentifier, QObject* parent = nullptr);

    bool start(const QHostAddress& address = QHostAddress::LocalHost) { return http_.start(address); }
    QString origin() const { return http_.origin(); }
    QUrl url(const QString& pathAndQuery = QStringLiteral("/")) const { return http_.url(pathAndQuery); }
    FakeHttpServer& http() { return http_; }

    QString machineIdentifier;
    QSet<QString> tokens;

    // "/library/sections": these directories.
    std::vector<Json> sections;
    // "/library/sections/<key>/all": these entries, paged by the container
    // start and size ("size" is the page's count, "totalSize" all of them).
    std::map<QString, std::vector<Json>> sectionItems;
    // "/library/metadata/<id>": a container holding this one entry.
    std::map<QString, Json> metadata;
    // The next episode of a show (by the show's id), added to the show's
    // entry as "OnDeck" when the request asks "includeOnDeck=1": as the one
    // object a server sends ({"Metadata": {...}}), or as a list of it.
    std::map<QString, Json> onDeck;
    bool onDeckAsList = false;
    // "/library/metadata/<id>/children" (paged), ".../similar".
    std::map<QString, std::vector<Json>> children, similar;
    std::vector<Json> continueWatching, recentlyAdded;
    // "/hubs/search": these hubs.
    std::vector<Json> hubs;
    // Part keys ("/library/parts/...") to files on disk.
    std::map<QString, QString> parts;

private:
    bool authorized(const HttpHeaders& headers) const;
    FakeResponse answer(const RecordedRequest& request);
    QCoro::Task<void> part(HttpResponderPtr responder);

    FakeHttpServer http_;
};

}  // namespace tavro::test
