#pragma once

// Download choices of an item and how a chosen one is fetched, with the shared
// rules for downloading a source's original file.
#include "player/domain/item_detail.h"
#include "player/domain/json_fields.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace tavro {

class MediaSource;

// One download choice of an item.
struct DownloadOption {
    QString resolution;  // "original" for the original file
    QString label;       // "Original" for the original file
    qint64 estimatedSize = 0;
    std::optional<QString> transcodeStatus;  // "transcoding", "ready"
    std::optional<double> transcodeProgress;
    std::optional<qint64> actualSize;
    std::optional<QString> container;

    bool isTranscoding() const { return transcodeStatus == QStringLiteral("transcoding"); }
    bool isPreTranscoded() const { return transcodeStatus == QStringLiteral("ready"); }
    QString formattedSize() const;
    // The actual size when known, else the estimate.
    QString formattedDisplaySize() const;

    // "resolution", "label", "estimated_size" always; the others only when set.
    Json toJson() const;

    friend bool operator==(const DownloadOption&, const DownloadOption&) = default;
};

struct DirectFile {
    QString url;
    QMap<QString, QString> headers;
    QString extension;  // without dot
    std::optional<qint64> expectedSize;

    friend bool operator==(const DirectFile&, const DirectFile&) = default;
};

// The state of a server-side transcode job.
struct JobSnapshot {
    QString jobId;
    bool ready = false;
    double progress = 0;
    std::optional<qint64> fileSize;
    std::optional<QString> error;

    friend bool operator==(const JobSnapshot&, const JobSnapshot&) = default;
};

// A download that needs a server-side job first.
class TranscodeJob {
public:
    virtual ~TranscodeJob() = default;
    // Starts or joins the server job.
    virtual QCoro::Task<JobSnapshot> prepare() = 0;
    // Raises DeadJobException when the server no longer has the job.
    virtual QCoro::Task<JobSnapshot> status(QString jobId) = 0;
    virtual QCoro::Task<void> cancel(QString jobId) = 0;
    virtual QCoro::Task<DirectFile> file(QString jobId) = 0;
};

// How a chosen option is fetched: a direct file or a transcode job.
struct DownloadPlan {
    std::variant<DirectFile, std::shared_ptr<TranscodeJob>> value;

    const DirectFile* directFile() const { return std::get_if<DirectFile>(&value); }
    TranscodeJob* transcodeJob() const {
        const auto* job = std::get_if<std::shared_ptr<TranscodeJob>>(&value);
        return job ? job->get() : nullptr;
    }
};

// "N B", "N.N KB", "N.N MB", "N.NN GB" (1024-based).
QString formatDownloadSize(qint64 bytes);

// The version whose id is the summary's default version, else the first; none
// without versions.
std::optional<MediaVersion> downloadVersion(const ItemDetail& detail);

// The size of a version's file: its size, else bit rate × duration, else none.
std::optional<qint64> originalFileSize(const MediaVersion& v);

DownloadOption originalOption(const MediaVersion& v);
QCoro::Task<std::vector<DownloadOption>> originalOptions(MediaSource& source, ItemRef ref);

using DownloadUrlProvider = std::function<QCoro::Task<QString>(const MediaVersion&)>;
using DownloadHeadersProvider = std::function<QCoro::Task<QMap<QString, QString>>(const MediaVersion&)>;

DirectFile originalFileForVersion(const MediaVersion& v, QMap<QString, QString> headers, QString url);
// Raises SourceException(noFileToDownload, unsupported) when the item has no
// version; the providers' own failures pass through.
QCoro::Task<DirectFile> originalFile(MediaSource& source, ItemRef ref, DownloadHeadersProvider headers,
                                     DownloadUrlProvider url);

// The file extension of a container name: "matroska" -> "mkv", "mpegts" -> "ts",
// "quicktime" -> "mov"; "mp4" for anything empty or odd.
QString extensionForContainer(const std::optional<QString>& container);

}  // namespace tavro
