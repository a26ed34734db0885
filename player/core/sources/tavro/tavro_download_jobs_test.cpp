// The own server's download copies against the fake own server on
// 127.0.0.1: the options, a job prepared, polled until ready, its file
// fetched and compared with what the server holds; a vanished job, a
// refused cancel, and the variables each operation sends.
#include "player/core/downloads/range_fetch.h"
#include "player/core/sources/tavro/tavro_source_fixture.h"
#include "player/domain/download_failure.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/missing_tool.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace tavro {
namespace {

using test::OwnServerSource;
using test::runTask;
using J = nlohmann::ordered_json;

class DownloadJobs : public OwnServerSource {
protected:
    void SetUp() override {
        OwnServerSource::SetUp();
        id = saved();
        source = sourceOf(id);
        ASSERT_TRUE(source);
    }
    std::shared_ptr<TavroTranscodeJob> planOf(const ItemRef& ref, std::optional<QString> resolution) {
        Downloadable* facet = source->as<Downloadable>();
        EXPECT_TRUE(facet);
        DownloadPlan plan = runTask(facet->resolve(ref, std::move(resolution)));
        EXPECT_FALSE(plan.directFile());
        auto* job = dynamic_cast<TavroTranscodeJob*>(plan.transcodeJob());
        EXPECT_TRUE(job);
        return std::dynamic_pointer_cast<TavroTranscodeJob>(std::get<std::shared_ptr<TranscodeJob>>(plan.value));
    }
    static QByteArray bytesOf(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    SourceId id;
    std::shared_ptr<TavroServerSource> source;
};

TEST_F(DownloadJobs, AJobIsPreparedPolledUntilReadyAndItsFileFetched) {
    if (auto missing = test::MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    const QString clip = test::MediaFixtures::make(
        QStringLiteral("job_copy.mp4"), {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                         QStringLiteral("testsrc2=size=320x240:rate=10:duration=2"),
                                         QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
    server.downloadJob(QStringLiteral("m1"), clip, 2);

    const ItemRef film{id, ItemKind::movie, QStringLiteral("m1")};
    const auto options = runTask(source->as<Downloadable>()->downloadOptions(film));
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].resolution, QStringLiteral("original"));
    EXPECT_EQ(options[1].resolution, QStringLiteral("720p"));
    EXPECT_EQ(options[1].estimatedSize, QFileInfo(clip).size());
    EXPECT_FALSE(options[1].container.has_value());

    // Nothing is sent until the job is prepared.
    const std::size_t before = server.requests.size();
    auto job = planOf(film, QStringLiteral("720p"));
    EXPECT_EQ(server.requests.size(), before);

    const JobSnapshot prepared = runTask(job->prepare());
    EXPECT_FALSE(prepared.ready);
    ASSERT_EQ(server.prepared.size(), 1u);
    EXPECT_EQ(server.prepared[0], (J{{"contentType", "movie"}, {"id", "m1"}, {"resolution", "720p"}}));

    // Transcoding twice, then ready with the file's size.
    EXPECT_FALSE(runTask(job->status(prepared.jobId)).ready);
    EXPECT_FALSE(runTask(job->status(prepared.jobId)).ready);
    const JobSnapshot ready = runTask(job->status(prepared.jobId));
    EXPECT_TRUE(ready.ready);
    EXPECT_EQ(ready.fileSize, QFileInfo(clip).size());

    const DirectFile file = runTask(job->file(prepared.jobId));
    EXPECT_EQ(file.url, server.origin() + QStringLiteral("/api/v1/download/job/") + prepared.jobId + QStringLiteral("/file"));
    EXPECT_EQ(file.headers.value(QStringLiteral("Authorization")), QStringLiteral("Bearer access-1"));
    EXPECT_EQ(file.extension, QStringLiteral("mp4"));

    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("copy.mp4"));
    HttpClient client;
    auto cancellation = std::make_shared<HttpCancellation>();
    RangeProgress progress = [](qint64, std::optional<qint64>) -> QCoro::Task<void> { co_return; };
    const QString url = file.url;
    const QMap<QString, QString> headers = file.headers;
    const qint64 offset = 0;
    runTask(fetchRange(client, cancellation, target, offset, headers, progress, url));
    EXPECT_EQ(bytesOf(target), bytesOf(clip));
}

TEST_F(DownloadJobs, AnEpisodeAsksAsAnEpisodeAndNoResolutionIsSentAsNull) {
    server.downloadJob(QStringLiteral("e7"), QStringLiteral("/dev/null"), 0);
    auto job = planOf(ItemRef{id, ItemKind::episode, QStringLiteral("e7")}, std::nullopt);
    EXPECT_EQ(job->contentType(), QStringLiteral("episode"));
    runTask(job->prepare());
    ASSERT_EQ(server.prepared.size(), 1u);
    EXPECT_EQ(server.prepared[0], (J{{"contentType", "episode"}, {"id", "e7"}, {"resolution", nullptr}}));
}

TEST_F(DownloadJobs, AVanishedJobIsDeadWhileAnHttp404IsNot) {
    server.downloadJob(QStringLiteral("m1"), QStringLiteral("/dev/null"), 0);
    auto job = planOf(ItemRef{id, ItemKind::movie, QStringLiteral("m1")}, QStringLiteral("original"));
    // The server answers null for a job it does not know.
    EXPECT_THROW(runTask(job->status(QStringLiteral("job-gone"))), DeadJobException);

    server.script(QStringLiteral("DownloadJobStatus"), {test::FakeResponse::text("not here", 404)});
    try {
        runTask(job->status(QStringLiteral("job-1")));
        ADD_FAILURE() << "no failure";
    } catch (const DeadJobException&) {
        ADD_FAILURE() << "an HTTP 404 counted as a vanished job";
    } catch (const SourceException& e) {
        EXPECT_EQ(e.kind(), SourceErrorKind::notFound);
    }
}

TEST_F(DownloadJobs, CancelSucceedsOnlyWhenTheServerConfirms) {
    server.downloadJob(QStringLiteral("m1"), QStringLiteral("/dev/null"), 3);
    auto job = planOf(ItemRef{id, ItemKind::movie, QStringLiteral("m1")}, QStringLiteral("720p"));
    const JobSnapshot prepared = runTask(job->prepare());
    runTask(job->cancel(prepared.jobId));
    EXPECT_EQ(server.cancelledJobs, std::vector<QString>{prepared.jobId});
    // A second cancel of the same job is refused by the server.
    try {
        runTask(job->cancel(prepared.jobId));
        ADD_FAILURE() << "no failure";
    } catch (const DownloadServiceException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Failed to cancel job"));
        EXPECT_EQ(e.statusCode(), 500);
    }
}

}  // namespace
}  // namespace tavro
