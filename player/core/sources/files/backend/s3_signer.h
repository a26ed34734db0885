#pragma once

// Signature Version 4 for the two kinds of S3 request the backend makes:
// header-signed requests without a body (listing, HEAD) and presigned GET
// URLs that the player opens directly. Only what these requests need: no
// body, no session token, no chunked signing; "host", "x-amz-content-sha256"
// and "x-amz-date" signed (only "host" when presigning); presigned URLs are
// valid for 12 hours.
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <functional>
#include <utility>
#include <vector>

namespace tavro {

// UTF-8 bytes of `text`: A-Z a-z 0-9 - . _ ~ as they are, "/" as it is
// unless `encodeSlash`, every other byte as "%XX" (upper-case hex).
QString s3UriEncode(const QString& text, bool encodeSlash);

class S3Signer {
public:
    using Now = std::function<QDateTime()>;
    // Ordered header fields to add to a request.
    using Headers = std::vector<std::pair<QString, QString>>;

    static constexpr int presignSeconds = 43200;

    S3Signer(QString accessKeyId, QString secretAccessKey, QString region, Now now = {});

    const QString& accessKeyId() const { return accessKeyId_; }
    const QString& region() const { return region_; }

    // "host", "x-amz-date", "x-amz-content-sha256" and "authorization", in
    // this order.
    Headers sign(const QString& method, const QUrl& uri) const;
    // `uri` with the X-Amz-* query keys and its signature added.
    QUrl presign(const QUrl& uri) const;

    // Pieces of the signature, exposed for tests.
    static QString _amzDate(const QDateTime& utc);
    static QString _hostHeader(const QUrl& uri);
    static QString _canonicalPath(const QUrl& uri);
    static QString _canonicalQuery(const QUrl& uri);

private:
    QString signature(const QString& amzDate, const QString& canonicalRequest) const;
    QString scope(const QString& amzDate) const;
    QDateTime nowUtc() const;

    QString accessKeyId_;
    QString secretAccessKey_;
    QString region_;
    Now now_;
};

// The lower-case hex SHA-256 of the empty payload.
inline constexpr char kEmptyPayloadSha256[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

}  // namespace tavro
