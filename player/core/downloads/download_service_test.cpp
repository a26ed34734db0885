/*
 * Takes stored tasks through real transfers to their end state and checks what is left in the
 * database, on disk and among the published snapshots. A test scripts the loopback server and the
 * plan resolver, stores an interrupted task, has the service resume it and reads the task back
 * once no transfer is live. Transfers run in real time, while the runner's pauses are on the fake
 * clock that pumpUntil moves on. The starting state "interrupted" is also a possible end state, so
 * status alone does not tell that a run is over.
 */
#include "player/core/downloads/download_job_messages.h"
#include "player/core/downloads/download_service_fixture.h"
#include "player/core/downloads/range_fetch.h"

#include "tests/fakes/fake_http_server.h"
#include "tests/support/qt_printers.h"
#include "tests/support/missing_tool.h"
#include "tests/support/test_certificates.h"

#include <QDir>
#include <QFileInfo>

using namespace tavro;
using namespace tavro::test;
using namespace std::chrono_literals;

namespace {

// Serves a body whole or from the start of the requested range, so a resumed download gets just
// its missing tail. Only the start counts; an end given in the range is ignored.
QCoro::Task<void> serveBody(HttpResponderPtr r, QByteArray body) {
    HttpHeaders headers;
    qint64 offset = 0;
    const auto range = r->request().headers.value("Range");
    if (range && range->startsWith("bytes=")) {
        // Takes the digits between "bytes=" (6 characters) and the dash: for "bytes=30000-" the
        // dash is at 11, so 5 characters are read and the offset is 30000.
        offset = range->mid(6, range->indexOf('-') - 6).toLongLong();
        headers.add("Content-Range", "bytes " + QByteArray::number(offset) + "-" + QByteArray::number(body.size() - 1) +
                                         "/" + QByteArray::number(body.size()));
    }
    // The announced length is that of the tail, not of the whole body; a client told the full size
    // would wait for bytes that never come.
    r->writeHead(offset > 0 ? 206 : 200, headers, body.size() - offset);
    co_await r->write(body.mid(offset));
    r->end();
}

// Breaks a transfer off halfway: it promises twice the bytes it sends, so the client holds all of
// `body` and still knows that the file is incomplete.
QCoro::Task<void> cutBody(HttpResponderPtr r, QByteArray body) {
    r->writeHead(200, {}, body.size() * 2);
    co_await r->write(body);
    // Ending short of the announced length closes the connection once the
    // queued bytes went out.
    r->end();
}

class DownloadRunner : public DownloadServiceFixture {
protected:
    // The base class builds the service and database first; the server must then be listening
    // before a test asks url() for an address with its port.
    void SetUp() override {
        DownloadServiceFixture::SetUp();
        ASSERT_TRUE(server.start());
    }
    QString url(const char* path) const { return server.url(QString::fromLatin1(path)).toString(); }
    // The header is there so that a test can see it arrive at the server, and "mkv" becomes the
    // ending of the stored file's name. Without `size` the plan leaves the length unknown, and the
    // transfer has to learn it from the response.
    DirectFile direct(const char* path, std::optional<qint64> size = std::nullopt) const {
        return DirectFile{url(path), {{QStringLiteral("X-Token"), QStringLiteral("secret")}}, QStringLiteral("mkv"),
                          size};
    }
    void serve(const char* path, const QByteArray& body) {
        server.onRaw("GET", path, [body](HttpResponderPtr r) { return serveBody(r, body); });
    }
    // Starts `t` (stored "interrupted") through a resume and waits for the run.
    DownloadTask runToEnd(DownloadTask t) {
        store(t);
        runTask(service->resumeDownload(t.id));
        // The task is stored as "interrupted", which is in this list too, so the wait ends
        // correctly only because settledIn also refuses while the service has a live transfer for
        // the id.
        EXPECT_TRUE(pumpUntil([&] { return settledIn(t.id, {"completed", "failed", "interrupted", "cancelled"}); }))
            << stored(t.id).status.toStdString();
        return stored(t.id);
    }
    FakeHttpServer server;
};

TEST_F(DownloadRunner, ADirectFileEndsCompletedWithItsRecordAndArtwork) {
    // The odd 17 bytes keep the size off any round block boundary, so a lost last partial block
    // would show in the comparison.
    const QByteArray body = patternBytes(3 * 1024 * 1024 + 17);
    serve("/movie", body);
    server.on("GET", "/art/*", FakeResponse::text("jpeg-bytes"));
    setResolver([this](const DownloadTask&) { return DownloadPlan{direct("/movie")}; });
    // Only the backdrop can be fetched; the poster gets no answer, which must leave its path unset
    // without harming the download or the other picture.
    service->setArtworkFetcher([this](DownloadTask, QString ref) -> QCoro::Task<std::optional<ArtworkFetch>> {
        if (ref != QStringLiteral("backdrop-ref")) co_return std::nullopt;
        co_return ArtworkFetch{url("/art/b"), {}};
    });
    DownloadTask t = task(QStringLiteral("m1"), download_status::interrupted);
    t.posterUrl = QStringLiteral("poster-ref");
    t.backdropUrl = QStringLiteral("backdrop-ref");
    const DownloadTask done = runToEnd(t);
    ASSERT_EQ(done.status, download_status::completed) << done.error.value_or(QString()).toStdString();
    EXPECT_EQ(fileBytes(*done.filePath), body);
    EXPECT_EQ(done.fileSize, body.size());
    EXPECT_EQ(done.progress, 1.0);
    // Built from the title and resolution that task() fills in: "Title " plus the id, then
    // "original". What follows the last underscore is left open here.
    EXPECT_TRUE(QFileInfo(*done.filePath).fileName().startsWith(QStringLiteral("Title m1_original_")));
    EXPECT_TRUE(done.filePath->endsWith(QStringLiteral(".mkv")));
    EXPECT_EQ(server.requests("/movie").front().headers.value("X-Token"), QByteArray("secret"));

    // The record is stored before the artwork arrives; the artwork follows
    // with only the kinds the source had.
    ASSERT_TRUE(pumpUntil([&] { return db->getMedia(t.id) && db->getMedia(t.id)->backdropPath; }));
    const DownloadedMedia media = *db->getMedia(t.id);
    EXPECT_EQ(media.backdropPath, downloadArtworkPath(*done.filePath, QStringLiteral("backdrop")));
    EXPECT_EQ(media.posterPath, std::nullopt);
    EXPECT_EQ(fileBytes(*media.backdropPath), QByteArray("jpeg-bytes"));
    // Counted after the artwork has arrived, so it also shows that storing the artwork does not
    // announce the completion a second time.
    const auto completedEvents = std::count_if(published.begin(), published.end(), [](const DownloadTask& p) {
        return p.status == download_status::completed;
    });
    EXPECT_EQ(completedEvents, 1);
    EXPECT_EQ(std::find_if(published.begin(), published.end(),
                           [](const DownloadTask& p) { return p.status == download_status::completed; })
                  ->backdropPath,
              std::nullopt);
}

// How a run ends, by what goes wrong.
TEST_F(DownloadRunner, EndingTable) {
    const QByteArray body = patternBytes(200'000);
    serve("/ok", body);
    server.on("GET", "/gone", FakeResponse::text("no", 404));
    server.on("GET", "/broken", FakeResponse::text("boom", 500));
    server.onSequence("GET", "/auth", {FakeResponse::text("no", 401)});
    const QByteArray half = body.left(70'000);
    server.onRaw("GET", "/cut", [half](HttpResponderPtr r) { return cutBody(r, half); });
    // Its certificate is made when the test runs; without the tool for that, the whole table is
    // skipped, not just the row that connects to it.
    test::UntrustedTlsServer untrusted;
    if (!untrusted.listening()) TAVRO_SKIP_MISSING_TOOL() << "openssl could not make a certificate";
    const quint16 untrustedPort = untrusted.port();

    struct Row {
        const char* name;
        std::function<DownloadPlan(const DownloadTask&)> resolve;
        const char* status;
        DownloadFailureCode code;
        // The recoveryAttempts expected after a run that began with 1. It is 3 where trying again
        // is pointless, as for a gone item, a refused certificate or a second 401, and stays 1 for
        // an unreachable source and for a plain 404 or 500 of the file.
        qint64 attempts;
        std::optional<qint64> bytes;
    };
    // Makes a resolver that throws a copy of `error` on every call. Taking it as `auto` keeps its
    // concrete type, so the runner can tell the exceptions apart. The return type has to be
    // spelled out, since a body that only throws would be deduced as void and not fit the
    // resolver's signature.
    const auto throwing = [](auto error) {
        return [error](const DownloadTask&) -> DownloadPlan { throw error; };
    };
    const Row rows[] = {
        {"item gone", throwing(DownloadServiceException(QStringLiteral("x"), 404)), "failed",
         DownloadFailureCode::itemGone, 3, std::nullopt},
        {"source no longer offers it", throwing(SourceException::ofFault(SourceFault::serverGone, std::nullopt,
                                                                         SourceErrorKind::unsupported)),
         "failed", DownloadFailureCode::source, 3, std::nullopt},
        {"source unreachable", throwing(SourceException(SourceErrorKind::unreachable)), "interrupted",
         DownloadFailureCode::source, 1, std::nullopt},
        // Refused for its certificate: every attempt would be, so it fails
        // for it rather than waiting to resume.
        {"source's certificate refused",
         throwing(SourceException::ofFault(SourceFault::serverUntrustedCertificate, QStringLiteral("unknown issuer"),
                                           SourceErrorKind::unreachable)),
         "failed", DownloadFailureCode::source, 3, std::nullopt},
        {"a direct file's certificate refused",
         [untrustedPort](const DownloadTask&) {
             // Here the resolver succeeds and the transfer itself meets the bad certificate; the
             // outcome must match the row above, where the source reported it.
             return DownloadPlan{DirectFile{QStringLiteral("https://127.0.0.1:%1/film.mkv").arg(untrustedPort), {},
                                            QStringLiteral("mkv"), std::nullopt}};
         },
         "failed", DownloadFailureCode::source, 3, std::nullopt},
        {"404 of a direct file", [this](const DownloadTask&) { return DownloadPlan{direct("/gone")}; }, "failed",
         DownloadFailureCode::unknown, 1, std::nullopt},
        {"500 of a direct file", [this](const DownloadTask&) { return DownloadPlan{direct("/broken")}; }, "failed",
         DownloadFailureCode::unknown, 1, std::nullopt},
        {"401 twice", [this](const DownloadTask&) { return DownloadPlan{direct("/auth")}; }, "failed",
         DownloadFailureCode::signInExpired, 3, std::nullopt},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        setResolver(row.resolve);
        // All rows share one database and service, so each gets its own id (e1, e2 and so on) and
        // cannot pick up the state of the row before.
        DownloadTask t = task(QStringLiteral("e%1").arg(++n), download_status::interrupted);
        // Starting from 1 makes both outcomes visible: a count left alone reads 1, one that was
        // used up reads 3.
        t.recoveryAttempts = 1;
        const DownloadTask end = runToEnd(t);
        EXPECT_EQ(end.status, QLatin1String(row.status));
        // Must hold before the next lines, which dereference the failure. The parked row needs one
        // too: an interrupted task also records why it stopped.
        ASSERT_TRUE(end.failure());
        EXPECT_EQ(end.failure()->code, row.code) << end.error->toStdString();
        EXPECT_EQ(end.recoveryAttempts, row.attempts);
        // What the failed rail shows.
        if (QString(row.name).contains(QStringLiteral("certificate")))
            EXPECT_EQ(end.failure()->sourceException().fault(), SourceFault::serverUntrustedCertificate);
    }
    // One row fetches this path, so the count is its own: the first 401 leads to a new plan and a
    // second fetch, and the second 401 ends the run.
    EXPECT_EQ(server.count("/auth"), 2) << "a 401 is resolved once more, then it ends";
}

// A disk with no room (the file is the kernel's /dev/full, which refuses
// every write with ENOSPC) fails the download saying so, rather than parking
// it as a lost connection to go round again; on a disk with room the retry
// fetches the file.
TEST_F(DownloadRunner, AFullDiskFailsSayingSoAndARetryWithRoomCompletes) {
    if (!QFile::exists(QStringLiteral("/dev/full"))) TAVRO_SKIP_MISSING_TOOL() << "no /dev/full here";
    const QByteArray body = patternBytes(200'000);
    serve("/movie", body);
    setResolver([this](const DownloadTask&) { return DownloadPlan{direct("/movie")}; });
    const QString path = folder() + QStringLiteral("/Full Film.mkv");
    // The service has not written anything yet, and a link can be made only in a folder that
    // exists.
    ASSERT_TRUE(QDir().mkpath(folder()));
    // The first argument is what the link points to, the second is the link itself. Writes to the
    // film's path thus reach the device that refuses them.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), path));
    DownloadTask t = task(QStringLiteral("full"), download_status::interrupted);
    // With a path already in the task, the run writes there instead of making up a file name,
    // which is how it meets the link.
    t.filePath = path;
    const DownloadTask end = runToEnd(t);
    EXPECT_EQ(end.status, download_status::failed);
    ASSERT_TRUE(end.failure());
    EXPECT_EQ(end.failure()->code, DownloadFailureCode::diskFull) << end.error.value_or(QString()).toStdString();
    EXPECT_LT(end.recoveryAttempts, 3) << "a full disk is not a failure for good";

    // Removes the link, not the device behind it, so the next run creates an ordinary file at the
    // same path.
    ASSERT_TRUE(QFile::remove(path));
    DownloadTask retry = end;
    // runToEnd goes through resumeDownload, so the failed task is put back to "interrupted" first;
    // its path and recorded error stay as the first run left them.
    retry.status = download_status::interrupted;
    const DownloadTask done = runToEnd(retry);
    ASSERT_EQ(done.status, download_status::completed) << done.error.value_or(QString()).toStdString();
    EXPECT_EQ(fileBytes(path), body);
}

// The server announces 140,000 bytes and sends 70,000. The task must keep that half, and the size
// it records has to equal the size of the file, since a resume continues from there.
TEST_F(DownloadRunner, ALostConnectionParksWithTheBytesOnDisk) {
    const QByteArray half = patternBytes(70'000);
    server.onRaw("GET", "/cut", [half](HttpResponderPtr r) { return cutBody(r, half); });
    setResolver([this](const DownloadTask&) { return DownloadPlan{direct("/cut")}; });
    const DownloadTask end = runToEnd(task(QStringLiteral("cut"), download_status::interrupted));
    EXPECT_EQ(end.status, download_status::interrupted);
    EXPECT_EQ(end.failure()->code, DownloadFailureCode::network);
    EXPECT_EQ(end.downloadedBytes, half.size());
    EXPECT_EQ(QFileInfo(*end.filePath).size(), half.size());
}

// The file changes on the server between a lost connection and the resume:
// the resume names the version it holds, the server sends the new file
// whole, and the download ends with the new file, never half of each.
QCoro::Task<void> versioned(HttpResponderPtr r, QByteArray tag, QByteArray body, bool cut) {
    // Neither Range nor If-Range is looked at: the answer is a 200 with the body from its start,
    // which tells a resuming client to drop what it holds. With `cut`, twice the length is
    // announced, as in cutBody.
    r->writeHead(200, HttpHeaders{{"ETag", tag}}, cut ? body.size() * 2 : body.size());
    co_await r->write(body);
    r->end();
}

TEST_F(DownloadRunner, AResumeAfterTheFileChangedFetchesTheNewFileWhole) {
    const QByteArray first = patternBytes(70'000);
    // Same length, different content, so size cannot give the change away. Byte 197 is the first
    // to differ: 197 * 13 = 2561, which is 1 in the low eight bits, and becomes 2. It lies within
    // the first 30,000 bytes, so appending the new tail to the old start would fail the
    // comparison.
    const QByteArray second = QByteArray(first).replace(char(1), char(2));
    int calls = 0;
    server.onRaw("GET", "/swap", [&calls, first, second](HttpResponderPtr r) {
        // The first answer breaks off; by the second the file is another.
        if (++calls == 1) return versioned(r, "\"v1\"", first.left(30'000), true);
        return versioned(r, "\"v2\"", second, false);
    });
    setResolver([this](const DownloadTask&) { return DownloadPlan{direct("/swap")}; });
    const DownloadTask parked = runToEnd(task(QStringLiteral("swap"), download_status::interrupted));
    ASSERT_EQ(parked.status, download_status::interrupted);
    ASSERT_EQ(QFileInfo(*parked.filePath).size(), 30'000);
    // The version tag is kept with the partial file as an extended attribute. On a file system
    // without these the resume cannot name its version, and the checks below would not apply.
    if (heldVersionOf(*parked.filePath).isEmpty()) TAVRO_SKIP_MISSING_TOOL() << "no extended attributes where the test writes";

    // The parked task carries its file path, so this run continues the same file instead of
    // starting a new one.
    const DownloadTask done = runToEnd(parked);
    ASSERT_EQ(done.status, download_status::completed) << done.error.value_or(QString()).toStdString();
    EXPECT_EQ(fileBytes(*done.filePath), second);
    const auto resumed = server.requests("/swap").at(1);
    // The offset is the size of the partial file, and If-Range carries the tag of the first
    // answer, quotes included.
    EXPECT_EQ(resumed.headers.value("Range"), QByteArray("bytes=30000-"));
    EXPECT_EQ(resumed.headers.value("If-Range"), QByteArray("\"v1\""));
}

// An unreachable source says nothing about the item, so an automatic recovery must not use up one
// of its attempts: the count is 1 before and 1 after.
TEST_F(DownloadRunner, ARecoveryResumeGivesItsAttemptBackWhenTheSourceIsAway) {
    setResolver([](const DownloadTask&) -> DownloadPlan { throw SourceException(SourceErrorKind::unreachable); });
    // Work posted by setting the resolver runs out while the task is not stored yet, so the run
    // seen below comes from recoverStuckDownloads.
    settle();
    DownloadTask t = task(QStringLiteral("r"), download_status::interrupted);
    t.recoveryAttempts = 1;
    store(t);
    runTask(service->recoverStuckDownloads());
    ASSERT_TRUE(pumpUntil([&] { return settledIn(t.id, {"interrupted"}); }));
    EXPECT_EQ(stored(t.id).recoveryAttempts, 1);
    // The task was stored without a failure, so this code also proves that a run took place and
    // the wait did not just see the starting state.
    EXPECT_EQ(stored(t.id).failure()->code, DownloadFailureCode::source);
}

// The fixture sets no resolver and this test leaves it so. The task must be parked, not failed, as
// nothing is known to be wrong with it.
TEST_F(DownloadRunner, ARunBeforeThePlanResolverParksStartingUp) {
    const DownloadTask end = runToEnd(task(QStringLiteral("early"), download_status::interrupted));
    EXPECT_EQ(end.status, download_status::interrupted);
    EXPECT_EQ(end.failure()->code, DownloadFailureCode::startingUp);
}

// The failure message is stored with the task and published, so a key in a query would travel with
// it. The cut goes from the question mark to the next space, and the words around the address
// stay.
TEST_F(DownloadRunner, ErrorTextsLoseTheQueriesOfTheirUrls) {
    setResolver([](const DownloadTask&) -> DownloadPlan {
        throw std::runtime_error("GET https://h.example/f?api_key=s3cret failed");
    });
    const DownloadTask end = runToEnd(task(QStringLiteral("q"), download_status::interrupted));
    EXPECT_EQ(end.failure()->message, QStringLiteral("GET https://h.example/f failed"));
}

TEST_F(DownloadRunner, ProgressSavesAreThrottled) {
    // The clock stands still, so only every 4 MiB (and the end) is saved.
    const QByteArray body = patternBytes(10 * 1024 * 1024);
    serve("/big", body);
    setResolver([this](const DownloadTask&) { return DownloadPlan{direct("/big")}; });
    // Collects the byte counts published while downloading. For 10 MiB these are expected near 4
    // MiB, near 8 MiB and at the end.
    std::vector<qint64> saved;
    QObject::connect(service.get(), &DownloadService::progress, service.get(), [&](const DownloadTask& p) {
        if (p.downloadedBytes && p.status == download_status::downloading) saved.push_back(*p.downloadedBytes);
    });
    DownloadTask t = task(QStringLiteral("big"), download_status::interrupted);
    store(t);
    runTask(service->resumeDownload(t.id));
    // A step of 0 ms keeps the fake clock still. runToEnd would move it on by 500 ms for every 50
    // ms of real time and let saves through that are due by time, not by size.
    ASSERT_TRUE(pumpUntil([&] { return settledIn(t.id, {"completed"}); }, 0ms));
    ASSERT_GE(saved.size(), 2u);
    EXPECT_LE(saved.size(), 4u);
    // The last gap is left out: the closing save comes whatever its distance, here about 2 MiB
    // after the one before.
    for (std::size_t i = 1; i + 1 < saved.size(); ++i) EXPECT_GE(saved[i] - saved[i - 1], 4 * 1024 * 1024);
    EXPECT_EQ(saved.back(), body.size());
}

// A job's output is fetched while the job still runs. The job reports its progress in steps, first
// without a size, and only its fourth status says it is done.
TEST_F(DownloadRunner, AProgressiveJobDownloadsWhileTheServerTranscodes) {
    const QByteArray body = patternBytes(300'000);
    serve("/job/file", body);
    auto job = std::make_shared<ScriptedJob>();
    // The stored task has no job id, so the run has to prepare one. This answer gives it J1, which
    // the later status and file calls are made with.
    job->prepares = {JobSnapshot{QStringLiteral("J1"), false, 0.1, std::nullopt, std::nullopt}};
    job->statuses = {[] { return JobSnapshot{QStringLiteral("J1"), false, 0.2, std::nullopt, std::nullopt}; },
                     [&] { return JobSnapshot{QStringLiteral("J1"), false, 0.5, body.size(), std::nullopt}; },
                     [&] { return JobSnapshot{QStringLiteral("J1"), false, 0.6, body.size(), std::nullopt}; },
                     [&] { return JobSnapshot{QStringLiteral("J1"), true, 1.0, body.size(), std::nullopt}; }};
    job->output = DirectFile{url("/job/file"), {}, QStringLiteral("mp4"), std::nullopt};
    setResolver([job](const DownloadTask&) { return DownloadPlan{job}; });
    std::vector<DownloadTask> seen;
    // `seen` is a local of the test captured by reference, so the run must be over before the body
    // returns, which runToEnd sees to.
    QObject::connect(service.get(), &DownloadService::progress, service.get(),
                     [&](const DownloadTask& p) { seen.push_back(p); });
    const DownloadTask end = runToEnd(task(QStringLiteral("job"), download_status::interrupted));
    ASSERT_EQ(end.status, download_status::completed) << end.error.value_or(QString()).toStdString();
    EXPECT_EQ(end.transcodeJobId, QStringLiteral("J1"));
    EXPECT_EQ(fileBytes(*end.filePath), body);
    // The first snapshot with a job id shows the state right after preparing: already transcoding
    // and marked progressive, before the job is done.
    const auto prepared = std::find_if(seen.begin(), seen.end(), [](const DownloadTask& p) { return p.transcodeJobId; });
    ASSERT_NE(prepared, seen.end());
    EXPECT_EQ(prepared->status, download_status::transcoding);
    EXPECT_TRUE(prepared->isProgressive);
    // While the job still transcodes, progress mixes both halves.
    const auto mixed = std::find_if(seen.begin(), seen.end(), [](const DownloadTask& p) {
        return p.downloadedBytes && *p.downloadedBytes > 0 && p.transcodeProgress < 1.0;
    });
    ASSERT_NE(mixed, seen.end());
    // Transcoding counts for 30 percent and downloading for 70. With the job at 0.5 and half of
    // the file fetched, that is 0.15 + 0.35 = 0.5.
    EXPECT_DOUBLE_EQ(mixed->progress, mixed->transcodeProgress * 0.3 + 0.7 * mixed->downloadProgress);
    EXPECT_EQ(job->calls.front(), QStringLiteral("prepare"));
}

// A job that reports an error and a job the server no longer knows both fail the task, but only
// the second uses up the recovery attempts (1 becomes 3).
TEST_F(DownloadRunner, JobFailuresEndTheTask) {
    struct Row {
        const char* name;
        std::function<JobSnapshot()> status;
        DownloadFailureCode code;
        qint64 attempts;
    };
    const Row rows[] = {
        {"the job failed", [] { return JobSnapshot{QStringLiteral("J"), false, 0.4, std::nullopt, QStringLiteral("codec")}; },
         DownloadFailureCode::transcodeFailed, 1},
        {"the job is gone", []() -> JobSnapshot { throw DeadJobException(); }, DownloadFailureCode::jobGone, 3},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto job = std::make_shared<ScriptedJob>();
        job->statuses = {row.status};
        setResolver([job](const DownloadTask&) { return DownloadPlan{job}; });
        DownloadTask t = task(QStringLiteral("j%1").arg(++n), download_status::interrupted);
        // With a job id stored, the run must go on with that job and not prepare another:
        // `prepares` is empty here, and ScriptedJob::prepare reads its front element unchecked.
        t.transcodeJobId = QStringLiteral("J");
        t.recoveryAttempts = 1;
        const DownloadTask end = runToEnd(t);
        EXPECT_EQ(end.status, download_status::failed);
        EXPECT_EQ(end.failure()->code, row.code);
        EXPECT_EQ(end.recoveryAttempts, row.attempts);
    }
}

// While the job still runs, a refused fetch may only be too early, so it is tried again after a
// pause. After three fetches the task is parked, unlike a direct file, which fails on its first
// 500. The pauses are on the fake clock, so they pass about ten times faster than real time.
TEST_F(DownloadRunner, FailedFetchesWhileTranscodingBackOffThenPark) {
    server.on("GET", "/notyet", FakeResponse::text("later", 503));
    auto job = std::make_shared<ScriptedJob>();
    // The only status, so it repeats: the job stays at 0.3 for the whole run and never finishes.
    job->statuses = {[] { return JobSnapshot{QStringLiteral("J"), false, 0.3, 1000, std::nullopt}; }};
    job->output = DirectFile{url("/notyet"), {}, QStringLiteral("mp4"), std::nullopt};
    setResolver([job](const DownloadTask&) { return DownloadPlan{job}; });
    DownloadTask t = task(QStringLiteral("retry"), download_status::interrupted);
    t.transcodeJobId = QStringLiteral("J");
    const DownloadTask end = runToEnd(t);
    EXPECT_EQ(end.status, download_status::interrupted);
    EXPECT_EQ(end.failure()->code, DownloadFailureCode::networkRetries);
    // This number belongs to the failure and counts the fetches of this run; it is not the task's
    // recoveryAttempts.
    EXPECT_EQ(end.failure()->attempts, 3);
    EXPECT_EQ(server.count("/notyet"), 3);
}

}  // namespace
