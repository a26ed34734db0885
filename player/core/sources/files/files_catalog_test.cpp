/*
 * Runs a file catalog against an index, a progress store and a watch-record store that live in
 * memory, then checks titles, seasons, folders, lengths and watched state. The catalog tests
 * follow one path: put files and lookup answers into the index, add positions or watch marks, call
 * read(), then compare the result. After such a change they read again, so the assertion sees a
 * catalog built from the new state. The later tests need no index and call the listing, paging,
 * path and sidecar helpers directly with small hand-made values.
 */
#include "player/core/sources/files/files_catalog.h"

#include "player/core/sources/files/files_ids.h"
#include "player/core/sources/files/files_listing.h"
#include "player/core/sources/files/files_queries.h"
#include "player/foundation/boxes/box.h"
#include "player/l10n/localizations.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

// Holds the stores that a catalog reads from, with helpers that write one file, position or watch
// record at a time. GoogleTest builds a new fixture for each test, so state from one test does not
// reach the next.
class FilesCatalogTest : public ::testing::Test {
protected:
    std::shared_ptr<Box> box = Box::inMemory(QStringLiteral("files_index"));
    // Must stay declared after `box`: members are initialised in declaration order, and the index
    // takes the box in its initialiser.
    FileLibraryIndex index{box, QStringLiteral("flocal")};
    std::shared_ptr<PersistentPlaybackProgressStore> progress =
        std::make_shared<PersistentPlaybackProgressStore>(Box::inMemory(QStringLiteral("playback_progress")));
    std::shared_ptr<InMemoryPeerSyncStore> sync = std::make_shared<InMemoryPeerSyncStore>();
    SourceId sourceId = SourceId::of(QStringLiteral("flocal"), QStringLiteral("owner"), QStringLiteral("local"));
    // A clock in epoch milliseconds that the helpers move forward by hand: add() by 1000,
    // startWatch() by 1, position() not at all. Times therefore don't depend on when the test
    // runs.
    qint64 seen = 1'600'000'000'000;

    void SetUp() override {
        // add() files everything under root id r1, and the folder ids in the tests ("dr1",
        // "dr1/Home") are built on it, so a change of id here has to be made there too.
        index.putRoot(LibraryRoot{QStringLiteral("r1"), QStringLiteral("/media/lib"), FilesLibraryKind::mixed, QStringLiteral("Library")});
    }

    // Stores one file and returns it, so that a test can use its key later. An empty `parsed`
    // stands for a name that gave no title; such a file ends up as a plain video. Lookup answers
    // are not written here: a file whose group has none gets a provisional id.
    IndexedFile add(const QString& path, std::optional<ParsedName> parsed, std::vector<QString> sidecars = {}) {
        IndexedFile f;
        f.key = fileKeyOf(QStringLiteral("r1"), path);
        f.rootId = QStringLiteral("r1");
        f.path = path;
        f.size = 1000;
        f.modified = fromEpochMs(0);
        // The clock moves before it is read, so the first file is seen at 1'600'000'001'000 and
        // later ones a second apart, in the order of the calls.
        f.firstSeen = fromEpochMs(seen += 1000);
        f.parsed = std::move(parsed);
        f.sidecars = std::move(sidecars);
        index.putFiles({f});
        return f;
    }
    // The `false` marks a film name, where episode() passes `true`. `key` names the group, the
    // same string that putGroup() later uses to attach a lookup answer.
    static ParsedName film(const QString& title, const QString& key, std::optional<int> year = {}) {
        return ParsedName{title, false, title, key, year};
    }
    // `end` is inclusive: episode(tv, 1, 2, 3) is one file holding episodes 2 and 3. Left out, the
    // file holds just episode `e`.
    static ParsedName episode(const QString& key, int s, int e, std::optional<int> end = {}) {
        ParsedName p{QStringLiteral("x"), true, QStringLiteral("Show"), key};
        p.season = s;
        p.episode = e;
        p.episodeEnd = end;
        return p;
    }

    // Passes no length lookup, so durations in tests that use this helper come from the matched
    // runtime. It passes no separate index for watched marks either, so marks set with
    // index.setWatched() are the ones read.
    FilesCatalog read() {
        return FilesCatalog::read(QStringLiteral("flocal"), index, currentAppLocalizations(), progress, sourceId, sync);
    }

    // With the default duration of 1000, `seconds` reads as tenths of a percent: 900 is 90 %. The
    // media type is "movie" even when the id is an episode's; the tests using this helper look at
    // the watched state and resume point alone.
    void position(const QString& itemId, int seconds, int duration = 1000) {
        progress->save(LocalPlaybackProgress{sourceId.value, itemId, QStringLiteral("movie"), seconds, duration,
                                             fromEpochMs(seen), std::nullopt});
    }

    void startWatch(const QString& key, bool watched, std::optional<int> position) {
        // A braced list is evaluated left to right, so `++seen` runs before the plain `seen` and
        // both time fields get the same new value. The step also makes a later record for the same
        // key newer than the one before. A duration is given only along with a position.
        sync->putWatch(PeerWatchRecord{key, watched, position, position ? std::optional(1000) : std::nullopt, ++seen, seen});
    }

    // One line per summary: kind, id, title, year, watched or progress or
    // unwatched count, child count, the short form of the default version.
    static QString render(const ItemSummary& s) {
        // Optional parts are printed only when they are set, so an expected line without "at",
        // "left" or "children" also asserts that the value is absent. The test is for presence,
        // not for zero: a count of 0 would print as "left 0".
        QString line = toName(s.ref.kind) + u' ' + s.ref.id + QStringLiteral(" \"") + s.title + u'"';
        if (s.year) line += u' ' + QString::number(*s.year);
        if (s.subtitle) line += QStringLiteral(" (") + *s.subtitle + u')';
        line += s.userState.watched ? QStringLiteral(" watched") : QStringLiteral(" new");
        if (s.userState.progressSeconds) line += QStringLiteral(" at ") + QString::number(*s.userState.progressSeconds);
        if (s.userState.unwatchedCount) line += QStringLiteral(" left ") + QString::number(*s.userState.unwatchedCount);
        if (s.childCount) line += QStringLiteral(" children ") + QString::number(*s.childCount);
        return line;
    }
    // Keeps the order of the items, so comparing against a list checks the sorting as well as the
    // content.
    static QStringList render(const std::vector<ItemSummary>& items) {
        QStringList out;
        for (const ItemSummary& s : items) out << render(s);
        return out;
    }
};

TEST_F(FilesCatalogTest, GoldenLibrary) {
    // Two name groups of one film merge; a group the lookup could not match
    // shows as videos; a group with no answer yet is provisional.
    add(QStringLiteral("Heat (1995)/Heat.mkv"), film(QStringLiteral("Heat"), QStringLiteral("heat|1995"), 1995));
    // Its group key differs from the first file's and carries no year. What joins the two is that
    // both groups are answered with id 949 below.
    add(QStringLiteral("Heat.DC.mkv"), film(QStringLiteral("Heat DC"), QStringLiteral("heat dc|")));
    index.putGroup(GroupMatch{QStringLiteral("heat|1995"), false, 949, false, fromEpochMs(1), {}});
    index.putGroup(GroupMatch{QStringLiteral("heat dc|"), false, 949, false, fromEpochMs(1), {}});
    // 170 is the runtime in minutes; it comes back as seconds in the version's duration further
    // down.
    index.putMovie(MatchedMovie{949, QStringLiteral("Heat"), 1995, QStringLiteral("LA."), QStringLiteral("/h.jpg"), {}, 170, QStringLiteral("1995-12-15")});
    add(QStringLiteral("Home/clip.mp4"), film(QStringLiteral("clip"), QStringLiteral("clip|")));
    index.putGroup(GroupMatch{QStringLiteral("clip|"), false, std::nullopt, false, fromEpochMs(1), {}});
    // No putGroup() follows for this key, which differs from the clip's group: that one has an
    // answer, but an empty one. This file stays a film under a provisional id, while the clip
    // becomes a video.
    add(QStringLiteral("Ronin.mkv"), film(QStringLiteral("Ronin"), QStringLiteral("ronin|"), 1998));
    add(QStringLiteral("Home/Trips/beach.mov"), std::nullopt);

    // A show with a special, a file holding episodes 2 and 3, and a file
    // without an episode number.
    const QString tv = QStringLiteral("tv:show|");
    add(QStringLiteral("Show/S01E01.mkv"), episode(tv, 1, 1));
    add(QStringLiteral("Show/S01E02E03.mkv"), episode(tv, 1, 2, 3));
    add(QStringLiteral("Show/S00E01.mkv"), episode(tv, 0, 1));
    // Starts as a normal episode and then loses its number. The season and the show's group key
    // remain, yet without an episode number the file has no place in a season and is listed as
    // unmatched.
    ParsedName noNumber = episode(tv, 1, 1);
    noNumber.episode.reset();
    add(QStringLiteral("Show/extra.mkv"), noNumber);
    index.putGroup(GroupMatch{tv, true, 1399, false, fromEpochMs(1), {}});
    MatchedShow show{1399, QStringLiteral("The Show"), 2011};
    // The lookup knows just episode 1 of season 1. Episodes 2 and 3 and the special thus show what
    // the catalog falls back on, such as the title "Episode 2".
    show.setSeason(1, {MatchedEpisode{1, 1, QStringLiteral("Pilot"), {}, QStringLiteral("/still.jpg"), QStringLiteral("2011-04-17"), 60}});
    index.putShow(show);

    const FilesCatalog catalog = read();
    // "left 4" counts episodes, not files, and includes the special: 1, 2 and 3 of season 1 plus
    // one of season 0, from three files. "children 2" counts the two seasons.
    EXPECT_EQ(render(sortFilesItems(catalog.allTitles(), QStringLiteral("title"))),
              (QStringList{QStringLiteral("movie 949 \"Heat\" 1995 new"),
                           QStringLiteral("movie ") + provisionalKey(QStringLiteral("ronin|")) + QStringLiteral(" \"Ronin\" 1998 new"),
                           QStringLiteral("show 1399 \"The Show\" 2011 new left 4 children 2")}));
    const ItemDetail heat = *catalog.detail(ItemRef{sourceId, ItemKind::movie, QStringLiteral("949")});
    ASSERT_EQ(heat.versions.size(), 2u);  // every file of both groups, by path
    // Path order puts "Heat (1995)/Heat.mkv" ahead of "Heat.DC.mkv", since a space sorts before a
    // dot. That first version is also the default one.
    EXPECT_EQ(heat.versions[0].id, fileKeyOf(QStringLiteral("r1"), QStringLiteral("Heat (1995)/Heat.mkv")));
    EXPECT_EQ(heat.summary.defaultVersionId, heat.versions[0].id);
    EXPECT_EQ(heat.versions[0].durationSeconds, 170 * 60);
    EXPECT_EQ(heat.summary.sortTitle, QStringLiteral("Heat"));
    EXPECT_EQ(heat.summary.externalIds.tmdb, QStringLiteral("949"));
    EXPECT_EQ(catalog.titleGroups(false, QStringLiteral("949")).size(), 2u);

    const ItemRef showRef{sourceId, ItemKind::show, QStringLiteral("1399")};
    // Season 0 comes last and is titled "Specials". Both seasons carry the show's year, and their
    // counts, 3 and 1, add up to the show's 4.
    EXPECT_EQ(render(*catalog.children(showRef)),
              (QStringList{QStringLiteral("season 1399-1 \"Season 1\" 2011 new left 3 children 3"),
                           QStringLiteral("season 1399-0 \"Specials\" 2011 new left 1 children 1")}));
    // Episodes 2 and 3 are separate items although one file holds both.
    EXPECT_EQ(render(*catalog.children(ItemRef{sourceId, ItemKind::season, QStringLiteral("1399-1")})),
              (QStringList{QStringLiteral("episode 1399-1-1 \"Pilot\" (S1 · E1) new"),
                           QStringLiteral("episode 1399-1-2 \"Episode 2\" (S1 · E2) new"),
                           QStringLiteral("episode 1399-1-3 \"Episode 3\" (S1 · E3) new")}));
    const ItemDetail pilot = *catalog.detail(ItemRef{sourceId, ItemKind::episode, QStringLiteral("1399-1-1")});
    // The episode's still from the lookup serves as its backdrop.
    EXPECT_EQ(pilot.summary.backdrop, ArtworkRef{QStringLiteral("/still.jpg")});
    EXPECT_EQ(pilot.versions.at(0).durationSeconds, 3600);
    EXPECT_EQ(pilot.season, (ItemRef{sourceId, ItemKind::season, QStringLiteral("1399-1")}));

    // Folders hold only the unmatched files.
    EXPECT_EQ(catalog.rootsWithUnmatched(), QSet<QString>{QStringLiteral("r1")});
    // A folder id is "d", the root id and then the path. "Show" appears because of extra.mkv
    // alone; "Heat (1995)" is absent, as its file belongs to a film.
    EXPECT_EQ(render(*catalog.children(ItemRef{sourceId, ItemKind::folder, QStringLiteral("dr1")})),
              (QStringList{QStringLiteral("folder dr1/Home \"Home\" new"), QStringLiteral("folder dr1/Show \"Show\" new")}));
    // Subfolders come before videos, and a folder shows its direct content: beach.mov lies in
    // Trips and is not listed here. A video id is "f" followed by the file key.
    EXPECT_EQ(render(*catalog.children(ItemRef{sourceId, ItemKind::folder, QStringLiteral("dr1/Home")})),
              (QStringList{QStringLiteral("folder dr1/Home/Trips \"Trips\" new"),
                           QStringLiteral("video f") + fileKeyOf(QStringLiteral("r1"), QStringLiteral("Home/clip.mp4")) + QStringLiteral(" \"clip\" new")}));
    // An unknown root gives no value for both detail and children. A film that exists but has no
    // children gives an empty list instead, so callers can tell the two apart.
    EXPECT_EQ(catalog.detail(ItemRef{sourceId, ItemKind::folder, QStringLiteral("dr9")}), std::nullopt);
    EXPECT_EQ(catalog.children(ItemRef{sourceId, ItemKind::folder, QStringLiteral("dr9")}), std::nullopt);
    EXPECT_EQ(catalog.children(ItemRef{sourceId, ItemKind::movie, QStringLiteral("949")})->size(), 0u);
}

TEST_F(FilesCatalogTest, AFilesOwnLengthWinsOverTheLookupsRuntime) {
    // Films and episodes the lookup matched (100 and 60 minutes) or not, and
    // a plain video: each read once with its file probed and once without.
    const IndexedFile matchedFilm = add(QStringLiteral("Clip.mkv"), film(QStringLiteral("Clip"), QStringLiteral("clip|")));
    index.putGroup(GroupMatch{QStringLiteral("clip|"), false, 77, false, fromEpochMs(1), {}});
    index.putMovie(MatchedMovie{77, QStringLiteral("Clip"), 2020, {}, {}, {}, 100, {}});
    // Its group gets no answer, so there is no runtime to fall back on and its length stays empty
    // when the file is not probed.
    const IndexedFile plainFilm = add(QStringLiteral("Other.mkv"), film(QStringLiteral("Other"), QStringLiteral("other|")));
    const QString tv = QStringLiteral("tv:show|");
    const IndexedFile matchedEpisode = add(QStringLiteral("Show/S01E01.mkv"), episode(tv, 1, 1));
    index.putGroup(GroupMatch{tv, true, 1399, false, fromEpochMs(1), {}});
    MatchedShow show{1399, QStringLiteral("The Show"), 2011};
    show.setSeason(1, {MatchedEpisode{1, 1, QStringLiteral("Pilot"), {}, {}, {}, 60}});
    index.putShow(show);
    const QString otherTv = QStringLiteral("tv:other|");
    const IndexedFile plainEpisode = add(QStringLiteral("Other/S01E01.mkv"), episode(otherTv, 1, 1));
    const IndexedFile video = add(QStringLiteral("home.mov"), std::nullopt);

    // The five lengths all differ, and none equals a runtime in seconds, so a value taken from the
    // wrong file or from the lookup would fail the test.
    const QHash<QString, int> probed{{matchedFilm.key, 61}, {plainFilm.key, 62}, {matchedEpisode.key, 63},
                                     {plainEpisode.key, 64}, {video.key, 65}};
    // Captures `probed` by reference and is handed to the catalog, which holds on to the function.
    // The map therefore has to outlive the catalogs made in the loop below.
    const FileLengthLookup lengths = [&](const IndexedFile& f) -> std::optional<int> {
        if (probed.contains(f.key)) return probed.value(f.key);
        return std::nullopt;
    };
    const FileLengthLookup unknown = [](const IndexedFile&) -> std::optional<int> { return std::nullopt; };
    struct Row {
        const char* name;
        ItemRef ref;
        std::optional<int> whenProbed, whenUnknown;
    };
    // Expected lengths in seconds. Unprobed, the matched film falls back on 100 minutes (6000) and
    // the matched episode on 60 (3600); the other three have no runtime and report nothing.
    const Row rows[] = {
        {"matched film", ItemRef{sourceId, ItemKind::movie, QStringLiteral("77")}, 61, 6000},
        {"unmatched film", ItemRef{sourceId, ItemKind::movie, provisionalKey(QStringLiteral("other|"))}, 62, std::nullopt},
        {"matched episode", ItemRef{sourceId, ItemKind::episode, episodeId(QStringLiteral("1399"), 1, 1)}, 63, 3600},
        {"unmatched episode", ItemRef{sourceId, ItemKind::episode, episodeId(provisionalKey(otherTv), 1, 1)}, 64,
         std::nullopt},
        {"video", ItemRef{sourceId, ItemKind::video, unmatchedFileId(video.key)}, 65, std::nullopt},
    };
    for (const bool known : {true, false}) {
        // Calls the static read directly, because the fixture's helper has no way to pass a length
        // lookup.
        const FilesCatalog catalog = FilesCatalog::read(QStringLiteral("flocal"), index, currentAppLocalizations(),
                                                        progress, sourceId, sync, known ? lengths : unknown);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (known ? ", probed" : ", not probed"));
            const auto expected = known ? row.whenProbed : row.whenUnknown;
            const auto detail = catalog.detail(row.ref);
            ASSERT_TRUE(detail);
            // The same length must come out by three routes: the detail's summary, its single
            // version, and playableSummary() by bare id.
            EXPECT_EQ(detail->summary.durationSeconds, expected);
            ASSERT_EQ(detail->versions.size(), 1u);
            EXPECT_EQ(detail->versions[0].durationSeconds, expected);
            const auto playable = catalog.playableSummary(row.ref.id);
            ASSERT_TRUE(playable);
            EXPECT_EQ(playable->durationSeconds, expected);
        }
    }
}

TEST_F(FilesCatalogTest, WatchedResumeNextUpAndSharedFiles) {
    const QString tv = QStringLiteral("tv:show|");
    // Pads the number to two digits, giving S01E01.mkv to S01E10.mkv.
    for (int e = 1; e <= 10; ++e) add(QStringLiteral("S01E%1.mkv").arg(e, 2, 10, QChar(u'0')), episode(tv, 1, e));
    add(QStringLiteral("S00E01.mkv"), episode(tv, 0, 1));
    const QString base = provisionalKey(tv);  // no match yet: local state only
    const FilesShow* show = nullptr;
    FilesCatalog catalog = read();
    show = catalog.show(base);
    ASSERT_TRUE(show);
    // With nothing watched the offer is the first regular episode, even though S00E01 exists and
    // has a lower season number.
    EXPECT_EQ(catalog.nextUp(*show)->ref.id, episodeId(base, 1, 1));  // specials are never offered

    index.setWatched(episodeId(base, 1, 5), true);
    catalog = read();
    // The offer follows the latest watched episode: 6 after 5, although 1 to 4 are unwatched. The
    // show is looked up again because the earlier `show` pointer refers to an entry of the catalog
    // that was just replaced.
    EXPECT_EQ(catalog.nextUp(*catalog.show(base))->ref.id, episodeId(base, 1, 6));

    // 29 s gives no resume point, 30 s does, 90 % is watched.
    struct Row {
        int position;
        bool watched;
        std::optional<int> resume;
    };
    // Measured against a duration of 1000, 899 is 89.9 % and still resumes, while 900 counts as
    // watched and the resume point disappears.
    for (const Row& row : {Row{29, false, std::nullopt}, Row{30, false, 30}, Row{899, false, 899}, Row{900, true, std::nullopt}}) {
        position(episodeId(base, 1, 2), row.position);
        catalog = read();
        EXPECT_EQ(catalog.watched(episodeId(base, 1, 2)), row.watched) << row.position;
        EXPECT_EQ(catalog.resumeSeconds(episodeId(base, 1, 2)), row.resume) << row.position;
    }

    // One file holding episodes 1 to 3 links them; another file of episode 2
    // alone unlinks episode 2.
    const QString other = QStringLiteral("tv:other|");
    add(QStringLiteral("Other.S01E01E03.mkv"), episode(other, 1, 1, 3));
    const QString ob = provisionalKey(other);
    catalog = read();
    // The result leaves out the episode that was asked about.
    EXPECT_EQ(catalog.episodesSharingAFile(episodeId(ob, 1, 1)), (QSet<QString>{episodeId(ob, 1, 2), episodeId(ob, 1, 3)}));
    // 950 of 1000 is past the 90 % mark, so episode 3 counts as watched, and through the common
    // file episode 1 does too.
    position(episodeId(ob, 1, 3), 950);
    catalog = read();
    EXPECT_TRUE(catalog.watched(episodeId(ob, 1, 1)));
    add(QStringLiteral("Other.S01E02.mkv"), episode(other, 1, 2));
    catalog = read();
    // Episode 2 now has a file of its own as well, so playing the joint file no longer settles its
    // state. Episodes 1 and 3 still have nothing but that file and stay linked.
    EXPECT_EQ(catalog.episodesSharingAFile(episodeId(ob, 1, 1)), QSet<QString>{episodeId(ob, 1, 3)});
    EXPECT_TRUE(catalog.episodesSharingAFile(episodeId(ob, 1, 2)).isEmpty());
    EXPECT_FALSE(catalog.watched(episodeId(ob, 1, 2)));
}

TEST_F(FilesCatalogTest, MatchedItemsReadTheSharedWatchRecords) {
    const QString tv = QStringLiteral("tv:show|");
    add(QStringLiteral("S01E01E02.mkv"), episode(tv, 1, 1, 2));
    // The answer gives the show id 7 and with it item ids such as 7-1-1. It also gives the
    // episodes a sync key, "tmdb:ep:" with show, season and episode, under which their watch
    // records are found.
    index.putGroup(GroupMatch{tv, true, 7, false, fromEpochMs(1), {}});
    index.setWatched(QStringLiteral("7-1-1"), true);  // local marks do not count for shared items
    FilesCatalog catalog = read();
    EXPECT_FALSE(catalog.watched(QStringLiteral("7-1-1")));

    startWatch(QStringLiteral("tmdb:ep:7:1:2"), true, std::nullopt);
    catalog = read();
    EXPECT_TRUE(catalog.watched(QStringLiteral("7-1-1")));  // shares its file with a watched episode
    // An unwatched record without a position is the answer, whatever the partner.
    startWatch(QStringLiteral("tmdb:ep:7:1:1"), false, std::nullopt);
    EXPECT_FALSE(read().watched(QStringLiteral("7-1-1")));
    // A record with a position gives progress; resume below 90 %.
    startWatch(QStringLiteral("tmdb:ep:7:1:1"), false, 120);
    // Unlike the record before, this one has a position (120 of 1000), so it no longer overrides
    // the partner's watched state.
    catalog = read();
    EXPECT_TRUE(catalog.watched(QStringLiteral("7-1-1")));  // again: partner watched, own record has a position
    startWatch(QStringLiteral("tmdb:ep:7:1:2"), false, 10);
    catalog = read();
    // With the partner now unwatched at 10 of 1000, neither episode counts as watched, and the
    // position from the episode's own record becomes the resume point.
    EXPECT_EQ(catalog.resumeSeconds(QStringLiteral("7-1-1")), 120);
    // The watch record was written without a media type, so the catalog supplies it.
    EXPECT_EQ(catalog.progressOf(QStringLiteral("7-1-1"))->mediaType, QStringLiteral("episode"));
}

// Checks the sort orders, plain offset paging and the text keys on three items chosen for their
// gaps: one lacks an added time, one lacks any release date, and two share the same added time.
TEST(FilesListing, PagingSortingAndKeys) {
    std::vector<ItemSummary> items;
    auto item = [](const QString& title, std::optional<qint64> added, std::optional<QString> airDate, std::optional<int> year) {
        ItemSummary s;
        s.title = title;
        s.sortTitle = filesSortTitle(title);
        if (added) s.addedAt = QDateTime::fromMSecsSinceEpoch(*added);
        s.airDate = airDate;
        s.year = year;
        return s;
    };
    items.push_back(item(QStringLiteral("The Office"), 3, {}, 2019));
    items.push_back(item(QStringLiteral("an"), std::nullopt, QStringLiteral("2019-05-01"), {}));
    items.push_back(item(QStringLiteral("Alpha"), 3, {}, {}));
    auto titles = [](const std::vector<ItemSummary>& list) {
        QStringList out;
        for (const auto& s : list) out << s.title;
        return out;
    };
    // The title order ignores case and the leading article: "an" comes before "The Office", which
    // sorts as "Office". By character code, the lower-case "an" would come last.
    EXPECT_EQ(titles(sortFilesItems(items, QStringLiteral("title"))),
              (QStringList{QStringLiteral("Alpha"), QStringLiteral("an"), QStringLiteral("The Office")}));
    // Descending by date: no date last, ties by title ascending.
    EXPECT_EQ(titles(sortFilesItems(items, QStringLiteral("added"))),
              (QStringList{QStringLiteral("Alpha"), QStringLiteral("The Office"), QStringLiteral("an")}));
    // `false` turns the whole order round, so the undated "Alpha" moves from last to first. "The
    // Office" has just the year 2019 and comes before the full date 2019-05-01.
    EXPECT_EQ(titles(sortFilesItems(items, QStringLiteral("released"), false)),
              (QStringList{QStringLiteral("Alpha"), QStringLiteral("The Office"), QStringLiteral("an")}));
    // An unknown sort name falls back to the title order.
    EXPECT_EQ(titles(sortFilesItems(items, QStringLiteral("nonsense"))), titles(sortFilesItems(items, QStringLiteral("title"))));

    // The cursor is the offset of the next item as text: after a page of 2 it is "2". A cursor
    // that is not a number still yields a full page, and an offset past the end yields an empty
    // page with the true total.
    EXPECT_EQ(filesPage(items, 2, std::nullopt).nextCursor, Cursor{QStringLiteral("2")});
    EXPECT_EQ(filesPage(items, 2, Cursor{QStringLiteral("x")}).items.size(), 2u);
    const auto past = filesPage(items, 2, Cursor{QStringLiteral("10")});
    EXPECT_TRUE(past.items.empty());
    EXPECT_EQ(past.total, 3);
    EXPECT_FALSE(past.nextCursor);

    // An article that is the whole title stays, as removing it would leave nothing to sort by.
    EXPECT_EQ(filesSortTitle(QStringLiteral("An")), QStringLiteral("An"));
    EXPECT_EQ(filesSortTitle(QStringLiteral("A Beautiful Mind")), QStringLiteral("Beautiful Mind"));
    // The identity key lower-cases and drops spaces and punctuation but keeps accented letters,
    // other scripts and number signs such as ①. A title of punctuation alone gives an empty key.
    EXPECT_EQ(filesIdentityKey(QStringLiteral("Amélie: 2001!")), QStringLiteral("amélie2001"));
    EXPECT_EQ(filesIdentityKey(QStringLiteral("千と千尋 ①")), QStringLiteral("千と千尋①"));
    EXPECT_TRUE(filesIdentityKey(QStringLiteral("!?.")).isEmpty());
    // Season 0 sorts after the numbered seasons: it is not less than 1, while 2 is less than 0.
    EXPECT_FALSE(seasonLess(0, 1));
    EXPECT_TRUE(seasonLess(2, 0));
}

// Reading a listing to its end lists the catalog once: the next pages of a
// first page read their slices of its listing. A cursor without that
// listing's tag, with another listing's key, or with a tag not (or no longer)
// kept lists afresh, from the cursor's offset.
TEST(FilesListing, NextPagesReadTheFirstPagesListing) {
    std::vector<ItemSummary> listed;
    for (int i = 0; i < 10; ++i) {
        ItemSummary s;
        s.title = QStringLiteral("t%1").arg(i);
        listed.push_back(s);
    }
    int listings = 0;
    // Captures by reference, so it counts its calls in `listings` and picks up the shortened
    // `listed` at the end of the test.
    const auto list = [&] {
        ++listings;
        return listed;
    };
    FilesListingSnapshots snapshots;
    Page<ItemSummary> page = snapshots.page(QStringLiteral("a"), std::nullopt, 4, list);
    std::vector<QString> read;
    // Ten items in pages of 4 arrive as 4, 4 and 2; the last page has no cursor, which ends the
    // loop.
    for (;;) {
        for (const auto& s : page.items) read.push_back(s.title);
        if (!page.nextCursor) break;
        page = snapshots.page(QStringLiteral("a"), page.nextCursor, 4, list);
    }
    EXPECT_EQ(read.size(), 10u);
    EXPECT_EQ(read.back(), QStringLiteral("t9"));
    EXPECT_EQ(listings, 1);

    // A request without a cursor lists again even for a known key, hence the count of 2. The
    // cursor it returns has offset 4 and that listing's tag.
    const Cursor tagged = *snapshots.page(QStringLiteral("a"), std::nullopt, 4, list).nextCursor;
    ASSERT_EQ(listings, 2);
    const struct {
        const char* what;
        QString key;
        Cursor cursor;
    } afresh[] = {
        {"no tag", QStringLiteral("a"), Cursor{QStringLiteral("4")}},
        {"another listing's key", QStringLiteral("b"), tagged},
        {"a tag not kept", QStringLiteral("a"), Cursor{QStringLiteral("4@elsewhere.1")}},
    };
    for (const auto& c : afresh) {
        SCOPED_TRACE(c.what);
        const int before = listings;
        const Page<ItemSummary> next = snapshots.page(c.key, c.cursor, 4, list);
        EXPECT_EQ(listings, before + 1);
        ASSERT_EQ(next.items.size(), 4u);
        // The offset in the cursor survives the new listing: the page starts at t4, not at t0.
        EXPECT_EQ(next.items.front().title, QStringLiteral("t4"));
    }
    // The newest listings stay; an older one's tag is no longer known.
    for (std::size_t i = 0; i < FilesListingSnapshots::kept; ++i) snapshots.page(QStringLiteral("a"), std::nullopt, 4, list);
    const int before = listings;
    snapshots.page(QStringLiteral("a"), tagged, 4, list);
    EXPECT_EQ(listings, before + 1);

    // A listing of one page keeps nothing and tags nothing.
    listed.resize(3);
    // Three items fit into a page of 4, so there is no next page to point to.
    EXPECT_FALSE(snapshots.page(QStringLiteral("c"), std::nullopt, 4, list).nextCursor);
    // Plain paging also accepts a tagged cursor and uses the number before the "@": offset 2 of 3
    // items leaves one.
    EXPECT_EQ(filesPage(listed, 2, Cursor{QStringLiteral("2@x.1")}).items.size(), 1u);
}

TEST(FilesQueries, PathsMimeTypesAndSidecars) {
    // The join adds no second separator when the root already ends in one, and it leaves the
    // slashes inside the file's path alone. The bare root "/" keeps its single slash, and "/m//"
    // is reduced to "/m/".
    EXPECT_EQ(filesBackendPath(LibraryRoot{QStringLiteral("r"), QStringLiteral("C:\\Films\\")}, QStringLiteral("a/b.mkv")),
              QStringLiteral("C:\\Films\\a/b.mkv"));
    EXPECT_EQ(filesBackendPath(LibraryRoot{QStringLiteral("r"), QStringLiteral("/")}, QStringLiteral("a.mkv")), QStringLiteral("/a.mkv"));
    EXPECT_EQ(filesBackendPath(LibraryRoot{QStringLiteral("r"), QStringLiteral("/m//")}, QStringLiteral("a.mkv")), QStringLiteral("/m/a.mkv"));
    // The extension is matched without regard to case.
    EXPECT_EQ(filesMimeOf(QStringLiteral("X.MKV")), QStringLiteral("video/x-matroska"));
    EXPECT_EQ(filesMimeOf(QStringLiteral("x.flv")), QStringLiteral("video/flv"));
    EXPECT_EQ(filesMimeOf(QStringLiteral("x.m4v")), QStringLiteral("video/mp4"));

    IndexedFile f;
    f.path = QStringLiteral("Film.2019.mkv");
    // The order matters: a stream's id is "sidecar-" and its position in this list.
    f.sidecars = {QStringLiteral("Film.2019.en.forced.srt"), QStringLiteral("Film.2019.srt"), QStringLiteral("Film.2019.Deutsch.ASS")};
    const auto streams = filesSidecarStreams(LibraryRoot{QStringLiteral("r"), QStringLiteral("/m")}, f);
    ASSERT_EQ(streams.size(), 3u);
    EXPECT_EQ(streams[0].language, QStringLiteral("en"));
    EXPECT_EQ(streams[0].id, QStringLiteral("sidecar-0"));
    EXPECT_EQ(streams[0].externalPath, QStringLiteral("/m/Film.2019.en.forced.srt"));
    // The name matches the film's up to the extension, so nothing is left to read a language from,
    // and the "2019" is not taken for one.
    EXPECT_EQ(streams[1].language, std::nullopt);
    EXPECT_EQ(streams[2].language, std::nullopt);  // "Deutsch" is no language code
    // The codec is the sidecar's extension in lower case.
    EXPECT_EQ(streams[2].codec, QStringLiteral("ass"));
}

}  // namespace
}  // namespace tavro
