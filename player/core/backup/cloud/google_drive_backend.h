#pragma once

// Google Drive's application-data folder as a backup store: one file per
// slot ("slot-<id>.json.gz", application properties "slotId" and
// "deviceName", content the plain payload bytes), listed page by page with a
// change token made from every file's name, id and version. Every request
// carries an access token from GoogleAuth and is sent once more with a fresh
// token when refused as unauthorised. Drive never pushes changes.
#include "player/core/backup/backup_meta_store.h"
#include "player/core/backup/cloud/cloud_backend.h"
#include "player/core/backup/cloud/google_auth.h"

#include <QHash>

namespace tavro {

class GoogleDriveBackend : public CloudBackend, public std::enable_shared_from_this<GoogleDriveBackend> {
public:
    static constexpr std::chrono::milliseconds kRequestTimeout{30'000};
    // A listing that keeps going past this many pages is a fault of the store.
    static constexpr int kMaxListPages = 1000;

    GoogleDriveBackend(std::shared_ptr<GoogleAuth> auth, std::shared_ptr<HttpClient> http,
                       std::shared_ptr<BackupMetaStore> meta, GoogleEndpoints endpoints = GoogleEndpoints::google(),
                       Clock& clock = Clock::system());

    CloudStoreKind kind() const override { return CloudStoreKind::gdrive; }
    QCoro::Task<CloudAvailability> availability() override;
    QCoro::Task<std::optional<CloudListing>> list(std::optional<QString> cursor) override;
    QCoro::Task<QByteArray> readBytes(QString slotId) override;
    QCoro::Task<void> writeBytes(QString slotId, QByteArray bytes, QString deviceName, QString platform) override;
    QCoro::Task<void> remove(QString slotId) override;
    QCoro::Task<void> signOut() override;

    // The failure an answer outside 200-299 maps to.
    static BackupRelayException errorFor(int status, const HttpHeaders& headers, const QByteArray& body);
    // The multipart boundary from a random number and the time in microseconds.
    static QString boundaryFor(quint32 random, qint64 micros);
    // The upload body: JSON metadata, then the payload bytes.
    static QByteArray uploadBody(const QString& boundary, const QByteArray& metadata, const QByteArray& bytes);

private:
    struct Answer {
        int status = 0;
        HttpHeaders headers;
        QByteArray body;
    };
    QCoro::Task<Answer> send(QByteArray method, QUrl url, QByteArray body = {}, QByteArray contentType = {},
                             qint64 maxBody = 16 * 1024 * 1024);
    QCoro::Task<Answer> once(QByteArray method, QUrl url, QByteArray body, QByteArray contentType, qint64 maxBody,
                             bool forceRefresh);
    QCoro::Task<Answer> upload(QByteArray method, std::optional<QString> fileId, QString slotId, QByteArray bytes,
                               QString deviceName);
    QUrl fileUrl(const QUrl& base, const QString& fileId) const;

    std::shared_ptr<GoogleAuth> auth_;
    std::shared_ptr<HttpClient> http_;
    std::shared_ptr<BackupMetaStore> meta_;
    GoogleEndpoints endpoints_;
    Clock& clock_;
    QHash<QString, QString> fileOfSlot_;
    QHash<QString, QStringList> filesOfSlot_;
};

}  // namespace tavro
