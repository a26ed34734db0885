// A local folder of real media files in several release styles, scanned,
// matched through the relay fake (first unreachable, then answering) and
// browsed like any other source.
#include "player/core/browse/source_queries.h"
#include "player/core/queries/invalidator.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/files/files_ids.h"
#include "player/core/sources/files/files_media_source.h"
#include "player/core/sources/files/files_providers.h"
#include "player/core/sources/files/files_scan_controller.h"
#include "player/core/sources/files/media_info/files_media_info_cache.h"
#include "player/core/sources/files/media_info/files_probe_queue.h"
#include "player/foundation/boxes/box_store.h"
#include "player/l10n/localizations.h"
#include "player/native_client/native_core.h"
#include "tests/fakes/fake_relay_tmdb.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::runTask;
using test::spinUntil;

// Counts the parser's calls on the way to the native one.
class CountingNativeNames : public NativeMediaNames {
public:
    // Counts batches, not names. A test sets it to 0 just before the scan it wants to measure.
    int calls = 0;
    std::vector<ParsedName> parseBatch(const QString& root, const QStringList& names, FilesLibraryKind kind) override {
        ++calls;
        return NativeMediaNames::parseBatch(root, names, kind);
    }
};

bool makeClip(const QString& path) {
    // ffmpeg does not create missing folders, and names such as "Show/Season 2/05.mkv" need them.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess ffmpeg;
    // One second of a 64x48 test picture at 10 frames a second, without sound. The extension of
    // the path selects the container format, and -y overwrites an existing file without asking.
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                            QStringLiteral("testsrc=size=64x48:rate=10:duration=1"),
                                            QStringLiteral("-c:v"), QStringLiteral("mpeg4"), path});
    // False also when ffmpeg is not installed or takes longer than 30 seconds, so callers assert
    // the result.
    return ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0;
}

// The duration ffprobe reads from a file's container, in seconds.
std::optional<double> ffprobeSeconds(const QString& path) {
    QProcess ffprobe;
    // These output options leave the bare number, without section wrappers or a "duration=" key,
    // so the trimmed output converts directly.
    ffprobe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                              QStringLiteral("format=duration"), QStringLiteral("-of"),
                                              QStringLiteral("default=noprint_wrappers=1:nokey=1"), path});
    if (!ffprobe.waitForFinished(30000) || ffprobe.exitCode() != 0) return std::nullopt;
    bool ok = false;
    const double seconds = QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed().toDouble(&ok);
    // A container without a known duration prints text that is no number, which gives nullopt
    // rather than 0.
    return ok ? std::optional<double>(seconds) : std::nullopt;
}

// Each test gets its own folder of clips, relay fake and box store. The container stands for one
// run of the application and can be replaced by start(), while the boxes stay open across it.
class FilesLibraryIntegration : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The native core is shared by the whole process, so it is initialised only if nothing has
        // done so yet.
        if (!NativeCore::instance().isInitialised()) runTask(NativeCore::instance().init());
    }

    // Members are destroyed in reverse order: the container goes before the boxes it reads, and
    // the boxes before the folders on disk.
    QTemporaryDir store;
    QTemporaryDir media;
    test::FakeRelayTmdb relay;
    // Shared with the container, so a test can read the count, and the count carries on across
    // start().
    std::shared_ptr<CountingNativeNames> names = std::make_shared<CountingNativeNames>();
    std::unique_ptr<BoxStore> boxes;
    FilesLibraryBoxes opened;
    std::unique_ptr<ProviderContainer> container;
    Source source;

    void SetUp() override {
        ASSERT_TRUE(relay.start());
        // Set before start() makes the first container, so that no source is built without the
        // fake's address.
        qputenv("TAVRO_RELAY_ORIGIN", relay.origin().toUtf8());
        // The fake knows just these two titles. "Other Film (2010)" and the home video therefore
        // stay unmatched even when the relay answers.
        relay.addMovie(27205, QStringLiteral("Title"), 2010, 148);
        relay.addShow(1399, QStringLiteral("Show"), 2011, {{1, 3}, {2, 6}}, 50);

        const QString root = media.path();
        // One clip for each naming style: a release name, a folder that carries the title, season
        // and episode tags, a bare number inside a season folder, absolute numbering, a range of
        // episodes, and a name with nothing to match.
        for (const char* name : {"Title.2010.1080p.BluRay.mkv", "Other Film (2010)/movie.mkv", "Show.S01E02.mkv",
                                 "Show/Season 2/05.mkv", "[Group] Show - 012.mkv", "Show.S01E01E03.mkv",
                                 "Home Videos/birthday.mkv"})
            ASSERT_TRUE(makeClip(root + u'/' + QString::fromUtf8(name))) << name;
        // An eighth video whose name holds 200 spaces and a control character. The file counts
        // below include it, so a scan has to get through such a name.
        QFile::copy(root + QStringLiteral("/Home Videos/birthday.mkv"),
                    root + QStringLiteral("/[G]") + QString(200, u' ') + QStringLiteral("-\x01x.mkv"));
        // A subtitle beside the film, tied to it by the shared name. It is not counted as a file
        // of the index, which holds 8 entries after the first scan.
        QFile srt(root + QStringLiteral("/Title.2010.1080p.BluRay.en.srt"));
        ASSERT_TRUE(srt.open(QIODevice::WriteOnly));
        srt.write("1\n00:00:00,000 --> 00:00:01,000\nHello\n");
        srt.close();

        boxes = std::make_unique<BoxStore>(store.path());
        opened = openFilesLibraryBoxes(*boxes);
        // The tests read the index provider by this literal, so "flocal" has to stay the same here
        // and there.
        source.account.id = QStringLiteral("flocal");
        source.account.kind = SourceKind::files;
        source.profile.id = QStringLiteral("owner");
        source.profile.isOwner = true;
        source.server.id = QStringLiteral("local");
        start();
    }
    // A container as the application makes at start (again: a restart).
    void start() {
        // The override captures a copy, so the provider does not depend on the fixture's member.
        const Source built = source;
        // Assigning the new container directly would build it while the old one was still alive,
        // and two would then share the same boxes.
        container.reset();
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            filesIndexBoxProvider.overrideWithValue(opened.index),
            filesProgressStoreProvider.overrideWithValue(
                std::shared_ptr<PlaybackProgressStore>(std::make_shared<PersistentPlaybackProgressStore>(opened.progress))),
            filesMediaInfoCacheProvider.overrideWithValue(std::make_shared<FilesMediaInfoCache>(opened.mediaInfo)),
            mediaNamesProvider.overrideWithValue(std::shared_ptr<MediaNames>(names)),
            mediaSourceProvider(source.id()).overrideWith([built](Ref ref) {
                return buildFilesSource(ref, built, [] {});
            }),
        });
    }
    // The variable belongs to the process and would otherwise point later tests at a relay that is
    // gone.
    void TearDown() override { qunsetenv("TAVRO_RELAY_ORIGIN"); }

    // Reading the provider builds the source on first use, and building it starts a scan. The
    // result is null if the provider holds another kind of source, which the callers assert
    // against.
    std::shared_ptr<FilesMediaSource> files() {
        return std::dynamic_pointer_cast<FilesMediaSource>(container->read(mediaSourceProvider(source.id())));
    }
    // Returns when the scan has ended, unlike startFilesRescan, after which a test has to wait
    // with scannedSince.
    void rescan() {
        auto controller = container->notifier(filesScanProvider(source.id()));
        runTask(controller->rescan());
    }
    std::vector<ItemSummary> titles() {
        // "r1" is the id under which each test adds its root.
        return runTask(files()->browse(LibraryRef{source.id(), QStringLiteral("r1")}, BrowseQuery{}, std::nullopt)).items;
    }
    // Waits for a scan that started since `after` to end.
    bool scannedSince(const QDateTime& after) {
        // `after` must be taken before the scan is triggered. The time rules out an earlier scan
        // still recorded in the index, and the running flag makes sure that the state has settled
        // too.
        return spinUntil([&] {
            const auto last = container->read(filesIndexProvider(QStringLiteral("flocal")))->lastScanAt();
            return last && *last >= after && !container->read(filesScanProvider(source.id())).running;
        }, std::chrono::minutes(2));
    }
    int indexedFiles() { return int(container->read(filesIndexProvider(QStringLiteral("flocal")))->files()->size()); }
};

// Files added while the application was closed show at the next start, and
// a Retry reads the folders again, however recent the last scan.
TEST_F(FilesLibraryIntegration, AStartAndARetryScanFilesAddedMeanwhile) {
    // Matching plays no part here: files are indexed and counted even when the relay refuses every
    // request.
    relay.setStatus(503);
    // The root has to be in the index before files() builds the source, since that starts the
    // scan.
    container->read(filesIndexProvider(QStringLiteral("flocal")))
        ->putRoot(LibraryRoot{QStringLiteral("r1"), media.path(), FilesLibraryKind::mixed, QStringLiteral("Media")});
    QDateTime before = QDateTime::currentDateTime();
    ASSERT_TRUE(files());
    ASSERT_TRUE(scannedSince(before)) << "built, the source scans";
    // The seven clips and the copy with the odd name.
    EXPECT_EQ(indexedFiles(), 8);
    EXPECT_TRUE(isScannedFilesSource(*container, source.id()));

    ASSERT_TRUE(makeClip(media.path() + QStringLiteral("/Arrival.2016.mkv")));
    before = QDateTime::currentDateTime();
    // The new container reads the same boxes, so the index still holds the 8 files and the time of
    // the first scan. Only a scan that really runs again can find the ninth.
    start();
    ASSERT_TRUE(files());
    ASSERT_TRUE(scannedSince(before)) << "a start minutes after the last scan still scans";
    EXPECT_EQ(indexedFiles(), 9);

    ASSERT_TRUE(makeClip(media.path() + QStringLiteral("/Heat.1995.mkv")));
    before = QDateTime::currentDateTime();
    // No restart this time: the container and its source stay, and the request alone must lead to
    // a scan.
    startFilesRescan(*container, source.id(), QStringLiteral("Retry"));
    ASSERT_TRUE(scannedSince(before));
    EXPECT_EQ(indexedFiles(), 10);
}

// After a scan, the library and season titles that the screens read through
// the cached queries follow a change of language, without another scan.
TEST_F(FilesLibraryIntegration, TitlesReadAfterAScanFollowALanguageChange) {
    // The locale is global to the process, so it is fixed for the comparison and cleared again at
    // the end.
    setChosenAppLocale(Locale::parse(u"en"));
    container->read(filesIndexProvider(QStringLiteral("flocal")))
        ->putRoot(LibraryRoot{QStringLiteral("r1"), media.path(), FilesLibraryKind::mixed, QStringLiteral("Media")});
    auto source = files();
    ASSERT_TRUE(source);
    rescan();
    // Kept to show at the end that the titles changed without another scan.
    const QDateTime scanned = *container->read(filesIndexProvider(QStringLiteral("flocal")))->lastScanAt();

    // Both subscriptions are held until the test ends so that the queries stay in use across the
    // change of language. Their callbacks are empty because titles() polls the current values.
    auto libraries = container->listen(sourceLibrariesProvider(source->id()), [](const auto&, const auto&) {});
    auto seasons = container->listen(sourceChildrenProvider(ItemRef{source->id(), ItemKind::show, QStringLiteral("1399")}),
                                     [](const auto&, const auto&) {});
    auto titles = [&] {
        QStringList out;
        // Empty until both queries have data, which equals neither expected list, so spinUntil
        // goes on waiting.
        if (!libraries.read().isData() || !seasons.read().isData()) return out;
        out << libraries.read().value().back().title.value_or(QString());
        // The named copy keeps the result alive for the whole loop, should value() return a
        // reference into it.
        const auto seasonList = seasons.read();
        for (const ItemSummary& season : seasonList.value()) out << season.title;
        return out;
    };
    // The last library's title comes first, then the seasons in order.
    const QStringList english{QStringLiteral("Folders"), QStringLiteral("Season 1"), QStringLiteral("Season 2")};
    ASSERT_TRUE(spinUntil([&] { return titles() == english; })) << titles().join(u',').toStdString();

    // Montenegrin names these titles in its own words (Spanish and Portuguese keep them in English).
    setChosenAppLocale(Locale::parse(u"cnr"));
    const QStringList montenegrin{QStringLiteral("Fascikle"), QStringLiteral("Sezona 1"), QStringLiteral("Sezona 2")};
    // Polled, because the queries may still hold the old titles right after the change.
    EXPECT_TRUE(spinUntil([&] { return titles() == montenegrin; })) << titles().join(u',').toStdString();
    EXPECT_EQ(*container->read(filesIndexProvider(QStringLiteral("flocal")))->lastScanAt(), scanned);
    setChosenAppLocale(std::nullopt);
}

TEST_F(FilesLibraryIntegration, AFolderIsScannedMatchedAndBrowsed) {
    auto index = container->read(filesIndexProvider(QStringLiteral("flocal")));
    index->putRoot(LibraryRoot{QStringLiteral("r1"), media.path(), FilesLibraryKind::mixed, QStringLiteral("Media")});
    // The relay cannot answer at first: titles keep provisional ids.
    relay.setStatus(503);
    auto source = files();
    ASSERT_TRUE(source);
    // Wait for the source to settle as local before the scan states are recorded.
    ASSERT_TRUE(spinUntil([&] { return source->connection() == SourceConnectionStatus::local; }));

    // Declared before the subscription, so it outlives the callback that writes to it.
    std::vector<ScanState> states;
    auto subscription = container->listen(filesScanProvider(source->id()),
                                          [&](const std::optional<ScanState>&, const ScanState& s) { states.push_back(s); });
    rescan();
    ASSERT_FALSE(states.empty());
    // A scan first walks the folders, with foldersRead growing, and then works through a known
    // total of files. Each phase must have been reported at least once while the scan was running.
    EXPECT_TRUE(std::any_of(states.begin(), states.end(), [](const ScanState& s) { return s.running && s.walking && s.foldersRead > 0; }));
    EXPECT_TRUE(std::any_of(states.begin(), states.end(), [](const ScanState& s) { return s.running && !s.walking && s.filesTotal == 8; }));
    // The last state reported is the finished one: no longer running, with 8 of 8 files done.
    const ScanState end = states.back();
    EXPECT_FALSE(end.running);
    EXPECT_EQ(end.filesDone, 8);
    EXPECT_EQ(end.filesTotal, 8);
    // With no answer from the relay, each base is "p" and a digest of the name group instead of a
    // number.
    for (const ItemSummary& s : titles()) EXPECT_TRUE(s.ref.id.startsWith(u'p')) << s.ref.id.toStdString();

    // The files are probed in the background; each duration is ffprobe's.
    runTask(container->notifier(filesProbeQueueProvider(source->id()))->enqueueStale(), std::chrono::minutes(3));
    const auto details = container->read(filesMediaInfoCacheProvider);
    for (const IndexedFile& file : *index->files()) {
        const auto probed = details->get(QStringLiteral("flocal"), file);
        const auto expected = ffprobeSeconds(media.path() + u'/' + file.path);
        // Asserted apart from the probe's own result, so a failure of ffprobe is not mistaken for
        // one of the probe queue.
        ASSERT_TRUE(expected) << file.path.toStdString();
        ASSERT_TRUE(probed && probed->durationSeconds) << file.path.toStdString();
        // The clips run at 10 frames a second, so 0.1 s allows a difference of one frame.
        EXPECT_NEAR(*probed->durationSeconds, *expected, 0.1) << file.path.toStdString();
    }

    // Progress and a watched mark on provisional items.
    const QString filmGroup = QStringLiteral("title|2010");
    // The same group key that the scan derives from "Title.2010.1080p.BluRay.mkv". If the two
    // spellings differed, the progress would be saved under an id that no title has.
    const QString film = provisionalKey(filmGroup);
    const auto progress = container->read(filesProgressStoreProvider);
    // Position 300 of 600 seconds; the 300 is looked for again under the matched id.
    progress->save(LocalPlaybackProgress{source->id().value, film, QStringLiteral("movie"), 300, 600,
                                         QDateTime::currentDateTime(), std::nullopt});
    // The series names carry no year, so nothing follows the bar in the group key. The id has the
    // form "p<16 digits>-1-2", for season 1, episode 2.
    const QString episode = episodeId(provisionalKey(QStringLiteral("tv:show|")), 1, 2);
    runTask(source->setWatched(ItemRef{source->id(), ItemKind::episode, episode}, true));

    // The relay answers: the same titles now carry the fixture ids, and the
    // state follows them.
    relay.setStatus(0);
    // Same files, but the relay now answers, so this scan has to replace the provisional bases by
    // TMDB ids.
    rescan();
    QStringList ids;
    for (const ItemSummary& s : titles()) ids << toName(s.ref.kind) + u' ' + s.ref.id + u' ' + s.title;
    // Sorted so that the comparison does not depend on the order in which titles are browsed.
    ids.sort();
    EXPECT_EQ(ids, (QStringList{QStringLiteral("movie 27205 Title"), QStringLiteral("show 1399 Show")}));
    // Progress is keyed "<source id>|<item id>". It was saved under the provisional id and is
    // found here under 27205, so the scan has moved it.
    EXPECT_EQ(progress->get(source->id().value + QStringLiteral("|27205"))->positionSeconds, 300);
    const auto seasons = runTask(source->children(ItemRef{source->id(), ItemKind::show, QStringLiteral("1399")})).items;
    // Season 2 exists only through "Show/Season 2/05.mkv", whose season comes from the folder.
    ASSERT_EQ(seasons.size(), 2u);
    const auto season1 = runTask(source->children(seasons[0].ref)).items;
    QStringList episodes;
    for (const ItemSummary& s : season1) episodes << s.ref.id + (s.userState.watched ? QStringLiteral(" watched") : QString());
    // Episodes 1 to 3 from the multi-episode file, 2 also from its own file,
    // 12 from the absolute numbering; 2 stays watched under its new id.
    EXPECT_EQ(episodes, (QStringList{QStringLiteral("1399-1-1"), QStringLiteral("1399-1-2 watched"), QStringLiteral("1399-1-3"),
                                     QStringLiteral("1399-1-12")}));
    const auto detail = runTask(source->item(ItemRef{source->id(), ItemKind::movie, QStringLiteral("27205")}));
    ASSERT_EQ(detail.versions.size(), 1u);
    ASSERT_EQ(detail.versions[0].streams.size(), 1u);
    // The subtitle file is the only stream listed, and its language can come only from the ".en"
    // in its name, as its text states none.
    EXPECT_EQ(detail.versions[0].streams[0].language, QStringLiteral("en"));

    // Names that match nothing are browsed under "Folders".
    const auto libraries = runTask(source->libraries());
    // "Folders" is the last library, which the use of back() here and in the language test relies
    // on.
    ASSERT_EQ(libraries.back().ref.id, QStringLiteral("folders"));
    const auto folders = runTask(source->browse(libraries.back().ref, BrowseQuery{}, std::nullopt)).items;
    // One entry for each root, and only "r1" was added.
    ASSERT_EQ(folders.size(), 1u);
    const auto inRoot = runTask(source->children(folders[0].ref)).items;
    QStringList loose;
    for (const ItemSummary& s : inRoot) loose << s.title;
    // Only this entry is checked; others may stand beside it. The full list is printed on failure.
    EXPECT_TRUE(loose.contains(QStringLiteral("Home Videos"))) << loose.join(u',').toStdString();

    // Nothing changed: no name is parsed and no file record written again.
    names->calls = 0;
    // Opened after the earlier scans, so the line looked for below can come only from the next
    // one.
    test::LogCapture log;
    rescan();
    // Unchanged files must be served from the index: a single parsed batch would make this 1.
    EXPECT_EQ(names->calls, 0);
    EXPECT_TRUE(log.joined().contains(QStringLiteral("s: 0 added, 0 changed, 0 removed, 0 skipped")))
        << log.joined().toStdString();
}

}  // namespace
}  // namespace tavro
