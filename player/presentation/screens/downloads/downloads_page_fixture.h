/*
 * A test seeds this world first and starts it second: the constructor builds sources, database,
 * service and boxes, then store, addShow and direct writes to the boxes fill them, and start hands
 * those same objects to the provider container that the pages read. Because test and page share
 * them, a test can look in db for the effect of a press on the page. One fake clock serves the
 * service, the speed tracker, the sources' world and the dates of the records. The destructor
 * disposes of the service while the objects it was built on still exist.
 */
#pragma once

// The downloads pages' world: two configured sources, an in-memory download
// database with a service over it (queued tasks are not started), settings
// boxes in memory, and builders of seeded records.
#include "player/core/downloads/download_providers.h"
#include "player/core/downloads/download_service_fixture.h"
#include "player/core/downloads/download_settings_store.h"
#include "player/core/playback/playback_progress_store.h"

#include "tests/fakes/fake_sources_world.h"
#include "tests/support/run_task.h"

namespace tavro::test {

// An option as a source offers it; the label is the resolution.
inline DownloadOption downloadOption(const char* resolution, qint64 size, std::optional<QString> status = std::nullopt,
                                     std::optional<double> progress = std::nullopt) {
    DownloadOption o;
    o.resolution = QLatin1String(resolution);
    o.label = QLatin1String(resolution);
    o.estimatedSize = size;
    o.transcodeStatus = status;
    o.transcodeProgress = progress;
    return o;
}

struct DownloadsPageWorld {
    DownloadsPageWorld() {
        a = world.addSource(QStringLiteral("a"));
        b = world.addSource(QStringLiteral("b"));
        db = inMemoryDownloadDatabase();
        // The service gets plain pointers to the clock and speed members, so it must not be used
        // after this object is gone.
        service = createNativeDownloadService({&clock, &clock, &speed});
        service->applySettings(false, 2);
        // The path is copied into the lambda, which therefore does not refer back to this object.
        service->setDownloadDirectory([d = dir.path()] { return d; });
        service->setDatabase(db);
        // The two settings boxes hold typed objects such as StorageSettings, so their adapters are
        // registered before the boxes are made.
        auto adapters = std::make_shared<BoxAdapterRegistry>();
        registerDownloadAdapters(*adapters);
        storageBox = Box::inMemory(QStringLiteral("storage_settings"), adapters);
        queueBox = Box::inMemory(QStringLiteral("download_settings"), adapters);
    }
    // A destructor's body runs before its members are destroyed, so clock, speed, dir and db are
    // still there during dispose.
    ~DownloadsPageWorld() { service->dispose(); }

    void start(std::vector<Override> extra = {}) {
        extra.push_back(downloadDatabaseProvider.overrideWithValue(db));
        // The cast gives the provider a pointer to the DownloadService base, while the member
        // keeps the native type for tests that need more.
        extra.push_back(downloadManagerProvider.overrideWithValue(std::shared_ptr<DownloadService>(service)));
        extra.push_back(storageSettingsBoxProvider.overrideWithValue(storageBox));
        extra.push_back(downloadSettingsBoxProvider.overrideWithValue(queueBox));
        extra.push_back(playbackProgressBoxProvider.overrideWithValue(Box::inMemory(QStringLiteral("playback_progress"))));
        world.start(std::move(extra));
    }
    ProviderContainer& container() { return world.container(); }

    // Counts from the clock's present time, so 5 gives a date 300 seconds ahead; records built
    // after the clock has moved on shift with it.
    QDateTime at(int minutes) const { return clock.now().addSecs(minutes * 60); }

    DownloadTask task(const QString& id, const std::shared_ptr<FakeMediaSource>& source, const QString& status,
                      int minutes) const {
        DownloadTask t;
        t.id = id;
        t.itemId = id;
        t.title = QStringLiteral("Task ") + id;
        t.resolution = QStringLiteral("1080p");
        t.status = status;
        t.mediaType = QStringLiteral("movie");
        t.createdAt = at(minutes);
        t.lastProgressAt = t.createdAt;
        t.sourceId = source->id().value;
        return t;
    }
    DownloadTask episodeTask(const QString& id, const std::shared_ptr<FakeMediaSource>& source, const QString& showId,
                             int season, int episode, const QString& status, int minutes) const {
        // Starts from the plain task and overwrites the kind, so an episode keeps the title "Task
        // <id>" and the 1080p resolution.
        DownloadTask t = task(id, source, status, minutes);
        t.mediaType = QStringLiteral("episode");
        t.itemKind = QStringLiteral("episode");
        t.showId = showId;
        t.showTitle = QStringLiteral("Show ") + showId;
        t.seasonNumber = season;
        t.episodeNumber = episode;
        return t;
    }
    DownloadedMedia finished(const QString& id, const std::shared_ptr<FakeMediaSource>& source, qint64 size,
                             int minutes) const {
        DownloadedMedia m = finishedDownload(id, id, source->id().value, at(minutes), dir.filePath(id + ".mp4"));
        m.fileSize = size;
        m.title = QStringLiteral("Film ") + id;
        return m;
    }
    DownloadedMedia finishedEpisode(const QString& id, const std::shared_ptr<FakeMediaSource>& source,
                                    const QString& showId, std::optional<int> season, int episode, int minutes) const {
        DownloadedMedia m = finished(id, source, 1024, minutes);
        m.mediaType = QStringLiteral("episode");
        m.itemKind = QStringLiteral("episode");
        m.showId = showId;
        m.showTitle = QStringLiteral("Show ") + showId;
        // Without a season the field stays as finished left it, which lets a test build an episode
        // of unknown season.
        if (season) m.seasonNumber = *season;
        m.episodeNumber = episode;
        m.title = QStringLiteral("Episode ") + id;
        return m;
    }
    // A show "show" with these seasons of three playable episodes each.
    void addShow(std::initializer_list<int> numbers) {
        ItemDetail show;
        show.summary = test::summary(a->id(), QStringLiteral("show"), ItemKind::show);
        show.summary.title = QStringLiteral("The Show");
        a->details[QStringLiteral("show")] = show;
        a->addSeasons(numbers, QStringLiteral("Part "));
    }
    void store(const DownloadTask& t) { runTask(db->saveTask(t)); }
    void store(const DownloadedMedia& m) { runTask(db->saveMedia(m)); }

    QTemporaryDir dir;
    // The clock stands above speed and world because both take it while they are constructed, and
    // members are built in the order of declaration.
    FakeClock clock;
    DownloadSpeedTracker speed{clock};
    FakeSourcesWorld world{&clock};
    std::shared_ptr<FakeMediaSource> a;
    std::shared_ptr<FakeMediaSource> b;
    std::shared_ptr<DownloadDatabase> db;
    std::shared_ptr<NativeDownloadService> service;
    std::shared_ptr<Box> storageBox;
    std::shared_ptr<Box> queueBox;
};

}  // namespace tavro::test
