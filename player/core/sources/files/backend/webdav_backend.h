#pragma once

// The backend of a WebDAV file source: folders listed with PROPFIND of depth
// 1, single entries with depth 0, every request with Basic authentication,
// and the file's own URL with its Authorization header for playback. Paths
// are absolute server paths in decoded form; a segment that does not decode
// stays as the server sent it, so it reaches the server again unchanged.
#include "player/core/sources/files/backend/file_system_backend.h"
#include "player/foundation/async/clock.h"

#include <QUrl>

#include <chrono>
#include <memory>

namespace tavro {

class HttpClient;
struct XmlElement;

// The user and password of a WebDAV account, stored as its account token:
// {"user": ..., "password": ...}.
struct WebDavCredentials {
    QString user;
    QString password;

    // Raises JsonFormatError "Not WebDAV credentials" unless both are texts.
    static WebDavCredentials fromJson(const QString& text);
    QString toJson() const;

    friend bool operator==(const WebDavCredentials&, const WebDavCredentials&) = default;
};

// Codes of WebDAV failures the add-source screen explains: a server whose
// sign-in challenges offer no Basic (hint: the schemes it offers), and an
// address whose server answers PROPFIND with 405 or 501.
inline constexpr QLatin1StringView kWebDavSignInMethodCode{"SignInMethod"};
inline constexpr QLatin1StringView kWebDavNotWebDavCode{"NotWebDav"};

// Each "/"-separated segment percent-decoded as UTF-8 ("+" stays "+"); a
// segment that is not valid percent-encoding is kept as it is.
QString webDavDecodePath(const QString& path);

class WebDavBackend : public FileSystemBackend {
public:
    static constexpr std::chrono::seconds timeout{20};
    static constexpr qint64 maxListingBytes = 64 * 1024 * 1024;
    // A listing naming more is refused rather than held.
    static constexpr qsizetype maxListingEntries = 200'000;
    // The PROPFIND body, byte for byte.
    static const QByteArray propfindBody;

    // Without a client, a new one of its own.
    WebDavBackend(QUrl baseUrl, std::shared_ptr<HttpClient> client, QString password, QString user,
                  TimerFactory& timers = TimerFactory::system());
    ~WebDavBackend() override;

    QCoro::Task<QList<FileEntry>> list(QString path) override;
    // None when nothing is there (the server answers 404).
    QCoro::Task<std::optional<FileEntry>> stat(QString path) override;
    // A PROPFIND of depth 0 on the base URL's folder; any 2xx passes.
    QCoro::Task<void> probe() override;
    // The file's URL and {"Authorization": "Basic ..."}; no request is made.
    QCoro::Task<PlayableFile> playable(QString path) override;

    // Exposed for tests.
    QUrl _url(const QString& path) const;
    static QString _encodeSegment(const QString& segment);
    QList<FileEntry> _parse(const QByteArray& body) const;

private:
    QCoro::Task<QByteArray> _propfind(QString path, int depth);

    QUrl baseUrl_;
    std::shared_ptr<HttpClient> client_;
    QByteArray authorization_;
    TimerFactory& timers_;
    bool loggedSummary_ = false;
    bool loggedNoSelf_ = false;
    bool loggedOutside_ = false;
};

}  // namespace tavro
