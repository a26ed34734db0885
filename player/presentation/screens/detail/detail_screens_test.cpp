// The film and show pages' view models over a scripted source: what the
// page shows, the show's choice of season and episode (route, next-up,
// first listed season) and the media-info sheet's lines.
#include "player/core/detail/fix_match.h"
#include "player/domain/source_exception.h"
#include "player/foundation/async/completer.h"
#include "player/presentation/screens/detail/fix_match_model.h"
#include "player/presentation/screens/detail/media_info_model.h"
#include "player/presentation/screens/detail/movie_detail_model.h"
#include "player/presentation/screens/detail/show_detail_model.h"
#include "tests/fakes/fake_sources_world.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::FakeMediaSource;

// Each test fills the scripted source first and then starts the world itself, so what it scripts
// is in place before a page reads it. SetUp scripts only the show's own detail; its seasons come
// from seasons().
class DetailScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        source->capabilitySet = {SourceCapability::favorites, SourceCapability::watchedState,
                                 SourceCapability::nextUp, SourceCapability::mediaInfo};
        ItemDetail show;
        show.summary = test::summary(source->id(), QStringLiteral("show"), ItemKind::show);
        show.summary.title = QStringLiteral("The Show");
        show.summary.year = 2008;
        source->details[QStringLiteral("show")] = show;
    }

    // A show with these seasons, each of three episodes "<season>-<n>".
    void seasons(std::initializer_list<int> numbers) { source->addSeasons(numbers); }

    // Sets the whole route before startWith, because starting is what makes the page read its
    // item. The six turns give reads that wait on one another time to settle. Nothing is asserted
    // here, so a caller checks state() itself when it needs loaded content.
    std::unique_ptr<ShowDetailModel> open(ItemKind kind, const QString& id) {
        auto model = std::make_unique<ShowDetailModel>();
        model->setSourceId(source->id().value);
        model->setKind(toName(kind));
        model->setItemId(id);
        model->startWith(world.container());
        for (int i = 0; i < 6; ++i) world.turn();
        return model;
    }

    test::FakeSourcesWorld world;
    // Members are initialised in the order they are declared, so world has to stand above source,
    // which is made from it.
    std::shared_ptr<FakeMediaSource> source = world.addSource(QStringLiteral("acc"));
};

// One film goes through four situations: half watched, watched without files, very short, and
// unknown to the source. The first three reuse the same page, changing the scripted detail in
// place and calling retry() to have it read again.
TEST_F(DetailScreensTest, AFilmPageShowsItsHeroTagsAndProgress) {
    ItemDetail heat;
    heat.summary = test::summary(source->id(), QStringLiteral("heat"));
    heat.summary.title = QStringLiteral("Heat");
    heat.summary.year = 1995;
    // 10200 s is 2 × 3600 + 50 × 60, which gives the tag "2h 50m" below.
    heat.summary.durationSeconds = 10'200;
    heat.summary.userState.progressSeconds = 6'475;  // 3725 s left
    heat.genres = {QStringLiteral("Crime")};
    heat.contentRating = QStringLiteral("R");
    // 8.25 is exact in binary, so it is a true tie: the expected "8.3" pins rounding half up,
    // where rounding half to even would give 8.2.
    heat.rating = 8.25;
    heat.overview = QStringLiteral("A heist.");
    MediaVersion version;
    version.id = QStringLiteral("v1");
    version.height = 1080;
    heat.versions = {version};
    source->details[QStringLiteral("heat")] = heat;
    world.start();

    MovieDetailModel page;
    page.setSourceId(source->id().value);
    page.setItemId(QStringLiteral("heat"));
    page.startWith(world.container());
    world.turn();
    ASSERT_EQ(page.state(), QStringLiteral("content")) << page.errorText().toStdString();
    EXPECT_EQ(page.title(), QStringLiteral("Heat"));
    EXPECT_EQ(page.subtitle(), QStringLiteral("1995"));
    // The resolution shows once: the play control names the file it plays,
    // the tags do not repeat it.
    EXPECT_EQ(page.tags(), (QStringList{QStringLiteral("2h 50m"), QStringLiteral("R"), QStringLiteral("Crime")}));
    // The play control becomes ready later than the page's content, so the label is read only
    // after waiting for it. Five seconds is the limit, not a fixed delay.
    ASSERT_TRUE(test::spinUntil([&] { return page.play()->ready(); }, std::chrono::seconds(5)));
    EXPECT_EQ(page.play()->bestLabel(), QStringLiteral("1080p"));
    EXPECT_EQ(page.ratingText(), QStringLiteral("8.3"));
    EXPECT_TRUE(page.resume());
    // 3725 s is 1 h, 2 min and 5 s; the odd seconds are dropped from the caption.
    EXPECT_EQ(page.progressCaption(), QStringLiteral("1h 2m remaining"));
    EXPECT_TRUE(page.watchedCaption().isEmpty());
    EXPECT_TRUE(page.showFavorite());
    EXPECT_TRUE(page.hasInfo());
    EXPECT_FALSE(page.hasTrailer());

    // Without files: no info, nothing to play.
    source->details[QStringLiteral("heat")].versions.clear();
    // The new state is watched and carries no position, so the caption changes to "Watched" and
    // the progress goes away.
    source->details[QStringLiteral("heat")].summary.userState = UserState{true, std::nullopt, std::nullopt};
    page.retry();
    world.turn();
    EXPECT_FALSE(page.hasInfo());
    EXPECT_FALSE(page.canPlay());
    EXPECT_EQ(page.watchedCaption(), QStringLiteral("Watched"));
    // A negative progress means there is none to show, which keeps it apart from a real position
    // of 0.
    EXPECT_LT(page.progress(), 0);

    // A clip under half a minute has no runtime tag rather than "0m".
    source->details[QStringLiteral("heat")].summary.durationSeconds = 20;
    page.retry();
    world.turn();
    EXPECT_EQ(page.tags(), (QStringList{QStringLiteral("R"), QStringLiteral("Crime")}));

    // An id the source has no detail for must end in the error state with the film page's own
    // title, not stay on loading.
    MovieDetailModel missing;
    missing.setSourceId(source->id().value);
    missing.setItemId(QStringLiteral("nope"));
    missing.startWith(world.container());
    world.turn();
    EXPECT_EQ(missing.state(), QStringLiteral("error"));
    EXPECT_EQ(missing.errorTitle(), QStringLiteral("Failed to load movie"));
}

// Checks the order of precedence for the opening choice: an episode or season named by the route
// wins over the server's next-up, which is used when the show itself is opened.
TEST_F(DetailScreensTest, TheShowPageChoosesItsSeasonAndEpisode) {
    seasons({1, 2, 3});
    // Index 1 is the second episode, "3-2". A next-up outside the first season, and not first in
    // its own, cannot be mistaken for the fallback choice.
    ItemSummary next = source->childrenById[QStringLiteral("s3")][1];
    source->nextUpByShow[QStringLiteral("show")] = next;
    world.start();

    // Plainly opened: the server's next-up.
    auto plain = open(ItemKind::show, QStringLiteral("show"));
    ASSERT_EQ(plain->state(), QStringLiteral("content")) << plain->errorText().toStdString();
    EXPECT_EQ(plain->selectedSeason(), 3);
    ASSERT_TRUE(plain->heroEpisode());
    EXPECT_EQ(plain->heroEpisode()->id(), QStringLiteral("3-2"));
    EXPECT_EQ(plain->badge(), QStringLiteral("Next Up · S3 E2"));
    plain.reset();

    // From an episode location: that episode, whatever the next-up.
    auto fromEpisode = open(ItemKind::episode, QStringLiteral("2-3"));
    // The next-up is still scripted as "3-2", so landing in season 2 shows that the route decided.
    // The badge also loses its "Next Up" prefix.
    EXPECT_EQ(fromEpisode->selectedSeason(), 2);
    ASSERT_TRUE(fromEpisode->heroEpisode());
    EXPECT_EQ(fromEpisode->heroEpisode()->id(), QStringLiteral("2-3"));
    EXPECT_EQ(fromEpisode->badge(), QStringLiteral("S2 · E3"));
    fromEpisode.reset();

    // From a season location: its first episode.
    auto fromSeason = open(ItemKind::season, QStringLiteral("s1"));
    EXPECT_EQ(fromSeason->selectedSeason(), 1);
    EXPECT_EQ(fromSeason->heroEpisode()->id(), QStringLiteral("1-1"));

    // Another chip shows that season's first episode.
    fromSeason->selectSeason(2);
    world.turn();
    EXPECT_EQ(fromSeason->heroEpisode()->id(), QStringLiteral("2-1"));
    EXPECT_EQ(fromSeason->episodes().size(), 3);
    fromSeason->selectEpisode(QStringLiteral("2-2"));
    world.turn();
    EXPECT_EQ(fromSeason->heroEpisode()->id(), QStringLiteral("2-2"));
}

// The season actions mark the whole chosen season through the source; they
// are offered only where the source keeps watched states, and a failed write
// says so and puts the marks back.
TEST_F(DetailScreensTest, TheSeasonActionsMarkTheChosenSeason) {
    seasons({1, 2});
    world.start();
    auto page = open(ItemKind::season, QStringLiteral("s2"));
    ASSERT_EQ(page->state(), QStringLiteral("content")) << page->errorText().toStdString();
    EXPECT_TRUE(page->seasonActionsShown());
    QStringList toasts;
    // The connection has no receiver object and so lasts as long as the page; the captured list
    // has to be there for any toast the page sends.
    QObject::connect(page.get(), &DetailPageModel::toastRequested, [&](const QString& text, const QString&) { toasts << text; });
    // Counts the marks the page itself shows, as toBool() adds 0 or 1 for each episode. The
    // source's event log is checked separately.
    const auto watchedMarks = [&] {
        int n = 0;
        for (const QVariant& e : page->episodes()) n += e.toMap()[QStringLiteral("watched")].toBool();
        return n;
    };

    struct Case {
        const char* value;
        const char* written;  // none: nothing asked of the source
        int marked;
    };
    // The rows run on one page and build on each other: the first marks 3 episodes, the second
    // clears them to 0, and the unknown action must leave that 0 alone. Reordering them changes
    // the expected counts.
    for (const Case& c : {Case{"season_watched", "setWatched s2=1", 3}, Case{"season_unwatched", "setWatched s2=0", 0},
                          Case{"season_everything", nullptr, 0}}) {
        SCOPED_TRACE(c.value);
        // Without clearing the log, a write from an earlier row could satisfy this row's check, or
        // break the row that expects no write.
        source->events.clear();
        page->seasonAction(QString::fromLatin1(c.value));
        for (int i = 0; i < 4; ++i) world.turn();
        if (c.written)
            EXPECT_TRUE(source->events.contains(QString::fromLatin1(c.written))) << source->events.join(u'|').toStdString();
        else
            EXPECT_TRUE(source->events.filter(QStringLiteral("setWatched")).isEmpty());
        EXPECT_EQ(watchedMarks(), c.marked);
    }
    EXPECT_TRUE(toasts.isEmpty());

    // From here the write fails. No episode is marked beforehand, so a count of 0 afterwards means
    // that any mark shown early was taken back.
    source->scripts[QStringLiteral("setWatched")].error = std::make_exception_ptr(SourceException(SourceErrorKind::server));
    page->seasonAction(QStringLiteral("season_watched"));
    for (int i = 0; i < 4; ++i) world.turn();
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Could not update season watched status")});
    EXPECT_EQ(watchedMarks(), 0);
    // The page keeps a bare pointer to its container, so it is destroyed before the world is
    // restarted.
    page.reset();

    // Without watched states there is nothing to mark.
    source->capabilitySet = {SourceCapability::favorites, SourceCapability::nextUp};
    world.restart();
    auto plain = open(ItemKind::season, QStringLiteral("s2"));
    EXPECT_FALSE(plain->seasonActionsShown());
}

// With no next-up scripted and no season 1 to fall back on, the page has to take the first season
// in the list. Numbers such as 2019 are ordinary season numbers here and appear in the label
// unchanged.
TEST_F(DetailScreensTest, AShowWithoutSeasonOneOpensOnItsFirstListedSeason) {
    seasons({2019, 2020});
    world.start();
    auto page = open(ItemKind::show, QStringLiteral("show"));
    EXPECT_EQ(page->selectedSeason(), 2019);
    ASSERT_TRUE(page->heroEpisode());
    EXPECT_EQ(page->heroEpisode()->id(), QStringLiteral("2019-1"));
    EXPECT_EQ(page->seasons().size(), 2);
    EXPECT_EQ(page->seasons()[0].toMap()[QStringLiteral("label")].toString(), QStringLiteral("Season 2019"));
}

TEST_F(DetailScreensTest, MediaInfoSheetLines) {
    MediaFileInfo file;
    file.fileName = QStringLiteral("Heat.mkv");
    file.container = QStringLiteral("mkv");
    // 1536 bytes is 1.5 × 1024, so the expected "1.5 KB" shows that sizes are counted in steps of
    // 1024.
    file.size = 1536;
    file.duration = 3600;
    // Just under a million: 999.999 rounds to 1000 but keeps the kbps unit, so the line reads
    // "1000 kbps".
    file.bitrate = 999'999;
    file.resolution = QStringLiteral("2160p");
    file.codec = QStringLiteral("hevc");
    MediaStream video;
    video.index = 0;
    video.codec = QStringLiteral("hevc");
    video.width = 3840;
    video.height = 2160;
    video.frameRate = 23.976;
    video.bitDepth = 10;
    MediaStream audio;
    audio.index = 1;
    audio.type = MediaStreamType::audio;
    audio.codec = QStringLiteral("ac3");
    audio.channels = 6;
    audio.channelLayout = QStringLiteral("5.1");
    audio.sampleRate = 48000;
    audio.isDefault = true;
    // Copies the first audio stream and then removes its layout and sample rate, so the row must
    // shrink to "2 ch" without leaving empty separators behind.
    MediaStream second = audio;
    second.index = 2;
    second.isDefault = false;
    second.channels = 2;
    second.channelLayout.reset();
    second.sampleRate.reset();
    file.streams = std::vector<MediaStream>{video, audio, second};
    MediaFileInfo bare;
    // This file's streams are left unset, which differs from a list with nothing in it: the sheet
    // reports them as pending.
    bare.externalSubtitles = {SubtitleTrack{.trackId = QStringLiteral("t1"), .format = QStringLiteral("srt")}};

    MediaInfoModel sheet;
    sheet.setFiles({file, bare});
    ASSERT_EQ(sheet.versions().size(), 2);
    EXPECT_EQ(sheet.versions()[0].toMap()[QStringLiteral("label")].toString(), QStringLiteral("2160p HEVC · 1.5 KB"));
    EXPECT_EQ(sheet.file()[QStringLiteral("line")].toString(), QStringLiteral("MKV · 1.5 KB · 1h 0m · 1000 kbps"));
    const QVariantList sections = sheet.sections();
    // A section appears only when it has something to list, so there is no subtitles header here.
    // The count is added for two audio streams but not for the single video stream.
    ASSERT_EQ(sections.size(), 3);
    EXPECT_EQ(sections[0].toMap()[QStringLiteral("header")].toString(), QStringLiteral("FILE"));
    EXPECT_EQ(sections[1].toMap()[QStringLiteral("header")].toString(), QStringLiteral("VIDEO"));
    EXPECT_EQ(sections[2].toMap()[QStringLiteral("header")].toString(), QStringLiteral("AUDIO · 2"));
    const QVariantMap tile = sections[1].toMap()[QStringLiteral("items")].toList()[0].toMap();
    EXPECT_TRUE(tile[QStringLiteral("lines")].toStringList().contains(QStringLiteral("3840 × 2160 · 23.976 fps · 10-bit")));
    const QVariantList rows = sections[2].toMap()[QStringLiteral("items")].toList();
    EXPECT_EQ(rows[0].toMap()[QStringLiteral("detail")].toString(), QStringLiteral("5.1 (6 ch) · 48 kHz"));
    EXPECT_EQ(rows[0].toMap()[QStringLiteral("flags")].toString(), QStringLiteral("Default"));
    EXPECT_EQ(rows[1].toMap()[QStringLiteral("detail")].toString(), QStringLiteral("2 ch"));
    EXPECT_FALSE(sheet.streamsPending());

    // The second file: only a subtitle beside it, streams never read.
    sheet.select(1);
    const QVariantList other = sheet.sections();
    ASSERT_EQ(other.size(), 2);
    EXPECT_EQ(other[1].toMap()[QStringLiteral("header")].toString(), QStringLiteral("SUBTITLES"));
    EXPECT_TRUE(sheet.streamsPending());
    // A shorter list after a refetch shows its last file.
    sheet.select(5);
    sheet.setFiles({file});
    EXPECT_EQ(sheet.selected(), 0);
    sheet.setFiles({});
    EXPECT_TRUE(sheet.sections().isEmpty());
}

}  // namespace
}  // namespace tavro

namespace tavro {
namespace {

using test::spinUntil;

// Adds a film whose match the source lets be edited. Unlike its base, SetUp here starts the world,
// so the tests script only what is read afterwards, such as search answers and errors.
class FixMatchTest : public DetailScreensTest {
protected:
    void SetUp() override {
        DetailScreensTest::SetUp();
        source->capabilitySet.insert(SourceCapability::matchEditing);
        source->matchEditable = {QStringLiteral("heat")};
        ItemDetail heat;
        heat.summary = test::summary(source->id(), QStringLiteral("heat"));
        heat.summary.title = QStringLiteral("Heat");
        source->details[QStringLiteral("heat")] = heat;
        world.start();
    }

    // startWith already begins a search for the title, so the sheet may come back busy and callers
    // wait on busy(). The item is "heat" whatever the title is; the title only feeds the search.
    std::unique_ptr<FixMatchModel> sheet(const QString& title, ItemKind kind = ItemKind::movie) {
        auto model = std::make_unique<FixMatchModel>();
        model->setSourceId(source->id().value);
        model->setKind(toName(kind));
        model->setItemId(QStringLiteral("heat"));
        model->setTitle(title);
        model->startWith(world.container());
        return model;
    }

    static TmdbCandidate candidate(qint64 id, const QString& title, std::optional<int> year) {
        TmdbCandidate c;
        c.id = id;
        c.title = title;
        c.year = year;
        return c;
    }

};

// Three conditions must hold together: the item is editable, the source has the capability, and it
// really hands out the editing interface. Each is taken away alone.
TEST_F(FixMatchTest, TheActionIsOfferedOnlyWhereTheSourceEditsThisItemsMatch) {
    const ItemRef heat{source->id(), ItemKind::movie, QStringLiteral("heat")};
    const ItemRef other{source->id(), ItemKind::movie, QStringLiteral("other")};
    EXPECT_TRUE(canFixMatch(*source, heat));
    EXPECT_FALSE(canFixMatch(*source, other));  // files not in the catalog
    source->capabilitySet.remove(SourceCapability::matchEditing);
    EXPECT_FALSE(canFixMatch(*source, heat));
    // The capability is put back first, so that the last refusal can come only from the withheld
    // interface.
    source->capabilitySet.insert(SourceCapability::matchEditing);
    source->withheld.insert(std::type_index(typeid(MatchEditing)));
    EXPECT_FALSE(canFixMatch(*source, heat));
}

TEST_F(FixMatchTest, OpensWithASearchForTheTitleAndSendsOnlyAWholeYear) {
    source->matchCandidates = {candidate(1, QStringLiteral("Heat"), 1995), candidate(2, QStringLiteral("Heat"), std::nullopt)};
    // The spaces around the title check trimming: the searches logged below ask for "Heat" alone.
    auto model = sheet(QStringLiteral("  Heat "));
    ASSERT_TRUE(spinUntil([&] { return !model->busy(); }));
    ASSERT_EQ(model->results().size(), 2);
    EXPECT_EQ(model->results()[0].toMap()[QStringLiteral("year")].toString(), QStringLiteral("1995"));
    EXPECT_EQ(model->results()[1].toMap()[QStringLiteral("year")].toString(), QString());
    // "19a5" is not a whole number, so no year is sent, shown as "-" in the log. Reading only its
    // leading digits would have searched for the year 19.
    const struct { const char* year; const char* sent; } rows[] = {{"1995", "Heat|1995"}, {"19a5", "Heat|-"}, {"", "Heat|-"}};
    for (const auto& row : rows) {
        model->setYear(QString::fromUtf8(row.year));
        model->search();
        ASSERT_TRUE(spinUntil([&] { return !model->busy(); }));
        // Opening the sheet and the earlier rows logged searches too, so only the last entry
        // belongs to this row.
        EXPECT_EQ(source->events.filter(QStringLiteral("searchMatches Heat")).last(),
                  QStringLiteral("searchMatches ") + QString::fromUtf8(row.sent));
    }
    // Nothing but spaces: no search, from the start either.
    const qsizetype before = source->events.size();
    model->setTitle(QStringLiteral("   "));
    model->search();
    auto blank = sheet(QStringLiteral("  "));
    world.turn();
    EXPECT_EQ(source->events.size(), before);
    EXPECT_FALSE(blank->busy());
}

TEST_F(FixMatchTest, OnlyTheNewestSearchAnswersAndAPickIgnoresARunningSearch) {
    // One completer for each query lets the test answer the searches in an order of its choosing.
    // The keys are made up front, so the lookup in the hook finds them.
    std::map<QString, Completer> held{{QStringLiteral("first"), Completer()}, {QStringLiteral("second"), Completer()},
                                      {QStringLiteral("third"), Completer()}};
    // A coroutine lambda's captures live in the closure, not in the coroutine's frame, so the hook
    // has to stay installed while a search is suspended.
    source->matchSearchHook = [&held](QString query, std::optional<int>) -> QCoro::Task<std::vector<TmdbCandidate>> {
        co_await held[query].future();
        // The candidate's id is the length of the query, so the write tells which search was
        // picked: "second" gives 6, "first" and "third" give 5.
        co_return std::vector<TmdbCandidate>{candidate(query.size(), query, std::nullopt)};
    };
    auto model = sheet(QStringLiteral("first"));
    model->setTitle(QStringLiteral("second"));
    model->search();
    // The newer search is answered while the older one is still held. The sheet is idle at that
    // point, although the first search has not returned.
    held[QStringLiteral("second")].complete();
    ASSERT_TRUE(spinUntil([&] { return !model->busy(); }));
    held[QStringLiteral("first")].complete();  // answers late: dropped
    world.turn();
    ASSERT_EQ(model->results().size(), 1);
    EXPECT_EQ(model->results()[0].toMap()[QStringLiteral("title")].toString(), QStringLiteral("second"));

    // A pick while a search runs: the search's answer changes nothing.
    bool finished = false;
    QObject::connect(model.get(), &FixMatchModel::finished, [&finished](bool changed) { finished = changed; });
    model->setTitle(QStringLiteral("third"));
    model->search();
    // The third search is still held, so the list shows the answer to "second", and index 0 picks
    // from that.
    model->pick(0);
    ASSERT_TRUE(spinUntil([&] { return finished; }));
    EXPECT_EQ(source->events.filter(QStringLiteral("setMatch heat=")).first(), QStringLiteral("setMatch heat=6"));
    // Answered only after the pick has finished; the results must still be those of "second".
    held[QStringLiteral("third")].complete();
    world.turn();
    EXPECT_EQ(model->results()[0].toMap()[QStringLiteral("title")].toString(), QStringLiteral("second"));
}

TEST_F(FixMatchTest, AFailedSearchOrPickShowsItsTextAndAMovedItemLeavesThePage) {
    // Scripted before the sheet is made, because its first search starts as it opens.
    source->scripts[QStringLiteral("searchMatches")].error =
        std::make_exception_ptr(SourceException(SourceErrorKind::unreachable));
    auto model = sheet(QStringLiteral("Heat"));
    ASSERT_TRUE(spinUntil([&] { return !model->busy(); }));
    EXPECT_FALSE(model->failure().isEmpty());
    EXPECT_FALSE(model->noResults());  // the failure, not "No matches found"

    source->scripts[QStringLiteral("searchMatches")].error = nullptr;
    source->matchCandidates = {};
    // A new search that succeeds clears the earlier failure text, and only then may an empty list
    // count as no results.
    model->search();
    ASSERT_TRUE(spinUntil([&] { return !model->busy(); }));
    EXPECT_TRUE(model->failure().isEmpty());
    EXPECT_TRUE(model->noResults());

    // Removing a match goes through the same scripted call as setting one. When it fails, the
    // sheet shows the text and does not report that it finished, so it can stay open.
    source->scripts[QStringLiteral("setMatch")].error =
        std::make_exception_ptr(SourceException(SourceErrorKind::unsupported));
    bool finished = false;
    QObject::connect(model.get(), &FixMatchModel::finished, [&finished](bool) { finished = true; });
    model->unmatch();
    ASSERT_TRUE(spinUntil([&] { return !model->busy(); }));
    EXPECT_FALSE(model->failure().isEmpty());
    EXPECT_FALSE(finished);

    // After the change the page re-reads its item: gone under its id, it leaves;
    // another failure keeps it.
    auto page = std::make_unique<MovieDetailModel>();
    page->setSourceId(source->id().value);
    page->setKind(QStringLiteral("movie"));
    page->setItemId(QStringLiteral("heat"));
    page->startWith(world.container());
    world.turn();
    EXPECT_TRUE(page->canFixMatch());
    int left = 0;
    QObject::connect(page.get(), &DetailPageModel::leaveRequested, [&left] { ++left; });
    // Counts reads of this one item, which lets the test wait until the recheck has really asked
    // the source.
    const auto itemReads = [&] { return source->events.count(QStringLiteral("item heat")); };
    source->scripts[QStringLiteral("item")].error = std::make_exception_ptr(SourceException(SourceErrorKind::server));
    const qsizetype before = itemReads();
    page->recheckAfterFixMatch();
    // No leave request has been sent before the read either, so checking at once would prove
    // nothing. The wait, and the turn after it, let the server error reach the page first.
    ASSERT_TRUE(spinUntil([&] { return itemReads() > before; }));
    world.turn();
    EXPECT_EQ(left, 0);
    // Only notFound says that the item is gone under its id, and so it is the one of the two
    // errors that makes the page ask to leave, exactly once.
    source->scripts[QStringLiteral("item")].error = std::make_exception_ptr(SourceException(SourceErrorKind::notFound));
    page->recheckAfterFixMatch();
    ASSERT_TRUE(spinUntil([&] { return left == 1; }));
}

}  // namespace
}  // namespace tavro
