#pragma once

// File account identifiers and canonical addresses. Every file account is
// named after a canonical form of its address, so the same bucket, share or
// server always gives the same account whatever was typed; credentials never
// enter an id. Also the library-root ids and titles, and the SMB endpoint of
// a stored address.
#include "player/domain/source_account_record.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <stdexcept>
#include <vector>

namespace tavro {

// The one local-folders account of this device.
inline const QString kLocalFilesAccountId = QStringLiteral("flocal");

// "3" + 16 hex digits.
bool isS3AccountId(const QString& accountId);
// "s" + 16 hex digits.
bool isSmbAccountId(const QString& accountId);

QString s3AccountId(const QUrl& connection);
// Attempt 0 hashes the canonical text alone, attempt n the text, "#" and n.
QString smbAccountId(const QUrl& shareUrl, int attempt = 0);
QString webDavAccountId(const QUrl& serverUrl);

// scheme://host[:port]/path: scheme and host lower case, the scheme's
// default port dropped, trailing "/" removed; no user info, query or fragment.
QString normalizeWebDavUrl(const QUrl& url);
// smb://host[:port]/<share>: host and share lower case, port 445 dropped, the
// share percent-encoded; further path segments ignored.
QString normalizeSmbUrl(const QUrl& url);
// The connection URI rebuilt from its parsed location; none when it is not an
// S3 connection URI.
std::optional<QString> tryNormalizeS3Url(const QUrl& connection);

// Raised by normalizeS3Url for a URI that is not an S3 connection URI.
class NotAnS3Connection : public std::invalid_argument {
public:
    explicit NotAnS3Connection(QString scheme);
    QString parameterName() const { return QStringLiteral("connection"); }
    const QString& invalidValue() const { return scheme_; }

private:
    QString scheme_;
};
QString normalizeS3Url(const QUrl& connection);

// The server URL in its canonical form, parsed back.
QUrl webDavBase(const QUrl& url);

// One SMB endpoint of an account.
struct SmbTarget {
    QString host;  // as stored; IPv6 without brackets
    int port = 445;
    QString share;  // may be empty
};

// Host as the URL gives it, the port or 445, the first non-empty path
// segment as the share.
SmbTarget smbTargetOf(const QUrl& url);
std::vector<SmbTarget> smbTargetsOf(const std::vector<ServerConnection>& connections);

// Drops trailing "/" and "\" while the text is at least two characters long
// and is not a drive root ("C:\", "C:/").
QString trimRootPath(const QString& path);
// The last non-empty segment of the trimmed path (split at "/" and "\"), or
// the path itself when there is none.
QString filesRootTitle(const QString& path);
// "r" + 12 hex digits of SHA-256 of the path.
QString filesRootId(const QString& path);

// Accounts lent by a paired device: "p", 12 hex digits of SHA-256 of the
// lender's node id, "_", and the lender's own account id.
QString peerFilesAccountId(const QString& nodeId, const QString& accountId);
bool isPeerFilesAccountId(const QString& accountId);
// The lender's account id of a lent id (callers pass only lent ids).
QString peerFilesHostAccountId(const QString& accountId);

// The first `digits` lower-case hex digits of SHA-256 over UTF-8 `text`.
QString sha256Hex(const QString& text, int digits);

}  // namespace tavro
