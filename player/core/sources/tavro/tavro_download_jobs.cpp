#include "player/core/sources/tavro/tavro_download_jobs.h"

#include "graphql_documents.h"
#include "player/domain/download_failure.h"

namespace tavro {

QString downloadContentType(ItemKind kind) {
    return kind == ItemKind::episode ? QStringLiteral("episode") : QStringLiteral("movie");
}

QCoro::Task<DownloadOptionsResponse> TavroDownloadJobService::getOptions(QString contentType, QString id) {
    std::shared_ptr<TavroClient> client = client_;
    Json variables = Json{{"contentType", contentType.toStdString()}, {"id", id.toStdString()}};
    const Json data = co_await client->request(gql::downloadOptionsDocument(), variables);
    DownloadOptionsResponse response = parseDownloadOptions(data);
    co_return response;
}

QCoro::Task<DownloadJobStatus> TavroDownloadJobService::prepareDownload(QString contentType, QString id,
                                                                        std::optional<QString> resolution) {
    std::shared_ptr<TavroClient> client = client_;
    Json variables = Json{{"contentType", contentType.toStdString()},
                          {"id", id.toStdString()},
                          {"resolution", resolution ? Json(resolution->toStdString()) : Json(nullptr)}};
    const Json data = co_await client->request(gql::prepareDownloadDocument(), variables);
    DownloadJobStatus status = parsePrepareDownload(data);
    co_return status;
}

QCoro::Task<DownloadJobStatus> TavroDownloadJobService::getJobStatus(QString jobId) {
    std::shared_ptr<TavroClient> client = client_;
    Json variables = Json{{"jobId", jobId.toStdString()}};
    const Json data = co_await client->request(gql::downloadJobStatusDocument(), variables);
    DownloadJobStatus status = parseDownloadJobStatus(data);
    co_return status;
}

QCoro::Task<bool> TavroDownloadJobService::cancelJob(QString jobId) {
    std::shared_ptr<TavroClient> client = client_;
    Json variables = Json{{"jobId", jobId.toStdString()}};
    const Json data = co_await client->request(gql::cancelDownloadJobDocument(), variables);
    const bool cancelled = parseCancelDownloadJob(data);
    co_return cancelled;
}

QCoro::Task<JobSnapshot> TavroTranscodeJob::prepare() {
    std::shared_ptr<TavroDownloadJobService> jobs = jobs_;
    const QString contentType = contentType_;
    const QString itemId = itemId_;
    const std::optional<QString> resolution = resolution_;
    const DownloadJobStatus status = co_await jobs->prepareDownload(contentType, itemId, resolution);
    JobSnapshot snapshot = status.snapshot();
    co_return snapshot;
}

QCoro::Task<JobSnapshot> TavroTranscodeJob::status(QString jobId) {
    std::shared_ptr<TavroDownloadJobService> jobs = jobs_;
    std::optional<DownloadJobStatus> status;
    bool dead = false;
    try {
        status = co_await jobs->getJobStatus(jobId);
    } catch (const DownloadServiceException& e) {
        // Only the reader's "no such job" means the job is gone; an HTTP 404
        // of the transport stays what it is.
        if (e.statusCode() != 404) throw;
        dead = true;
    }
    if (dead) throw DeadJobException();
    JobSnapshot snapshot = status->snapshot();
    co_return snapshot;
}

QCoro::Task<void> TavroTranscodeJob::cancel(QString jobId) {
    std::shared_ptr<TavroDownloadJobService> jobs = jobs_;
    co_await jobs->cancelJob(jobId);
}

QCoro::Task<DirectFile> TavroTranscodeJob::file(QString jobId) {
    FileOf fileOf = fileOf_;
    DirectFile file = co_await fileOf(jobId);
    co_return file;
}

}  // namespace tavro
