#pragma once

// The answers of the own server's download-job operations (prepare, status,
// cancel, options), read from the `data` object of each GraphQL answer.
#include "player/domain/download_plan.h"
#include "player/domain/enum_names.h"
#include "player/domain/json_fields.h"

#include <QString>

#include <optional>
#include <stdexcept>
#include <vector>

namespace tavro {

enum class DownloadJobStatusType { pending, transcoding, ready, failed };
TAVRO_ENUM_NAMES(DownloadJobStatusType, "pending", "transcoding", "ready", "failed");

// Case-insensitive; any other text is pending.
DownloadJobStatusType downloadJobStatusTypeFromString(const QString& text);

struct DownloadJobStatus {
    QString jobId;
    DownloadJobStatusType status = DownloadJobStatusType::pending;
    double progress = 0;
    std::optional<qint64> currentFileSize;
    std::optional<QString> error;

    // "job_id", "status", "progress", and "current_file_size" / "error" when set.
    Json toJson() const;
    // What the download runner reads of it.
    JobSnapshot snapshot() const;

    friend bool operator==(const DownloadJobStatus&, const DownloadJobStatus&) = default;
};

struct DownloadOptionsResponse {
    std::vector<DownloadOption> options;

    Json toJson() const;
};

// A missing answer, with an HTTP-like status: 404 for a job the server no
// longer has.
class DownloadServiceException : public std::runtime_error {
public:
    DownloadServiceException(QString message, int statusCode);
    const QString& message() const { return message_; }
    int statusCode() const { return statusCode_; }
    // "DownloadServiceException: <message> (status: <code>)"
    QString text() const { return QString::fromUtf8(what()); }

private:
    QString message_;
    int statusCode_;
};

// Each raises DownloadServiceException when its root member is absent or
// null, and JsonFormatError for a member of the wrong type.
DownloadJobStatus parsePrepareDownload(const Json& data);
DownloadJobStatus parseDownloadJobStatus(const Json& data);
bool parseCancelDownloadJob(const Json& data);
DownloadOptionsResponse parseDownloadOptions(const Json& data);

}  // namespace tavro
