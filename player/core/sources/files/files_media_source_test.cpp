/*
 * Runs a files source and its background probe queue against in-memory stores, so no real share,
 * prober or relay service is touched. Files go into a fake backend and an index, the source is
 * asked through its public calls, and the tests then look at the answers, the stores and the
 * recorded invalidations. Sources made in one test share the index, the stores and the recording
 * lists, so what one source writes is visible to the others. Tasks are started and read without an
 * event loop: a held prober or the fake clock decides when suspended work goes on.
 */
#include "player/core/sources/files/files_media_source.h"

#include "player/core/sources/files/files_ids.h"
#include "player/core/sources/files/files_test_support.h"
#include "player/core/sources/files/match/relay_tmdb.h"
#include "player/core/sources/files/media_info/files_probe_queue.h"
#include "player/core/playback/playing_source.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/boxes/box.h"
#include "player/foundation/state/clock_providers.h"
#include "player/l10n/localizations.h"
#include "tests/support/log_capture.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::startTask;

// A prober that answers what it is told, counts its calls and can be held.
class ScriptedProbe : public MediaProbe {
public:
    int calls = 0;
    // While set, a probe waits here until the test completes it, which keeps a run in flight on
    // demand. Clearing it lets later probes answer at once.
    std::optional<Completer> hold;
    QCoro::Task<std::optional<ProbeResult>> probe(PlayableFile playable) override {
        // Counted before the wait, so a test can see that a probe has begun while its result is
        // still held back.
        ++calls;
        if (hold) {
            // The awaitable is kept in the coroutine's own frame, because tests move or reset
            // `hold` around the moment they complete it.
            auto wait = hold->wait();
            co_await wait;
        }
        ProbeResult r;
        r.container = QStringLiteral("matroska");
        // Half a second on purpose: it shows that whole-second fields are rounded (12.5 becomes
        // 13), and with the 4000-byte files it gives a round bitrate.
        r.durationSeconds = 12.5;
        r.streams.push_back(MediaStream{.type = MediaStreamType::video, .codec = QStringLiteral("h264"), .height = 720});
        co_return r;
    }
};

// Holds one account's worth of collaborators and the source built on them. `source` is declared
// last, so it is destroyed first, before the clock and the stores it uses.
class FilesMediaSourceTest : public ::testing::Test {
protected:
    FakeClock clock;
    std::shared_ptr<test::MemoryBackend> backend = std::make_shared<test::MemoryBackend>();
    std::shared_ptr<Box> box = Box::inMemory(QStringLiteral("files_index"));
    // Every source from make() gets this same index whatever its account id, so a second source
    // sees the same root, files and matches.
    std::shared_ptr<FileLibraryIndex> index = std::make_shared<FileLibraryIndex>(box, QStringLiteral("s0123456789abcdef"));
    std::shared_ptr<PersistentPlaybackProgressStore> progress =
        std::make_shared<PersistentPlaybackProgressStore>(Box::inMemory(QStringLiteral("playback_progress")));
    std::shared_ptr<InMemoryPeerSyncStore> sync = std::make_shared<InMemoryPeerSyncStore>();
    std::shared_ptr<ScriptedProbe> prober = std::make_shared<ScriptedProbe>();
    std::shared_ptr<FilesMediaInfoCache> cache = std::make_shared<FilesMediaInfoCache>(Box::inMemory(QStringLiteral("files_media_info")));
    // One entry per call of the invalidate hook, so the size counts batches, not targets. All
    // sources from make() append to it.
    std::vector<std::vector<InvalidationTarget>> invalidations;
    int unauthorized = 0;
    std::shared_ptr<FilesMediaSource> source;

    // The three ids show up joined in the source id, as in "s0123456789abcdef:owner:main", which
    // the status log line prints.
    Source sourceRecord(const QString& accountId) {
        Source s;
        s.account.id = accountId;
        s.account.kind = SourceKind::files;
        s.profile.id = QStringLiteral("owner");
        s.server.id = QStringLiteral("main");
        return s;
    }

    // Builds a source over the shared stores and puts it among the live ones. Its hooks capture
    // the fixture, so a test that makes an extra source disposes it before it ends. No separate
    // `watchMarks` index is given, which is why the tests look for unsynced marks in `index`.
    std::shared_ptr<FilesMediaSource> make(const QString& accountId, bool lent = false,
                                           std::shared_ptr<RelayTmdb> relay = nullptr) {
        FilesMediaSource::Parts parts;
        parts.relay = std::move(relay);
        parts.source = sourceRecord(accountId);
        parts.backend = backend;
        parts.index = index;
        // Reads `parts.source.id()`, so it has to come after the source record is set.
        parts.matcher = std::make_shared<FileMatcher>(index, std::make_shared<test::CountingNames>(), nullptr, progress, sync,
                                                      parts.source.id(), lent, FileMatcher::Hooks{}, clock);
        parts.progress = progress;
        parts.peerSync = sync;
        parts.lent = lent;
        parts.probe = prober;
        parts.mediaInfoCache = cache;
        // Never suspends, so the batch is already recorded when the call returns and tests can
        // check it straight after the action.
        parts.invalidate = [this](std::vector<InvalidationTarget> targets) -> QCoro::Task<void> {
            invalidations.push_back(std::move(targets));
            co_return;
        };
        parts.unauthorized = [this] { ++unauthorized; };
        parts.artworkOrigin = QStringLiteral("https://img.example");
        parts.clock = &clock;
        return FilesMediaSource::create(std::move(parts));
    }

    // The root goes in before the source is made and before add() files anything under "r1". It is
    // a mixed root, so named films and shows and unnamed clips can sit side by side.
    void SetUp() override {
        index->putRoot(LibraryRoot{QStringLiteral("r1"), QStringLiteral("/share"), FilesLibraryKind::mixed, QStringLiteral("Share")});
        source = make(QStringLiteral("s0123456789abcdef"));
    }
    // Disposes whatever `source` points to at the end; a test that replaces it must dispose the
    // old one itself.
    void TearDown() override { source->dispose(); }

    // Puts a file in both places a source looks: the backend under its full path and the index
    // under its path within the root. "home/clip.mp4" becomes "/share/home/clip.mp4" in the
    // backend. The key is made from root and path, so the returned record can be changed and put
    // back under the same key. Without a parsed name the file stays a plain video.
    IndexedFile add(const QString& path, std::optional<ParsedName> parsed) {
        backend->addFile(QStringLiteral("/share/") + path, 4000);
        IndexedFile f;
        f.key = fileKeyOf(QStringLiteral("r1"), path);
        f.rootId = QStringLiteral("r1");
        f.path = path;
        f.size = 4000;
        f.modified = fromEpochMs(1'600'000'000'000);
        f.firstSeen = clock.now();
        f.parsed = std::move(parsed);
        index->putFiles({f});
        return f;
    }
};

TEST_F(FilesMediaSourceTest, CapabilitiesAndStatusFollowTheAccount) {
    EXPECT_TRUE(source->capabilities().contains(SourceCapability::downloadable));
    EXPECT_NE(source->as<Downloadable>(), nullptr);
    // "flocal" is the one id that does not count as a network share, so downloads are off while
    // match editing stays available.
    auto local = make(QStringLiteral("flocal"));
    EXPECT_FALSE(local->capabilities().contains(SourceCapability::downloadable));
    EXPECT_EQ(local->as<Downloadable>(), nullptr);
    EXPECT_NE(local->as<MatchEditing>(), nullptr);
    // This id is not "flocal" and so counts as a network share; the `lent` flag alone is what
    // rules out downloads here.
    auto lent = make(QStringLiteral("p0123456789ab_flocal"), true);
    EXPECT_EQ(lent->as<Downloadable>(), nullptr);
    EXPECT_FALSE(lent->canEditMatch(ItemRef{lent->id(), ItemKind::movie, QStringLiteral("1")}));
    local->dispose();
    lent->dispose();

    // Until the first reachability report the source can only say that it is connecting.
    EXPECT_EQ(source->connection(), SourceConnectionStatus::connecting);
    // No failure means the account was reached.
    source->reportReachability(std::nullopt);
    EXPECT_EQ(source->connection(), SourceConnectionStatus::local);
    test::LogCapture log;
    // Lost permission makes the source unreachable and also calls the unauthorized hook. The plain
    // unreachable failure further down leaves that count at 1.
    source->reportReachability(BackendFailure::permissionLost(QStringLiteral("share")));
    EXPECT_EQ(source->connection(), SourceConnectionStatus::unreachable);
    EXPECT_EQ(unauthorized, 1);
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[FilesMediaSource] s0123456789abcdef:owner:main unreachable: BackendPermissionLost: share")));
    source->reportReachability(BackendFailure::unreachable());
    EXPECT_EQ(unauthorized, 1);
}

TEST_F(FilesMediaSourceTest, LibrariesBrowseSearchAndArtwork) {
    add(QStringLiteral("Heat.mkv"), ParsedName{QStringLiteral("/share/Heat.mkv"), false, QStringLiteral("Heat"), QStringLiteral("heat|")});
    add(QStringLiteral("home/clip.mp4"), std::nullopt);
    const auto libraries = startTask(source->libraries())->value();
    // One library for the root plus the folders library, which comes last.
    ASSERT_EQ(libraries.size(), 2u);
    EXPECT_EQ(libraries[0].kind, LibraryKind::videos);  // a mixed root
    EXPECT_EQ(libraries[0].sortOptions.size(), 3u);
    EXPECT_EQ(libraries[1].ref.id, QStringLiteral("folders"));
    EXPECT_EQ(libraries[1].title, QStringLiteral("Folders"));
    EXPECT_EQ(libraries[1].sortOptions.size(), 1u);

    const auto page = startTask(source->browse(LibraryRef{source->id(), QStringLiteral("r1")}, BrowseQuery{}))->value();
    // Only the film is listed: the clip has no parsed name and does not appear in the default
    // listing of a mixed root, though search finds it below.
    ASSERT_EQ(page.items.size(), 1u);
    EXPECT_EQ(page.items[0].title, QStringLiteral("Heat"));
    const auto folders = startTask(source->browse(LibraryRef{source->id(), QStringLiteral("folders")}, BrowseQuery{}))->value();
    // A root's folder id is "d" followed by the root id.
    EXPECT_EQ(folders.items.at(0).ref.id, QStringLiteral("dr1"));
    // An unknown library id fails the task instead of giving an empty page.
    EXPECT_TRUE(startTask(source->browse(LibraryRef{source->id(), QStringLiteral("nope")}, BrowseQuery{}))->failed());

    // Case and punctuation do not count in a search, so "HE-AT" finds "Heat". A query of
    // punctuation alone finds nothing rather than everything.
    EXPECT_EQ(startTask(source->search(QStringLiteral("HE-AT")))->value().size(), 1u);
    EXPECT_EQ(startTask(source->search(QStringLiteral("clip")))->value().at(0).ref.kind, ItemKind::video);
    EXPECT_TRUE(startTask(source->search(QStringLiteral("?!")))->value().empty());

    struct Row {
        int width;
        const char* bucket;
    };
    // The widths sit on the bucket edges: 92 still fits w92 while 93 moves up to w154, and 780 is
    // the last width before the original image.
    for (const Row& row : {Row{92, "w92"}, Row{93, "w154"}, Row{780, "w780"}, Row{781, "original"}}) {
        const auto request = startTask(source->artwork(ArtworkRef{QStringLiteral("abc.jpg")}, row.width))->value();
        EXPECT_EQ(request->url, QStringLiteral("https://img.example/t/p/") + QLatin1String(row.bucket) + QStringLiteral("/abc.jpg"));
        // The key carries the bucket, not the asked width, so nearby widths share one cached
        // image, and the source id keeps accounts apart.
        EXPECT_EQ(request->cacheKey, source->id().value + QStringLiteral("|abc.jpg|") + QLatin1String(row.bucket));
    }
    // A ref without a path yields no request, not an error.
    EXPECT_FALSE(startTask(source->artwork(ArtworkRef{}, 100))->value());
}

// The cached queries hold the titles the catalogue names in the language
// they were read in; a change of language has them read again, once per live
// source, and the catalogue then names them in the new language.
TEST_F(FilesMediaSourceTest, ALanguageChangeRereadsTheTitlesTheCatalogueNames) {
    setChosenAppLocale(Locale::parse(u"en"));
    const QString tv = QStringLiteral("tv:show|");
    add(QStringLiteral("S01E01.mkv"), ParsedName{QStringLiteral("x"), true, QStringLiteral("Show"), tv, {}, 1, 1});
    // Season 0 is shown as "Specials" and is listed after season 1, although its number is lower.
    add(QStringLiteral("S00E01.mkv"), ParsedName{QStringLiteral("x"), true, QStringLiteral("Show"), tv, {}, 0, 1});
    add(QStringLiteral("home/clip.mp4"), std::nullopt);
    // Until the group is matched, the show's id is derived from the group key its files share.
    const ItemRef show{source->id(), ItemKind::show, provisionalKey(tv)};
    // Reads everything afresh at each call: the title of the last library, then each season
    // followed by its episodes. Calling it before and after the change compares the same titles in
    // two languages.
    auto titles = [&] {
        QStringList out;
        out << startTask(source->libraries())->value().back().title.value_or(QString());
        const auto seasons = startTask(source->children(show))->value().items;
        for (const ItemSummary& season : seasons) {
            out << season.title;
            const auto episodes = startTask(source->children(season.ref))->value().items;
            for (const ItemSummary& episode : episodes) out << episode.title;
        }
        return out;
    };
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Folders"), QStringLiteral("Season 1"), QStringLiteral("Episode 1"),
                                     QStringLiteral("Specials"), QStringLiteral("Episode 1")}));

    auto gone = make(QStringLiteral("flocal"));
    gone->dispose();
    // Cleared only after the extra source is gone, so what is recorded next comes from the
    // language change alone.
    invalidations.clear();
    setChosenAppLocale(Locale::parse(u"cnr"));
    ASSERT_EQ(invalidations.size(), 1u) << "the disposed source stays quiet";
    // Compared as sets, since the order of the targets within the batch does not matter.
    EXPECT_EQ(QSet<InvalidationTarget>(invalidations[0].begin(), invalidations[0].end()),
              QSet<InvalidationTarget>({SourceKeys::family(source->id(), QStringLiteral("libraries")),
                                        SourceKeys::family(source->id(), QStringLiteral("children")),
                                        SourceKeys::family(source->id(), QStringLiteral("item")),
                                        SourceKeys::family(source->id(), QStringLiteral("browse")),
                                        SourceKeys::family(source->id(), QStringLiteral("continueWatching")),
                                        SourceKeys::family(source->id(), QStringLiteral("recentlyAdded")),
                                        SourceKeys::family(source->id(), QStringLiteral("unwatched"))}));
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Fascikle"), QStringLiteral("Sezona 1"), QStringLiteral("Epizoda 1"),
                                     QStringLiteral("Specijali"), QStringLiteral("Epizoda 1")}));
    // The chosen language is shared by the whole process, so it is put back for the tests that
    // follow.
    setChosenAppLocale(std::nullopt);
}

TEST_F(FilesMediaSourceTest, WatchedMarksGoWhereTheItemsSyncKeySays) {
    const QString tv = QStringLiteral("tv:show|");
    for (int e = 1; e <= 2; ++e) {
        ParsedName p{QStringLiteral("x"), true, QStringLiteral("Show"), tv, {}, 1, e};
        add(QStringLiteral("S01E0%1.mkv").arg(e), p);
    }
    // A second season, to show that marking season 1 leaves its neighbour alone.
    ParsedName s2{QStringLiteral("x"), true, QStringLiteral("Show"), tv, {}, 2, 1};
    add(QStringLiteral("S02E01.mkv"), s2);
    const QString base = provisionalKey(tv);
    // Provisional items: marks in the index, positions dropped.
    progress->save(LocalPlaybackProgress{source->id().value, episodeId(base, 1, 1), QStringLiteral("episode"), 50, 100, clock.now(), {}});
    startTask(source->setWatched(ItemRef{source->id(), ItemKind::season, seasonId(base, 1)}, true))->value();
    EXPECT_EQ(index->watched(), (QSet<QString>{episodeId(base, 1, 1), episodeId(base, 1, 2)}));
    EXPECT_FALSE(progress->get(source->id().value + u'|' + episodeId(base, 1, 1)));
    // Marks kept in this account's index concern this source only, hence a single batch.
    EXPECT_EQ(invalidations.size(), 1u);

    // Matched items: the shared store, and every live file source refreshes.
    index->putGroup(GroupMatch{tv, true, 42, false, clock.now(), {}});
    auto second = make(QStringLiteral("flocal"));
    invalidations.clear();
    startTask(source->setWatched(ItemRef{source->id(), ItemKind::episode, QStringLiteral("42-2-1")}, true))->value();
    EXPECT_TRUE(sync->watchRecord(QStringLiteral("tmdb:ep:42:2:1"))->watched);
    // One batch from each of the two live sources, as both read the shared store.
    EXPECT_EQ(invalidations.size(), 2u);
    second->dispose();

    // A folder cannot be marked, and a show the catalog does not hold is an error; neither is
    // passed over silently.
    EXPECT_TRUE(startTask(source->setWatched(ItemRef{source->id(), ItemKind::folder, QStringLiteral("dr1")}, true))->failed());
    EXPECT_TRUE(startTask(source->setWatched(ItemRef{source->id(), ItemKind::show, QStringLiteral("999")}, true))->failed());
}

TEST_F(FilesMediaSourceTest, ProbingSharesOneRunPerFileAndCachesUnchangedFiles) {
    const IndexedFile f = add(QStringLiteral("home/clip.mp4"), std::nullopt);
    // Holding the prober keeps the first run unfinished, so the second request for the same key
    // has a run to join.
    prober->hold.emplace();
    auto first = startTask(source->probeFileKey(f.key));
    auto second = startTask(source->probeFileKey(f.key));
    prober->hold->complete();
    prober->hold.reset();
    ASSERT_TRUE(first->done && second->done);
    EXPECT_EQ(prober->calls, 1);
    EXPECT_EQ(first->value()->durationSeconds, 12.5);
    ASSERT_TRUE(cache->get(source->accountId(), f));
    EXPECT_EQ(cache->get(source->accountId(), f)->container, QStringLiteral("matroska"));

    // The media-info sheet reads the cache first.
    const auto info = startTask(source->mediaInfo(ItemRef{source->id(), ItemKind::video, unmatchedFileId(f.key)}))->value();
    ASSERT_EQ(info.size(), 1u);
    // Still 1: the sheet was answered from the stored result without reading the file again.
    EXPECT_EQ(prober->calls, 1);
    EXPECT_EQ(info[0].fileName, QStringLiteral("clip.mp4"));
    EXPECT_EQ(info[0].directory, QStringLiteral("/share/home"));
    EXPECT_EQ(info[0].bitrate, 2560);  // 4000 bytes x 8 / 12.5 s
    // The label comes from the height of the video stream, 720.
    EXPECT_EQ(info[0].resolution, QStringLiteral("720p"));

    // Once probed, the file's own length is what the video reports.
    const auto detail = startTask(source->item(ItemRef{source->id(), ItemKind::video, unmatchedFileId(f.key)}))->value();
    // 12.5 seconds, rounded to whole seconds for both the summary and the version.
    EXPECT_EQ(detail.summary.durationSeconds, 13);
    ASSERT_EQ(detail.versions.size(), 1u);
    EXPECT_EQ(detail.versions[0].durationSeconds, 13);

    // A file that changes while it is probed is not cached.
    IndexedFile changing = add(QStringLiteral("home/other.mp4"), std::nullopt);
    prober->hold.emplace();
    auto third = startTask(source->probeFileKey(changing.key));
    // The file shrinks from 4000 to 5 bytes under the same key while its probe is held. The
    // finished result may describe the old content, so it must not be stored for the new record.
    changing.size = 5;
    index->putFiles({changing});
    prober->hold->complete();
    prober->hold.reset();
    ASSERT_TRUE(third->done);
    EXPECT_FALSE(cache->get(source->accountId(), changing));
}

TEST_F(FilesMediaSourceTest, ThePlayableFileComesFromTheBackend) {
    // The space in the folder name checks that the path reaches the player as it is, not
    // percent-encoded.
    const IndexedFile f = add(QStringLiteral("a b/Heat.mkv"), std::nullopt);
    EXPECT_EQ(startTask(source->playableForFileKey(f.key))->value().url, QStringLiteral("/share/a b/Heat.mkv"));
    // A key the index does not hold ends in a not-found source error, not in an empty playable.
    auto missing = startTask(source->playableForFileKey(QStringLiteral("0000000000000000")));
    try {
        missing->value();
        // Reached only if value() does not throw, so a missing exception cannot pass unnoticed.
        ADD_FAILURE();
    } catch (const SourceException& e) {
        EXPECT_EQ(e.kind(), SourceErrorKind::notFound);
        EXPECT_EQ(e.message(), QStringLiteral("Playable file not found"));
    }
    // Downloads start from the item, not the file key, yet end at the same backend path; the
    // extension is taken from the file.
    const auto plan = startTask(source->resolve(ItemRef{source->id(), ItemKind::video, unmatchedFileId(f.key)}, std::nullopt))->value();
    EXPECT_EQ(plan.directFile()->url, QStringLiteral("/share/a b/Heat.mkv"));
    EXPECT_EQ(plan.directFile()->extension, QStringLiteral("mkv"));
}

// Without a relay service no lookup can answer: finding and pinning a match
// say so in the source's own words instead of calling the server unreachable.
TEST_F(FilesMediaSourceTest, MatchingWithoutARelayServiceSaysItNeedsOne) {
    auto unconfigured = make(QStringLiteral("s0123456789abcdef"), false, std::make_shared<RelayTmdb>(QString()));
    const IndexedFile f = add(QStringLiteral("Heat (1995).mkv"), std::nullopt);
    const ItemRef ref{unconfigured->id(), ItemKind::video, unmatchedFileId(f.key)};
    // Gives the fault of a failed task, or nothing if it succeeded, so an unexpected success shows
    // up as a failed comparison below.
    const auto faultOf = [](auto task) -> std::optional<SourceFault> {
        try {
            task->value();
        } catch (const SourceException& e) {
            return e.fault();
        }
        return std::nullopt;
    };
    EXPECT_EQ(faultOf(startTask(unconfigured->searchMatches(ref, QStringLiteral("Heat"), 1995))),
              SourceFault::filesMatchNeedsRelay);
    // No candidate is given here, and the call is refused all the same.
    EXPECT_EQ(faultOf(startTask(unconfigured->setMatch(ref, std::nullopt))), SourceFault::filesMatchNeedsRelay);
    unconfigured->dispose();
}

// Adds a provider container, through which the queue finds its source and its timers.
// `subscription` is declared after `container`, so it is released first.
class ProbeQueueTest : public FilesMediaSourceTest {
protected:
    std::unique_ptr<ProviderContainer> container;
    // Every state the queue reports, in order. The starting state is not among them, because only
    // changes are delivered.
    std::vector<ProbeProgress> states;
    std::optional<ProviderSubscription<ProbeProgress>> subscription;

    void SetUp() override {
        // Has to run first: the overrides below need the source and its id.
        FilesMediaSourceTest::SetUp();
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            mediaSourceProvider(source->id()).overrideWithValue(std::shared_ptr<MediaSource>(source)),
            timerFactoryProvider.overrideWithValue(static_cast<TimerFactory*>(&clock)),
        });
        subscription = container->listen(filesProbeQueueProvider(source->id()),
                                         [this](const std::optional<ProbeProgress>&, const ProbeProgress& next) { states.push_back(next); });
    }
    std::shared_ptr<FilesProbeQueue> queue() { return container->notifier(filesProbeQueueProvider(source->id())); }
    ProbeProgress state() { return container->read(filesProbeQueueProvider(source->id())); }
};

TEST_F(ProbeQueueTest, ProbesEveryStaleFileOnceAndReportsItsProgress) {
    const IndexedFile a = add(QStringLiteral("a.mkv"), std::nullopt);
    add(QStringLiteral("b.mkv"), std::nullopt);
    add(QStringLiteral("c.mkv"), std::nullopt);
    cache->put(source->accountId(), a, ProbeResult{});  // already known
    auto run = startTask(queue()->enqueueStale());
    // Nothing holds the prober, so the whole run finishes inside the call that started it.
    ASSERT_TRUE(run->done);
    EXPECT_EQ(prober->calls, 2);
    // Each state is running, done, total. The cached file is left out of the total, and a last
    // state turns running off once the count is full: 2 of 2.
    EXPECT_EQ(states, (std::vector<ProbeProgress>{{true, 0, 2}, {true, 1, 2}, {true, 2, 2}, {false, 2, 2}}));
    // The pages read again what the run learnt (the files' own lengths).
    const std::vector<InvalidationTarget> reread{SourceKeys::family(source->id(), QStringLiteral("item")),
                                                 SourceKeys::family(source->id(), QStringLiteral("children"))};
    EXPECT_EQ(invalidations, std::vector<std::vector<InvalidationTarget>>{reread});
    // With every file cached the queue neither probes nor invalidates, so pages are not read again
    // for nothing.
    startTask(queue()->enqueueStale());
    EXPECT_EQ(prober->calls, 2);  // nothing stale any more
    EXPECT_EQ(invalidations.size(), 1u);
}

TEST_F(ProbeQueueTest, ANewListReplacesThePendingOneAndPlaybackPausesTheQueue) {
    for (const char* name : {"a.mkv", "b.mkv", "c.mkv"}) add(QString::fromLatin1(name), std::nullopt);
    prober->hold.emplace();
    auto first = startTask(queue()->enqueueStale());
    // Files are read one at a time: a is held, and b and c have not been started.
    EXPECT_EQ(prober->calls, 1);
    // While a is being read the list is taken again: counters restart at 0 of
    // the new total and a, taken from the old list, is not counted.
    auto second = startTask(queue()->enqueueStale());
    EXPECT_EQ(state(), (ProbeProgress{true, 0, 3}));
    // Something starts playing: the queue waits before its next file.
    container->notifier(playingSourceProvider)->set(source->id());
    // Taken out and cleared before it completes, so that b and c find no hold when their turn
    // comes.
    auto hold = std::move(*prober->hold);
    prober->hold.reset();
    hold.complete();
    // The probe of a has ended, but playback keeps the queue from going on to b or counting
    // further.
    EXPECT_EQ(prober->calls, 1);
    EXPECT_EQ(state(), (ProbeProgress{true, 0, 3}));
    // Time alone does not end the pause while something is still playing.
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(prober->calls, 1);
    container->notifier(playingSourceProvider)->set(std::nullopt);
    // The queue takes up its work again only when playback has ended and its wait has run out.
    clock.advance(std::chrono::seconds(5));
    ASSERT_TRUE(first->done && second->done);
    // a is cached by then and passed over (it counts for the new list); b and c follow.
    EXPECT_EQ(prober->calls, 3);
    EXPECT_EQ(state(), (ProbeProgress{false, 3, 3}));
}

TEST_F(ProbeQueueTest, NoCacheOrALentSourceMeansNoBackgroundProbing) {
    add(QStringLiteral("a.mkv"), std::nullopt);
    source->dispose();
    source = make(QStringLiteral("p0123456789ab_flocal"), true);
    // The lent source has another id, so it needs a container that maps that id to it.
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        mediaSourceProvider(source->id()).overrideWithValue(std::shared_ptr<MediaSource>(source))});
    startTask(container->notifier(filesProbeQueueProvider(source->id()))->enqueueStale());
    // A prober and a cache are both present, so it is the lent source itself that keeps the queue
    // idle, and its state stays at the default.
    EXPECT_EQ(prober->calls, 0);
    EXPECT_EQ(container->read(filesProbeQueueProvider(source->id())), ProbeProgress{});
}

}  // namespace
}  // namespace tavro
