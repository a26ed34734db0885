#pragma once

// HLS whose credential is in header fields, relayed so that the credential
// reaches its own origin alone. The engine sends its header fields with
// every fetch of a media, and a playlist may name segments, keys or other
// playlists on another server by their full address. So the engine opens
// such a playlist here, on loopback: every playlist is fetched by the
// application's client (the credential fields sent only to the media's
// origin) and rewritten. Of the addresses a playlist names, the media's
// origin's segments stay as they are (the engine fetches them itself, with
// its fields), and every other one, and every playlist, is made an address
// of this relay, which fetches it with no credential when it is elsewhere
// (ranges passed on, the body handed over as the engine reads it). Only
// the addresses rewritten playlists named are fetched on the relay's
// behalf, each under a token of the media.
#include "player/foundation/http/http_client.h"
#include "player/foundation/http/http_server.h"

#include <QHash>
#include <QMap>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>

#include <memory>
#include <vector>

namespace tavro {

class HlsCredentialRelay {
public:
    HlsCredentialRelay();
    ~HlsCredentialRelay();
    HlsCredentialRelay(const HlsCredentialRelay&) = delete;
    HlsCredentialRelay& operator=(const HlsCredentialRelay&) = delete;

    // The address the engine opens instead of `playlist`, whose credential
    // fields belong to its origin. Forgets the media registered before.
    // Throws EngineError when the relay cannot listen.
    QString relay(const QUrl& playlist, const QMap<QString, QString>& headers);

    // Told of each failure of a fetch made for the engine (a certificate
    // refused, a redirect refused ...) before the engine gets its 502, and
    // of a fetch refused down to plain http.
    std::function<void(const HttpFailure&)> failed;

    // Whether a media is an HLS playlist: its type ("application/
    // vnd.apple.mpegurl", "audio/mpegurl", ...), else its path (".m3u8").
    static bool isPlaylist(const QUrl& url, const std::optional<QByteArray>& contentType);
    // `text` with the addresses it names made the relay's or absolute.
    QByteArray rewrite(const QByteArray& text, const QUrl& base);

private:
    QCoro::Task<void> handle(HttpResponderPtr responder);
    // The relay's address of `target` (registered once).
    QString relayed(const QUrl& target, bool playlist);
    // What the engine gets for a URI a playlist names.
    QString mapped(const QUrl& target, bool playlist);

    std::unique_ptr<HttpServer> server_;
    HttpClient client_;
    QByteArray token_;
    QUrl origin_;
    QMap<QString, QString> headers_;
    struct Target {
        QUrl url;
        bool playlist = false;
    };
    std::vector<Target> targets_;
    QHash<QString, qsizetype> indexOf_;
    // Checked by handlers after each wait: the relay may be gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
