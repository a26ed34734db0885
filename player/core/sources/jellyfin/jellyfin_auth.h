#pragma once

// Signing a user in to one Jellyfin server, before any source exists: with a
// user name and password, or with Quick Connect (the server hands out a short
// code that the user approves from a device already signed in, while this
// device polls with the matching secret). Requests carry the installation's
// authorization without a token.
#include "player/core/sources/connection/source_http.h"
#include "player/core/sources/jellyfin/jellyfin_identity.h"
#include "player/core/sources/jellyfin/jellyfin_media_source.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <memory>

namespace tavro {

struct QuickConnectCode {
    QString code;    // typed into the other device
    QString secret;  // polled with
    friend bool operator==(const QuickConnectCode&, const QuickConnectCode&) = default;
};

struct JellyfinSession {
    QString accessToken;
    QString userId;
    QString name;  // "Jellyfin" when the server names none
    bool administrator = false;

    // jellyfinNoSession without a non-empty token or user id; a member of
    // the wrong type fails with JsonFormatError.
    static JellyfinSession fromJson(const Json& object);
};

class JellyfinAuth {
public:
    JellyfinAuth(std::shared_ptr<SourceHttp> http, QUrl base, JellyfinIdentity identity);

    // Only the JSON value true counts; a SourceException counts as off.
    QCoro::Task<bool> quickConnectEnabled();
    QCoro::Task<QuickConnectCode> initiateQuickConnect();
    QCoro::Task<bool> quickConnectApproved(QString secret);
    QCoro::Task<JellyfinSession> withQuickConnect(QString secret);
    QCoro::Task<JellyfinSession> withPassword(QString userName, QString password);

    const QUrl& base() const { return base_; }

private:
    QCoro::Task<Json> call(QByteArray method, QString path, std::optional<Json> body, QueryItems query);
    static JellyfinSession session(const Json& answer);

    std::shared_ptr<SourceHttp> http_;
    QUrl base_;
    JellyfinIdentity identity_;
};

}  // namespace tavro
