#pragma once

// A download service over in-memory boxes, a temporary download folder and a
// fake clock that the test moves on while real transfers run on loopback.
#include "player/core/downloads/native_download_service.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/boxes/box.h"

#include "tests/support/run_task.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

namespace tavro::test {

// A server job scripted per call.
class ScriptedJob : public TranscodeJob {
public:
    std::deque<JobSnapshot> prepares;
    // Each status call takes the next answer (the last repeats); a callable
    // may throw.
    std::deque<std::function<JobSnapshot()>> statuses;
    DirectFile output;
    QStringList calls;

    QCoro::Task<JobSnapshot> prepare() override {
        calls << QStringLiteral("prepare");
        JobSnapshot s = prepares.front();
        if (prepares.size() > 1) prepares.pop_front();
        co_return s;
    }
    QCoro::Task<JobSnapshot> status(QString jobId) override {
        calls << QStringLiteral("status ") + jobId;
        auto next = statuses.front();
        if (statuses.size() > 1) statuses.pop_front();
        co_return next();
    }
    QCoro::Task<void> cancel(QString jobId) override {
        calls << QStringLiteral("cancel ") + jobId;
        co_return;
    }
    QCoro::Task<DirectFile> file(QString jobId) override {
        calls << QStringLiteral("file ") + jobId;
        co_return output;
    }
};

inline QByteArray patternBytes(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) bytes[i] = char((i * 13 + i / 509) & 0xff);
    return bytes;
}

// A download database over in-memory boxes.
inline std::shared_ptr<DownloadDatabase> inMemoryDownloadDatabase() {
    auto adapters = std::make_shared<BoxAdapterRegistry>();
    registerDownloadAdapters(*adapters);
    return downloadDatabaseOver(Box::inMemory(QStringLiteral("download_tasks"), adapters),
                                Box::inMemory(QStringLiteral("downloaded_media"), adapters));
}

// A finished download record of one item (its file need not exist).
inline DownloadedMedia finishedDownload(const QString& id, const QString& itemId, const QString& source,
                                        const QDateTime& at, const QString& filePath = {}) {
    DownloadedMedia m;
    m.id = id;
    m.itemId = itemId;
    m.title = itemId;
    m.resolution = QStringLiteral("720p");
    m.filePath = filePath.isEmpty() ? QStringLiteral("/nowhere/") + id : filePath;
    m.fileSize = 100;
    m.downloadedAt = at;
    m.sourceId = source;
    return m;
}

inline QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class DownloadServiceFixture : public testing::Test {
protected:
    using Resolve = std::function<DownloadPlan(const DownloadTask&)>;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        db = inMemoryDownloadDatabase();
        service = createNativeDownloadService({&clock, &clock, &speed});
        service->setDownloadDirectory([d = folder()] { return d; });
        QObject::connect(service.get(), &DownloadService::progress, service.get(),
                         [this](const DownloadTask& t) { published.push_back(t); });
        service->setDatabase(db);
        settle();
    }
    void TearDown() override {
        service->dispose();
        settle();
    }

    QString folder() const { return dir.path() + QStringLiteral("/downloads"); }

    // Plans come from `resolve`, which may throw.
    void setResolver(Resolve resolve) {
        service->setPlanResolver([resolve](DownloadTask task) { return planFor(resolve, std::move(task)); });
    }
    static QCoro::Task<DownloadPlan> planFor(Resolve resolve, DownloadTask task) { co_return resolve(task); }

    // Turns the event loop; every 50 ms of real time moves the fake clock on
    // by `step` (the runner's pauses are on it), so that loopback transfers
    // take little fake time and the stall check stays quiet.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds step = std::chrono::milliseconds(500),
                   std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        QElapsedTimer real;
        real.start();
        qint64 lastStep = 0;
        return spinUntil(
            [&] {
                if (done()) return true;
                if (real.elapsed() - lastStep >= 50) {
                    lastStep = real.elapsed();
                    clock.advance(step);
                }
                return false;
            },
            limit);
    }
    // Lets posted work run without moving the clock.
    void settle() {
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }

    DownloadTask task(const QString& id, const QString& status, qint64 createdOffsetMs = 0) const {
        DownloadTask t;
        t.id = id;
        t.itemId = id + QStringLiteral("-item");
        t.title = QStringLiteral("Title ") + id;
        t.resolution = QStringLiteral("original");
        t.status = status;
        t.createdAt = clock.now().addMSecs(createdOffsetMs);
        t.lastProgressAt = t.createdAt;
        t.sourceId = QStringLiteral("acc:owner:srv");
        return t;
    }
    void store(const DownloadTask& t) { runTask(db->saveTask(t)); }
    DownloadTask stored(const QString& id) const { return db->getTask(id).value(); }
    // A status that no run is still about to change.
    bool settledIn(const QString& id, std::initializer_list<const char*> statuses) const {
        const auto t = db->getTask(id);
        if (!t || service->hasLiveTransfer(id)) return false;
        for (const char* s : statuses) {
            if (t->status == QLatin1String(s)) return true;
        }
        return false;
    }

    QTemporaryDir dir;
    FakeClock clock;
    DownloadSpeedTracker speed{clock};
    std::shared_ptr<DownloadDatabase> db;
    std::shared_ptr<NativeDownloadService> service;
    std::vector<DownloadTask> published;
};

}  // namespace tavro::test
