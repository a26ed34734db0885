#pragma once

// The storage interface of file sources. Every file source (a local folder,
// an S3 bucket, a WebDAV server, an SMB share, a folder lent by a paired
// device) is read through one FileSystemBackend: the scanner walks it with
// list and stat, the media source checks it with probe, and the player or the
// cast bridge opens what playable answers.
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace tavro {

// 1970-01-01T00:00:00Z: the time of entries whose time is not known.
QDateTime fileEpoch();
// A time in UTC cut to whole milliseconds, the precision the index stores.
QDateTime fileTimeFromMs(qint64 msSinceEpoch);

// One listing entry, immutable once made.
struct FileEntry {
    // Listed, but its content cannot be read (archived object, refused
    // properties, no access); the scanner skips it.
    bool unreadable = false;
    // The backend's own form, accepted again by its list, stat and playable.
    QString path;
    // Identity of a folder (resolved path, key prefix) that shows one folder
    // reached twice; none where the backend knows nothing better than `path`.
    std::optional<QString> identity;
    // Last segment of the path; "/" for a root.
    QString name;
    bool isDir = false;
    // Bytes; 0 for folders and where unknown.
    qint64 size = 0;
    // UTC, whole milliseconds; fileEpoch() where unknown.
    QDateTime modified = fileEpoch();

    // "FileEntry(<path>, dir: <isDir>, size: <size>[, unreadable])".
    QString toString() const;

    friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

// How to open a file for playback: a local path (no scheme) or a URL, and the
// request headers every request for it must carry.
struct PlayableFile {
    QString url;
    QMap<QString, QString> headers;

    friend bool operator==(const PlayableFile&, const PlayableFile&) = default;
};

enum class BackendFailureKind {
    unauthorized,    // the credentials were refused, are missing or unreadable
    unreachable,     // no connection, TLS, time-out, an answer outside the protocol
    notFound,        // the path, bucket or share does not exist
    permissionLost,  // it exists, but access is denied
};

// The one failure of every backend. `detail` is for logs and diagnostics and
// never carries a secret; `code` is a machine-readable reason the add-source
// screens turn into advice; `hint` helps to fix it (a region, a bucket).
class BackendFailure : public std::exception {
public:
    BackendFailure(BackendFailureKind kind, std::optional<QString> detail = std::nullopt,
                   std::optional<QString> code = std::nullopt, std::optional<QString> hint = std::nullopt,
                   std::optional<int> status = std::nullopt);

    static BackendFailure unauthorized(std::optional<QString> detail = std::nullopt) {
        return BackendFailure(BackendFailureKind::unauthorized, std::move(detail));
    }
    static BackendFailure unreachable(std::optional<QString> detail = std::nullopt) {
        return BackendFailure(BackendFailureKind::unreachable, std::move(detail));
    }
    static BackendFailure notFound(std::optional<QString> detail = std::nullopt) {
        return BackendFailure(BackendFailureKind::notFound, std::move(detail));
    }
    static BackendFailure permissionLost(std::optional<QString> detail = std::nullopt) {
        return BackendFailure(BackendFailureKind::permissionLost, std::move(detail));
    }

    BackendFailureKind kind() const { return kind_; }
    const std::optional<QString>& detail() const { return detail_; }
    const std::optional<QString>& code() const { return code_; }
    const std::optional<QString>& hint() const { return hint_; }
    // The HTTP status behind an unreachable store; none for the other kinds.
    const std::optional<int>& status() const { return status_; }

    bool is(BackendFailureKind kind) const { return kind_ == kind; }

    // "BackendUnauthorized", "BackendUnreachable", "BackendNotFound",
    // "BackendPermissionLost".
    static QString kindName(BackendFailureKind kind);
    // The kind's name, then ": " and the detail when there is one.
    QString toString() const;
    const char* what() const noexcept override { return what_.constData(); }

private:
    BackendFailureKind kind_;
    std::optional<QString> detail_;
    std::optional<QString> code_;
    std::optional<QString> hint_;
    std::optional<int> status_;
    QByteArray what_;
};

// The `code` of a store whose server's certificate did not verify (its
// kind is unreachable): nothing was sent to it. The add-source screens say
// so rather than that the server cannot be reached.
inline constexpr QLatin1StringView kUntrustedCertificateCode{"UntrustedCertificate"};
inline BackendFailure untrustedCertificateFailure(QString detail) {
    return BackendFailure(BackendFailureKind::unreachable, std::move(detail), QString(kUntrustedCertificateCode));
}
inline bool isUntrustedCertificate(const BackendFailure& failure) {
    return failure.code() == QString(kUntrustedCertificateCode);
}
// The `code` of a store whose server speaks no TLS the app accepts (none at
// all, or only older than 1.2, or only suites without forward secrecy; its
// kind is unreachable): nothing was sent to it. Its `hint` is the host.
inline constexpr QLatin1StringView kInsecureConnectionCode{"Tls"};
inline BackendFailure insecureConnectionFailure(QString detail, QString host) {
    return BackendFailure(BackendFailureKind::unreachable, std::move(detail), QString(kInsecureConnectionCode),
                          std::move(host));
}
inline bool isInsecureConnection(const BackendFailure& failure) {
    return failure.code() == QString(kInsecureConnectionCode);
}

// A folder a walk lists: its path and, when the listing that found it gave
// one, its identity.
struct WalkFolder {
    QString path;
    std::optional<QString> identity;
};

// One folder's part of FileSystemBackend::listFoldersForWalk: its entries, or
// the failure that kept it from being listed.
struct WalkListing {
    QList<FileEntry> entries;
    std::optional<BackendFailure> failure;
};

// The storage interface. Calls may overlap; the caller keeps the backend
// alive until its calls have finished.
class FileSystemBackend {
public:
    virtual ~FileSystemBackend() = default;

    // The direct children of a folder in the store's order (never the folder
    // itself).
    virtual QCoro::Task<QList<FileEntry>> list(QString path) = 0;
    // Whether a walk needs the size and time of the file of this name.
    using NeedsDetails = std::function<bool(const QString& name)>;
    // `list` for a walk of the store: files whose name `needsDetails` turns
    // down (and folders) may come with size 0 and time fileEpoch() when
    // learning them would cost the store more. By default, `list`.
    virtual QCoro::Task<QList<FileEntry>> listForWalk(QString path, NeedsDetails needsDetails) {
        (void)needsDetails;
        return list(std::move(path));
    }
    // How many folders a walk hands to one listFoldersForWalk: more than one
    // where a call costs much more than the listing itself (a hop to a worker
    // thread for a folder of a local disk). 1 by default.
    virtual int walkBatch() const { return 1; }
    // listForWalk for each folder, answered in the order asked; a folder that
    // fails has its BackendFailure in its place and the others are still
    // listed. A folder's identity, when given, is the one the listing of its
    // parent gave it. By default, one listForWalk after another.
    virtual QCoro::Task<std::vector<WalkListing>> listFoldersForWalk(std::vector<WalkFolder> folders,
                                                                     NeedsDetails needsDetails);
    // The entry at `path`, or none when nothing is there.
    virtual QCoro::Task<std::optional<FileEntry>> stat(QString path) = 0;
    // Completes when the store is usable with these settings, else fails with
    // the BackendFailure that says why.
    virtual QCoro::Task<void> probe() = 0;
    virtual QCoro::Task<PlayableFile> playable(QString path) = 0;
};

}  // namespace tavro
