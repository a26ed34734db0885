#pragma once

// Google's OAuth 2.0 and Drive application-data endpoints as the backup
// speaks to them, on 127.0.0.1: the authorization page (it consents at once
// and redirects back with a code and the caller's state), the token endpoint
// (authorization codes checked against their PKCE challenge, refresh tokens,
// device codes that answer pending, slow_down, denied or expired as
// scripted), revocation, token information, user information, and the
// application-data folder's files (pages, downloads, multipart creation,
// multipart update, deletion). Tests script single failures and expire the
// access tokens it handed out.
#include "player/foundation/async/clock.h"
#include "tests/fakes/fake_http_server.h"

#include <QMap>

#include <deque>

namespace tavro::test {

class FakeGoogle {
public:
    struct File {
        QString id;
        QString name;
        qint64 version = 1;
        qint64 modifiedMs = 0;
        QMap<QString, QString> appProperties;
        QByteArray bytes;
    };
    // What the token endpoint answers a device-code poll with, in turn; the
    // last repeats. "approve" signs in; the others are OAuth error codes
    // ("authorization_pending", "slow_down", "access_denied", "expired_token").
    // A code entered at the verification address (a form POST of "user_code"
    // to "/device", as a person does on another device) signs in at its next
    // poll whatever the answers say.
    using DeviceAnswers = QStringList;

    explicit FakeGoogle(Clock& clock = Clock::system(), TimerFactory& timers = TimerFactory::system());

    bool start() { return server_.start(); }
    QString origin() const { return server_.origin(); }
    FakeHttpServer& server() { return server_; }

    // --- what tests script
    QString email = QStringLiteral("ada@example.com");
    // The scopes granted ("openid email <drive appdata>" unless changed).
    QString grantedScope;
    qint64 accessLifetimeSeconds = 3600;
    // The polling interval a device-code answer names.
    int deviceIntervalSeconds = 5;
    bool answerIdToken = true;
    bool answerRefreshToken = true;
    DeviceAnswers deviceAnswers{QStringLiteral("authorization_pending"), QStringLiteral("approve")};
    // The authorization page answers with this error instead of a code.
    std::optional<QString> authorizationError;
    // A listing whose every page says "more" with the same token.
    bool repeatPageToken = false;
    // The next request whose method and path (prefix) match gets this answer.
    void failNext(const QByteArray& method, const QByteArray& pathPrefix, FakeResponse response);
    // Every access token handed out so far is refused from now on (401).
    void expireAccessTokens();
    // A refresh token Google no longer accepts ("invalid_grant").
    void revokeRefreshTokens();
    // A refresh token as an earlier sign-in would have left it.
    QString issueRefreshToken();
    // A file as another device (or a lost file id) would have left it.
    QString putFile(File file);

    // --- what tests read
    QList<File> files() const { return files_; }
    const File* file(const QString& id) const;
    QStringList revokedTokens;
    int tokenRequests(const QString& grantType) const;

private:
    struct Code {
        QString challenge;
        QString redirectUri;
    };
    struct Scripted {
        QByteArray method;
        QByteArray prefix;
        FakeResponse response;
    };
    FakeResponse handle(const RecordedRequest& request);
    FakeResponse token(const RecordedRequest& request);
    FakeResponse drive(const RecordedRequest& request);
    FakeResponse signedIn();
    bool authorised(const RecordedRequest& request) const;
    nlohmann::ordered_json fileJson(const File& file) const;

    Clock& clock_;
    FakeHttpServer server_;
    std::deque<Scripted> scripted_;
    QMap<QString, Code> codes_;
    QMap<QString, int> devicePolls_;
    QSet<QString> deviceApproved_;
    QSet<QString> refreshTokens_;
    QMap<QString, qint64> accessTokens_;  // token → expiry (ms)
    QList<File> files_;
    QStringList grantTypes_;
    int next_ = 0;
};

}  // namespace tavro::test
