/*
 * Holds the shared parts of the storage interface: UTC file times, the texts of entries and
 * failures, and the default walk over several folders. That walk turns a folder's BackendFailure
 * into a value in its result, so one bad folder does not end it.
 */
#include "player/core/sources/files/backend/file_system_backend.h"

#include <QTimeZone>

namespace tavro {

QDateTime fileEpoch() {
    return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
}

QDateTime fileTimeFromMs(qint64 msSinceEpoch) {
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC);
}

QString FileEntry::toString() const {
    QString text = QStringLiteral("FileEntry(") + path + QStringLiteral(", dir: ") +
                   (isDir ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", size: ") +
                   QString::number(size);
    if (unreadable) text += QStringLiteral(", unreadable");
    return text + u')';
}

// A status is kept only for unreachable: notFound given 404 stores none. The text for what() is
// built last because toString reads the kind and detail, so what_ must stay declared after them.
BackendFailure::BackendFailure(BackendFailureKind kind, std::optional<QString> detail, std::optional<QString> code,
                               std::optional<QString> hint, std::optional<int> status)
    : kind_(kind),
      detail_(std::move(detail)),
      code_(std::move(code)),
      hint_(std::move(hint)),
      status_(kind == BackendFailureKind::unreachable ? status : std::nullopt),
      what_(toString().toUtf8()) {}

QString BackendFailure::kindName(BackendFailureKind kind) {
    switch (kind) {
    case BackendFailureKind::unauthorized:
        return QStringLiteral("BackendUnauthorized");
    case BackendFailureKind::unreachable:
        return QStringLiteral("BackendUnreachable");
    case BackendFailureKind::notFound:
        return QStringLiteral("BackendNotFound");
    case BackendFailureKind::permissionLost:
        return QStringLiteral("BackendPermissionLost");
    }
    // Reached only by a value outside the enum.
    return QStringLiteral("BackendUnreachable");
}

QString BackendFailure::toString() const {
    if (!detail_) return kindName(kind_);
    return kindName(kind_) + QStringLiteral(": ") + *detail_;
}

QCoro::Task<std::vector<WalkListing>> FileSystemBackend::listFoldersForWalk(std::vector<WalkFolder> folders,
                                                                              NeedsDetails needsDetails) {
    std::vector<WalkListing> out;
    out.reserve(folders.size());
    for (WalkFolder& folder : folders) {
        WalkListing listing;
        try {
            // Only a BackendFailure is kept per folder; another exception ends the whole call.
            listing.entries = co_await listForWalk(std::move(folder.path), needsDetails);
        } catch (const BackendFailure& failure) {
            listing.failure = failure;
        }
        // Added on success and failure alike, so result i belongs to folder i.
        out.push_back(std::move(listing));
    }
    co_return out;
}

}  // namespace tavro
