/*
 * Checks how collections marked for sync are stored, listed, removed and queued, and how storage
 * quota figures are worked out. The fixture joins an in-memory database, a download service and a
 * fake media source through a provider container, with time supplied by one fake clock. Tests seed
 * the box, the database or the source, run the coroutine under test to its end, then read the box
 * or database back. Queued downloads never get a plan, so they stay active and can be counted. The
 * quota tests at the end need no fixture and call plain functions.
 */
#include "player/core/downloads/collection_sync.h"

#include "player/core/lifecycle/app_lifecycle_source.h"
#include "player/core/router/legacy_routes.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/foundation/async/fake_clock.h"

#include "player/core/downloads/download_service_fixture.h"
#include "tests/fakes/fake_media_source.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

using namespace tavro;
using namespace tavro::test;
using namespace std::chrono_literals;

namespace {

// Builds an item whose title and version derive from its id: "f" becomes "T f" with version "v-f".
// With playable false the version stays unset, which is how the tests model an item that has
// nothing to download.
ItemSummary summary(const SourceId& source, ItemKind kind, const QString& id, bool playable = true) {
    ItemSummary s;
    s.ref = ItemRef{source, kind, id};
    s.title = QStringLiteral("T ") + id;
    if (playable) s.defaultVersionId = QStringLiteral("v-") + id;
    return s;
}

class CollectionSyncTest : public testing::Test {
protected:
    // The order matters: the database, service, source and box must exist before the container,
    // because its overrides hand out these very objects.
    void SetUp() override {
        db = inMemoryDownloadDatabase();
        service = createNativeDownloadService({&clock, &clock, &speed});
        service->setDatabase(db);
        // Runs wait for a plan that never comes: only the queue matters here.
        service->setPlanResolver([this](DownloadTask) { return never(); });
        source = std::make_shared<FakeMediaSource>(QStringLiteral("acc"), clock);
        box = Box::inMemory(QStringLiteral("collection_sync"));
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            downloadManagerProvider.overrideWithValue(std::shared_ptr<DownloadService>(service)),
            collectionSyncBoxProvider.overrideWithValue(box),
            legacyTavroSourceIdProvider.overrideWith([this](Ref) { return legacy; }),
            mediaSourceProvider.overrideWith([this](Ref, SourceId id) -> std::shared_ptr<MediaSource> {
                // Just the fixture's own account resolves; another id gets a null source, like an
                // account that is not connected.
                return id == source->id() ? source : nullptr;
            }),
        });
        // Lets events posted during the setup run now rather than in the middle of a test.
        QCoreApplication::processEvents();
    }
    void TearDown() override { service->dispose(); }
    QCoro::Task<DownloadPlan> never() {
        // The sleep is on the fake clock, so it ends only if a test advances it by 24 hours. The
        // tests here move it by milliseconds or five minutes, well short of the throw.
        co_await clock.sleep(24h);
        throw std::runtime_error("late");
    }
    void put(const QString& key, Json value) { box->put(key, value); }
    // Reads one stored entry back as text pairs, so a test can compare the whole entry and notice
    // extra fields as well as missing ones. The key must exist, since the result is unwrapped
    // without a check.
    CollectionSyncEntry entry(const QString& key) const {
        CollectionSyncEntry e;
        const Json j = box->get<Json>(key).value();
        for (auto it = j.begin(); it != j.end(); ++it) e.insert(QString::fromStdString(it.key()), QString::fromStdString(it.value()));
        return e;
    }
    // Starts a real request through the service, then moves the clock by 1 ms so that the next
    // request sees a later time.
    void queued(const ItemRef& ref) {
        DownloadRequest r;
        r.ref = ref;
        r.metadata.title = ref.id;
        runTask(service->start(r));
        clock.advance(1ms);
    }
    // Writes a finished record straight into the database, bypassing the service. The record id is
    // "done-" plus the item id, so code that looks for finished items has to match on item and
    // source rather than on the record id.
    void downloaded(const ItemRef& ref) {
        runTask(db->saveMedia(finishedDownload(QStringLiteral("done-") + ref.id, ref.id, ref.sourceId.value, clock.now())));
    }

    // The clock comes first because the speed tracker is built from it and the service holds
    // pointers to both. Members are destroyed in reverse order, so these two outlive their users.
    FakeClock clock;
    DownloadSpeedTracker speed{clock};
    std::shared_ptr<DownloadDatabase> db;
    std::shared_ptr<NativeDownloadService> service;
    std::shared_ptr<FakeMediaSource> source;
    std::shared_ptr<Box> box;
    // Read by the provider override when it is evaluated. After changing it a test must invalidate
    // legacyTavroSourceIdProvider, or a cached value may be served.
    std::optional<SourceId> legacy;
    std::unique_ptr<ProviderContainer> container;
};

// Follows an entry from a bare collection id, as older data has it, to a key that includes the
// source, and checks who owns a bare entry in between.
TEST_F(CollectionSyncTest, EntriesAndTheirLegacyKeys) {
    const QString s = source->id().value;
    legacy = SourceId{s};
    container->invalidate(legacyTavroSourceIdProvider);
    put(QStringLiteral("c"), Json{{"name", "Old"}, {"resolution", "720p"}});
    // The bare "c" names no source, so it counts for the legacy account, which is set to this
    // source above.
    EXPECT_TRUE(runTask(container->future(isCollectionSyncedProvider({s, QStringLiteral("c")}))));
    auto save = container->read(saveCollectionSyncProvider);
    runTask(save(s, QStringLiteral("c"), QStringLiteral("New"), QStringLiteral("1080p")));
    // Saving moves the entry: the bare key has to go, otherwise the same collection would be
    // listed twice, once with the old name and 720p.
    EXPECT_FALSE(box->containsKey(QStringLiteral("c")));
    EXPECT_EQ(entry(collectionSyncKey(s, QStringLiteral("c"))),
              (CollectionSyncEntry{{QStringLiteral("name"), QStringLiteral("New")},
                                   {QStringLiteral("resolution"), QStringLiteral("1080p")},
                                   {QStringLiteral("sourceId"), s},
                                   {QStringLiteral("collectionId"), QStringLiteral("c")}}));

    // A bare key naming its source belongs to that source only.
    put(QStringLiteral("d"), Json{{"name", "D"}, {"resolution", "720p"}, {"sourceId", "t:owner:s1"}});
    // The last argument is the legacy account. It is s in both calls, yet the sourceId inside the
    // entry decides: found for t:owner:s1, not found for s.
    EXPECT_TRUE(_findCollectionSync(*box, QStringLiteral("t:owner:s1"), QStringLiteral("d"), s));
    EXPECT_FALSE(_findCollectionSync(*box, s, QStringLiteral("d"), s));
    // Before the legacy account is known a bare entry without a source is
    // nobody's, and is listed without one.
    put(QStringLiteral("e"), Json{{"name", "E"}, {"resolution", "720p"}});
    EXPECT_FALSE(_findCollectionSync(*box, s, QStringLiteral("e"), std::nullopt));
    // Back to an unknown legacy account, so the listing below cannot attribute the bare "e" to
    // one.
    legacy.reset();
    container->invalidate(legacyTavroSourceIdProvider);
    const auto all = runTask(container->future(allSyncedCollectionsProvider));
    EXPECT_FALSE(all.at(QStringLiteral("e")).contains(QStringLiteral("sourceId")));
    // The stored entry has just a name and a resolution, so this collectionId must have been
    // filled in from the key.
    EXPECT_EQ(all.at(QStringLiteral("e")).value(QStringLiteral("collectionId")), QStringLiteral("e"));

    auto remove = container->read(removeCollectionSyncProvider);
    runTask(remove(s, QStringLiteral("missing")));  // nothing there: nothing fails
    runTask(remove(s, QStringLiteral("c")));
    EXPECT_FALSE(box->containsKey(collectionSyncKey(s, QStringLiteral("c"))));
}

// Ownership can come from the key's source prefix or from a sourceId field, and both must be
// honoured when accounts are removed.
TEST_F(CollectionSyncTest, RemovingAnAccountDropsItsEntries) {
    put(QStringLiteral("a:p:s1:x"), Json{{"name", "x"}});
    put(QStringLiteral("a:p:s2:y"), Json{{"name", "y"}});
    // Guards the prefix match: "a:p:s10:z" starts with the text "a:p:s1" but belongs to another
    // account, so the separator has to be part of the comparison.
    put(QStringLiteral("a:p:s10:z"), Json{{"name", "z"}});
    put(QStringLiteral("bare"), Json{{"name", "legacy"}});
    put(QStringLiteral("other"), Json{{"name", "o"}, {"sourceId", "b:p:s"}});
    put(QStringLiteral("named"), Json{{"name", "n"}, {"sourceId", "a:p:s2"}});
    // Removes x by its key prefix s1, y by its prefix s2, and "named" by its sourceId field. The
    // false keeps the bare legacy entry.
    runTask(deleteCollectionSyncFor(*container, {QStringLiteral("a:p:s1"), QStringLiteral("a:p:s2")}, false));
    EXPECT_EQ(box->keys(), (QStringList{QStringLiteral("a:p:s10:z"), QStringLiteral("bare"), QStringLiteral("other")}));
    // With no accounts given, the true flag drops just the entry without an owner. "other" stays
    // because its field names a source, and the s10 entry because its key does.
    runTask(deleteCollectionSyncFor(*container, {}, true));
    EXPECT_EQ(box->keys(), (QStringList{QStringLiteral("a:p:s10:z"), QStringLiteral("other")}));
}

TEST_F(CollectionSyncTest, SummaryMetadata) {
    const SourceId s = source->id();
    ItemSummary ep = summary(s, ItemKind::episode, QStringLiteral("e"));
    ep.title = QStringLiteral("Pilot");
    ep.parentIndex = 1;
    ep.index = 2;
    // One second short of an hour: 3599 / 60 is 59.98, and the expected 59 shows that minutes are
    // cut off, not rounded.
    ep.durationSeconds = 3599;
    ep.poster = ArtworkRef{QStringLiteral("still")};
    DownloadMetadata m = summaryDownloadMetadata(ep);
    EXPECT_EQ(m.title, QStringLiteral("S01E02: Pilot"));
    EXPECT_EQ(m.thumbnailRef, QStringLiteral("still"));
    EXPECT_EQ(m.runtimeMinutes, 59);
    EXPECT_EQ(m.mediaType, MediaType::episode);
    // The show title is put in front of the finished episode title, since this summary had no
    // showTitle of its own.
    EXPECT_EQ(m.withShow(QStringLiteral("show"), std::nullopt, QStringLiteral("Show")).title,
              QStringLiteral("Show - S01E02: Pilot"));
    // Two digits are a minimum width, not a limit: 1 gives S01, while 101 and 1000 are written in
    // full.
    ep.parentIndex = 101;
    ep.index = 1000;
    ep.showTitle = QStringLiteral("Long");
    EXPECT_EQ(summaryDownloadMetadata(ep).title, QStringLiteral("Long - S101E1000: Pilot"));

    ItemSummary film = summary(s, ItemKind::movie, QStringLiteral("f"));
    film.year = 1999;
    // A film keeps its plain title, without a season and episode label.
    EXPECT_EQ(summaryDownloadMetadata(film).title, QStringLiteral("T f"));
    EXPECT_EQ(summaryDownloadMetadata(film).year, 1999);
}

// Ten episodes: e1 to e3 are finished, e4 and e5 are queued, e10 has no version. That leaves e6 to
// e9 as new.
TEST_F(CollectionSyncTest, QueueingASeasonSkipsWhatIsThere) {
    const SourceId s = source->id();
    std::vector<ItemSummary> episodes;
    for (int i = 1; i <= 10; ++i) episodes.push_back(summary(s, ItemKind::episode, QStringLiteral("e%1").arg(i), i != 10));
    source->childrenById[QStringLiteral("season")] = episodes;
    // Ten children at four a page arrive as 4, 4 and 2, so the later episodes are reached only if
    // the cursor is followed.
    source->childrenPageSize = 4;  // three pages
    for (int i = 1; i <= 3; ++i) downloaded(episodes[i - 1].ref);
    queued(episodes[3].ref);
    queued(episodes[4].ref);
    const ItemRef season{s, ItemKind::season, QStringLiteral("season")};
    DownloadMetadataFor meta = [](const ItemSummary& e) { return summaryDownloadMetadata(e); };
    const std::optional<QString> resolution = QStringLiteral("720p");
    const BulkDownloadResult r = runTask(queueSourceSeason(*service, meta, resolution, season, *source));
    // Four are queued and six skipped: three finished, two already waiting and one unplayable.
    EXPECT_EQ(r, (BulkDownloadResult{4, 6, 0}));
    // The two queued by hand plus the four new ones; finished episodes are not active.
    EXPECT_EQ(service->getActiveDownloads().size(), 6u);
}

// Runs one mixed list through the sync: finished, waiting, without a version, new, a show to open
// up, a show that fails to load, and a folder. One unreachable show must not stop the others.
TEST_F(CollectionSyncTest, SyncingACollection) {
    const SourceId s = source->id();
    const ItemSummary have = summary(s, ItemKind::movie, QStringLiteral("have"));
    const ItemSummary waiting = summary(s, ItemKind::movie, QStringLiteral("waiting"));
    const ItemSummary empty = summary(s, ItemKind::movie, QStringLiteral("empty"), false);
    const ItemSummary fresh = summary(s, ItemKind::movie, QStringLiteral("fresh"));
    ItemSummary show = summary(s, ItemKind::show, QStringLiteral("show"));
    show.title = QStringLiteral("Show");
    const ItemSummary broken = summary(s, ItemKind::show, QStringLiteral("broken"));
    const ItemSummary folder = summary(s, ItemKind::folder, QStringLiteral("folder"));
    downloaded(have.ref);
    queued(waiting.ref);
    // The summary has no version, and the detail the source returns for it is blank too.
    source->details[QStringLiteral("empty")] = ItemDetail{};
    source->childrenById[QStringLiteral("show")] = {summary(s, ItemKind::season, QStringLiteral("s1")),
                                                    summary(s, ItemKind::episode, QStringLiteral("stray"))};
    ItemSummary ep = summary(s, ItemKind::episode, QStringLiteral("ep"));
    ep.title = QStringLiteral("One");
    ep.parentIndex = 1;
    ep.index = 1;
    source->childrenById[QStringLiteral("s1")] = {ep};
    // Captures a raw pointer because the source owns this hook; a shared pointer to itself would
    // keep it alive for good. Each answer is a single page with no further cursor.
    source->childrenHook = [src = source.get()](const ItemRef& ref, const std::optional<Cursor>&) {
        if (ref.id == u"broken") throw SourceException(SourceErrorKind::unreachable);
        return Page<ItemSummary>{src->childrenById[ref.id], std::nullopt, std::nullopt};
    };

    std::vector<ItemSummary> items{have, waiting, empty, fresh, show, broken, folder};
    const QString resolution = QStringLiteral("720p");
    // Taken before the sync, so it holds just the waiting film; the sync compares against this
    // list.
    const auto active = service->getActiveDownloads();
    const CollectionSyncResult r = runTask(syncCollectionItems(items, *service, resolution, active, *source));
    EXPECT_EQ(r, (CollectionSyncResult{1, 1, 3, 1}));
    const auto tasks = db->getAllTasks();
    const auto episode = std::find_if(tasks.begin(), tasks.end(), [](const DownloadTask& t) { return t.itemId == u"ep"; });
    // Stops the test here if the episode was not queued, since the checks below dereference the
    // iterator.
    ASSERT_NE(episode, tasks.end());
    // The title combines the show's name with the episode label, so the show's data must travel
    // down through the season to the episode.
    EXPECT_EQ(episode->title, QStringLiteral("Show - S01E01: One"));
    EXPECT_EQ(episode->showId, QStringLiteral("show"));
    EXPECT_EQ(episode->resolution, QStringLiteral("720p"));
}

// Covers the three ways a run begins: the first frame, the app resuming, and a direct call.
TEST_F(CollectionSyncTest, AutoSyncRunsAtMostOnceInFiveMinutes) {
    const QString s = source->id().value;
    source->collectionItemsById[QStringLiteral("col")] = {summary(source->id(), ItemKind::movie, QStringLiteral("m1"))};
    put(collectionSyncKey(s, QStringLiteral("col")),
        Json{{"name", "Films"}, {"resolution", "720p"}, {"sourceId", s.toStdString()}, {"collectionId", "col"}});
    // Has no resolution, so there is nothing to say which quality to queue. This entry and the
    // next must add nothing to the count.
    put(QStringLiteral("noquality"), Json{{"name", "N"}, {"sourceId", s.toStdString()}});
    put(QStringLiteral("legacyonly"), Json{{"name", "L"}, {"resolution", "720p"}});  // no legacy account known

    CollectionAutoSync sync(*container, clock);
    std::vector<int> told;
    std::function<void()> firstFrame;
    // The second argument normally defers work until the first frame. Here it stores the callback,
    // so the test decides when that moment comes.
    sync.install([&](int n) { told.push_back(n); }, [&](std::function<void()> f) { firstFrame = std::move(f); });
    ASSERT_TRUE(firstFrame);
    firstFrame();
    ASSERT_TRUE(spinUntil([&] { return told.size() == 1; }));
    EXPECT_EQ(told[0], 1);

    // Created after the first run, so the line checked below stems from the resume.
    LogCapture log;
    auto lifecycle = container->read(appLifecycleSourceProvider);
    Q_EMIT lifecycle->changed(AppLifecycleState::resumed);
    ASSERT_TRUE(spinUntil([&] { return told.size() == 2; }));
    // A skipped run still reports, with zero, which gives the test something to wait for.
    EXPECT_EQ(told[1], 0);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("[CollectionAutoSync] Skipping auto-sync (debounced)")));

    // Five minutes on, the film is already queued: nothing new.
    clock.advance(300s);
    EXPECT_EQ(runTask(sync.run()), 0);
    // The single task is still the one from the first run, so the film was not queued a second
    // time.
    EXPECT_EQ(db->getAllTasks().size(), 1u);
    sync.dispose();
}

}  // namespace

namespace {

TEST(StorageQuota, FlagsAndQueueFigures) {
    constexpr qint64 GiB = 1024LL * 1024 * 1024;
    StorageSettings limited;
    limited.maxBytes = 10 * GiB;
    struct Row {
        std::optional<qint64> max;
        qint64 used;
        bool warning;
        bool full;
    };
    // A missing limit and a limit of 0 both mean no limit, even with 100 GiB used. Of 10 GiB, 8
    // raises nothing, 9 warns, and 10 or more is full and still warns.
    const Row rows[] = {
        {std::nullopt, 100 * GiB, false, false}, {0, 100 * GiB, false, false}, {10 * GiB, 9 * GiB, true, false},
        {10 * GiB, 10 * GiB, true, true},        {10 * GiB, 11 * GiB, true, true}, {10 * GiB, 8 * GiB, false, false},
    };
    for (const Row& row : rows) {
        StorageSettings settings;
        settings.maxBytes = row.max;
        const StorageQuotaStatus s = storageQuotaStatus(row.used, settings, {});
        EXPECT_EQ(s.isWarning, row.warning) << row.used;
        EXPECT_EQ(s.isFull, row.full) << row.used;
    }

    const auto withSize = [](const char* status, std::optional<qint64> size) {
        DownloadTask t;
        t.status = QString::fromLatin1(status);
        t.fileSize = size;
        return t;
    };
    // In progress is 5 + 7 = 12 and queued is 11 + 13 = 24. Paused and interrupted tasks count in
    // neither sum, and a task of unknown size adds nothing.
    const StorageQuotaStatus s = storageQuotaStatus(
        0, limited,
        {withSize("downloading", 5), withSize("transcoding", 7), withSize("queued", 11), withSize("pending", 13),
         withSize("paused", 100), withSize("interrupted", 100), withSize("downloading", std::nullopt)});
    EXPECT_EQ(s.inProgressBytes, 12);
    EXPECT_EQ(s.queuedBytes, 24);
    EXPECT_EQ(s.maxBytes, 10 * GiB);
}

TEST(StorageQuota, SpeedTexts) {
    EXPECT_EQ(DownloadSpeedInfo{0}.speedDisplay(), QString());
    // 1536.4 / 1024 is 1.5004, shown with one decimal.
    EXPECT_EQ(DownloadSpeedInfo{1536.4}.speedDisplay(), QStringLiteral("1.5 KB/s"));
}

}  // namespace
