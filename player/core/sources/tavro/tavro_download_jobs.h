#pragma once

// The own server's download copies: the four job operations (options,
// prepare, status, cancel) through the source's client, and the download
// plan that drives one job for the download service (prepare, poll, fetch
// the finished file, cancel).
//
//   auto job = std::make_shared<TavroTranscodeJob>(jobs, "movie", id, "720p", fileOf);
//   JobSnapshot s = co_await job->prepare();
#include "player/core/downloads/download_job_messages.h"
#include "player/core/sources/tavro/tavro_source.h"
#include "player/domain/download_plan.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tavro {

class TavroDownloadJobService {
public:
    explicit TavroDownloadJobService(std::shared_ptr<TavroClient> client) : client_(std::move(client)) {}

    QCoro::Task<DownloadOptionsResponse> getOptions(QString contentType, QString id);
    // A none resolution is sent as null (the file as stored).
    QCoro::Task<DownloadJobStatus> prepareDownload(QString contentType, QString id,
                                                   std::optional<QString> resolution);
    QCoro::Task<DownloadJobStatus> getJobStatus(QString jobId);
    // True, or DownloadServiceException "Failed to cancel job".
    QCoro::Task<bool> cancelJob(QString jobId);

private:
    std::shared_ptr<TavroClient> client_;
};

// "episode" for an episode, "movie" for everything else.
QString downloadContentType(ItemKind kind);

class TavroTranscodeJob : public TranscodeJob {
public:
    using FileOf = std::function<QCoro::Task<DirectFile>(QString jobId)>;

    TavroTranscodeJob(std::shared_ptr<TavroDownloadJobService> jobs, QString contentType, QString itemId,
                      std::optional<QString> resolution, FileOf fileOf)
        : jobs_(std::move(jobs)),
          contentType_(std::move(contentType)),
          itemId_(std::move(itemId)),
          resolution_(std::move(resolution)),
          fileOf_(std::move(fileOf)) {}

    QCoro::Task<JobSnapshot> prepare() override;
    // A job the server no longer knows raises DeadJobException.
    QCoro::Task<JobSnapshot> status(QString jobId) override;
    QCoro::Task<void> cancel(QString jobId) override;
    QCoro::Task<DirectFile> file(QString jobId) override;

    const QString& contentType() const { return contentType_; }
    const QString& itemId() const { return itemId_; }
    const std::optional<QString>& resolution() const { return resolution_; }

private:
    std::shared_ptr<TavroDownloadJobService> jobs_;
    QString contentType_;
    QString itemId_;
    std::optional<QString> resolution_;
    FileOf fileOf_;
};

}  // namespace tavro
