#pragma once

// The backend of an S3 file source: the keys below the location's prefix as
// a tree of folders and files (ListObjectsV2 with "/" as delimiter), stat by
// HEAD, a one-key listing as probe, and presigned GET URLs for playback, so
// video bytes flow from the store to the player directly.
#include "player/core/sources/files/backend/file_system_backend.h"
#include "player/core/sources/files/backend/s3_location.h"
#include "player/core/sources/files/backend/s3_signer.h"
#include "player/foundation/async/clock.h"

#include <chrono>
#include <memory>

namespace tavro {

class HttpClient;
struct TimedResponse;

// The keys of an S3 account, stored as its account token:
// {"accessKeyId": ..., "secretAccessKey": ...}.
struct S3Credentials {
    QString accessKeyId;
    QString secretAccessKey;

    // Raises JsonFormatError "Not S3 credentials" unless both keys are texts.
    static S3Credentials fromJson(const QString& text);
    QString toJson() const;
    // "S3Credentials(accessKeyId: <id>)": never the secret.
    QString toString() const;

    friend bool operator==(const S3Credentials&, const S3Credentials&) = default;
};

class S3Backend : public FileSystemBackend {
public:
    static constexpr std::chrono::seconds timeout{20};
    // A page of 1000 keys is a few hundred KiB; anything far larger is not a listing.
    static constexpr qint64 maxListingBytes = 16 * 1024 * 1024;
    static constexpr int pageSize = 1000;

    // Without a client, a new one of its own.
    S3Backend(QString accessKeyId, std::shared_ptr<HttpClient> client, S3Location location, QString secretAccessKey,
              S3Signer::Now now = {}, TimerFactory& timers = TimerFactory::system());
    ~S3Backend() override;

    const S3Location& location() const { return location_; }

    QCoro::Task<QList<FileEntry>> list(QString path) override;
    QCoro::Task<std::optional<FileEntry>> stat(QString path) override;
    QCoro::Task<void> probe() override;
    // The presigned URL of the object; no request is made.
    QCoro::Task<PlayableFile> playable(QString path) override;

    // Storage classes whose objects are listed but cannot be read.
    static bool isArchival(const std::optional<QString>& storageClass);

    struct Object {
        QString key;
        qint64 size = 0;
        QDateTime lastModified;
        std::optional<QString> storageClass;
    };
    struct ListPage {
        QList<Object> objects;
        QStringList prefixes;
        bool isTruncated = false;
        std::optional<QString> continuationToken;
    };
    // Exposed for tests.
    ListPage _parseList(const QByteArray& body) const;

private:
    QCoro::Task<TimedResponse> _send(QString method, QUrl uri);
    QCoro::Task<ListPage> _listPage(S3Query query);
    BackendFailure _failure(const TimedResponse& answer, bool listing) const;
    FileEntry _dirEntry(const QString& path) const;
    QString _keyOf(const QString& path) const;
    QString _dirKey(const QString& path) const;

    S3Location location_;
    std::shared_ptr<HttpClient> client_;
    S3Signer signer_;
    TimerFactory& timers_;
};

}  // namespace tavro
