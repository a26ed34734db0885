/*
 * Runs FileMatcher against in-memory stores, a fake clock and a scripted lookup, and checks what
 * ends up in the index, the progress store and the shared watch and pin records. A test adds
 * parsed files, scripts answers by query, starts a pass or a pin, then reads the stores back. With
 * no lookup held open, a pass has to finish inside the call that starts it, since nothing here
 * waits for it. Holding the lookup suspends a pass midway, which is how overlapping pins and the
 * limit on parallel lookups are tested. Time moves only when a test advances the clock, so whether
 * a file is newer than a match is decided by the test.
 */
#include "player/core/sources/files/match/file_matcher.h"

#include "player/core/sources/files/files_ids.h"
#include "player/core/sources/files/files_test_support.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/boxes/box.h"
#include "tests/support/log_capture.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::startTask;

// The metadata lookup with scripted answers; lookups can be held open.
class ScriptedRelay : public RelayTmdb {
public:
    // The four overrides below answer from memory and never call the base, so the base's address
    // plays no part in them.
    ScriptedRelay() : RelayTmdb(QStringLiteral("http://127.0.0.1:1")) {}

    // Film and series searches share this map. A query without an entry yields an empty list,
    // which the matcher sees as an answer with no candidates, not as a failure.
    std::map<QString, std::vector<TmdbCandidate>> results;  // by query
    // What show() can draw episodes from. An id that was not scripted counts as a show with no
    // known seasons.
    std::map<qint64, MatchedShow> shows;
    // Makes searches and detail lookups alike throw RelayUnavailable. It is read after the hold,
    // so a test may still change it while lookups wait.
    bool unavailable = false;
    // While set, lookups stop in enter() until it completes. Complete it before resetting it: a
    // reset alone would drop the completer that suspended lookups wait on.
    std::optional<Completer> hold;
    int inFlight = 0;
    int maxInFlight = 0;
    // Counts a search as it starts, so held and failed ones are included.
    int searches = 0;
    // Filled after enter() returns, so a show lookup that fails leaves no entry.
    std::vector<std::pair<qint64, std::vector<int>>> showCalls;

    QCoro::Task<std::vector<TmdbCandidate>> searchMovies(QString query, std::optional<int>) override {
        co_return co_await lookup(query);
    }
    QCoro::Task<std::vector<TmdbCandidate>> searchShows(QString query, std::optional<int>) override {
        co_return co_await lookup(query);
    }
    // The title is built from the id, so "Movie 949" in the index proves that the details came
    // from this call and not from the search candidate, which is titled "Heat".
    QCoro::Task<MatchedMovie> movie(qint64 id) override {
        co_await enter();
        co_return MatchedMovie{id, QStringLiteral("Movie %1").arg(id)};
    }
    QCoro::Task<MatchedShow> show(qint64 id, std::vector<int> seasons) override {
        co_await enter();
        showCalls.emplace_back(id, seasons);
        MatchedShow out{id, QStringLiteral("Show %1").arg(id)};
        const MatchedShow& known = shows[id];
        // A season that was asked for but is unknown is returned as an empty season rather than
        // left out. The matcher can then store it and tell "asked, nothing there" from "not asked
        // yet".
        for (int s : seasons) out.setSeason(s, known.season(s) ? known.season(s)->episodes : std::vector<MatchedEpisode>{});
        co_return out;
    }

private:
    QCoro::Task<void> enter() {
        ++inFlight;
        maxInFlight = std::max(maxInFlight, inFlight);
        if (hold) {
            auto wait = hold->wait();
            co_await wait;
        }
        // Lowered before the throw, so a failed lookup does not stay in the count.
        --inFlight;
        if (unavailable) throw RelayUnavailable(QStringLiteral("/tmdb/movies/search: HTTP 503"));
    }
    QCoro::Task<std::vector<TmdbCandidate>> lookup(QString query) {
        ++searches;
        co_await enter();
        // Read after the wait, so an answer scripted while the search is held still counts.
        co_return results[query];
    }
};

// Members are destroyed in reverse order. The matcher comes last and the clock first because the
// matcher keeps only a reference to the clock; the box likewise has to precede the index built on
// it.
class FileMatcherTest : public ::testing::Test {
protected:
    FakeClock clock;
    std::shared_ptr<Box> box = Box::inMemory(QStringLiteral("files_index"));
    std::shared_ptr<FileLibraryIndex> index = std::make_shared<FileLibraryIndex>(box, QStringLiteral("flocal"));
    std::shared_ptr<test::CountingNames> names = std::make_shared<test::CountingNames>();
    std::shared_ptr<ScriptedRelay> relay = std::make_shared<ScriptedRelay>();
    std::shared_ptr<PersistentPlaybackProgressStore> progress =
        std::make_shared<PersistentPlaybackProgressStore>(Box::inMemory(QStringLiteral("playback_progress")));
    std::shared_ptr<InMemoryPeerSyncStore> sync = std::make_shared<InMemoryPeerSyncStore>();
    SourceId sourceId = SourceId::of(QStringLiteral("flocal"), QStringLiteral("owner"), QStringLiteral("local"));
    int changes = 0;
    int libraryChanges = 0;
    std::shared_ptr<FileMatcher> matcher;

    void SetUp() override { matcher = make(false); }

    // Each call builds a new matcher over the same stores. Tests use this to act out a restart, or
    // to put a read-only matcher beside the normal one.
    std::shared_ptr<FileMatcher> make(bool readOnly) {
        FileMatcher::Hooks hooks;
        hooks.onChanged = [this]() -> QCoro::Task<void> {
            ++changes;
            co_return;
        };
        hooks.onLibraryChanged = [this]() -> QCoro::Task<void> {
            ++libraryChanges;
            co_return;
        };
        // An empty lambda rather than an unset hook, because calling an empty std::function
        // throws.
        hooks.onSyncChanged = [] {};
        return std::make_shared<FileMatcher>(index, names, relay, progress, sync, sourceId, readOnly, hooks, clock);
    }

    // A file whose name parses as `title` (a film) or "<title>.S<s>E<e>[E<end>]".
    IndexedFile addFile(const QString& path, const QString& title, std::optional<int> season = {},
                        std::optional<int> episode = {}, std::optional<int> end = {}) {
        IndexedFile f;
        f.key = fileKeyOf(QStringLiteral("r1"), path);
        f.rootId = QStringLiteral("r1");
        f.path = path;
        f.size = 1;
        f.modified = clock.now();
        // Both times come from the fake clock, so a file added after an advance is newer than any
        // match stored before it.
        f.firstSeen = clock.now();
        const bool episodic = season.has_value();
        // The group key: a film "Heat" gets "heat|", an episode of "Show" gets "tv:show|". Files
        // with the same title and kind therefore fall into one group, and tests address groups by
        // these strings.
        f.parsed = ParsedName{path, episodic, title, (episodic ? QStringLiteral("tv:") : QString()) + title.toLower() + u'|'};
        f.parsed->season = season;
        f.parsed->episode = episode;
        f.parsed->episodeEnd = end;
        f.parsedAs = FilesLibraryKind::mixed;
        index->putFiles({f});
        return f;
    }

    // The media type is "movie" whatever the item is, even when a test saves the position of an
    // episode file.
    void saveProgress(const QString& itemId, int position, int duration = 100) {
        progress->save(LocalPlaybackProgress{sourceId.value, itemId, QStringLiteral("movie"), position, duration,
                                             clock.now(), std::nullopt});
    }

    // Use only with no hold set, or the pass stays suspended and the check fails. A failed ASSERT
    // here leaves this helper, not the calling test.
    void matchNow() {
        auto run = startTask(matcher->matchPending());
        ASSERT_TRUE(run->done);
        run->value();
    }
};

TEST_F(FileMatcherTest, AProvisionalFilmKeepsItsStateWhenTheRelayAnswersLater) {
    addFile(QStringLiteral("Heat.mkv"), QStringLiteral("Heat"));
    const QString provisional = provisionalKey(QStringLiteral("heat|"));
    relay->unavailable = true;
    test::LogCapture log;
    matchNow();
    // No answer is not the same as no match: nothing is stored, so the next pass asks again.
    EXPECT_EQ(index->group(QStringLiteral("heat|")), nullptr);
    EXPECT_TRUE(log.joined().contains(
        QStringLiteral("[FileMatcher] heat| stays provisional: RelayUnavailable(/tmdb/movies/search: HTTP 503)")));
    // "Matched 1 of 1" counts groups worked through, including unanswered ones. The time is 0s
    // because the fake clock stands still during the pass.
    EXPECT_TRUE(log.joined().contains(QStringLiteral("matched 1 of 1 groups in 0s: 0 found, 0 with no match, 1 not answered")));

    saveProgress(provisional, 40);
    index->setWatched(provisional, true);
    relay->unavailable = false;
    relay->results[QStringLiteral("Heat")] = {TmdbCandidate{949, QStringLiteral("Heat")}};
    clock.advance(std::chrono::seconds(5));
    matchNow();
    ASSERT_TRUE(index->group(QStringLiteral("heat|")));
    EXPECT_EQ(index->group(QStringLiteral("heat|"))->tmdbId, 949);
    EXPECT_EQ(index->movie(949)->title, QStringLiteral("Movie 949"));
    // Moved, not copied: the provisional id is gone once the group has a real one.
    EXPECT_FALSE(progress->get(sourceId.value + u'|' + provisional));
    EXPECT_EQ(progress->get(sourceId.value + QStringLiteral("|949"))->positionSeconds, 40);
    EXPECT_TRUE(index->watched().contains(QStringLiteral("949")));
    EXPECT_FALSE(index->watched().contains(provisional));
    // The shared record is seeded from the local state.
    const auto record = sync->watchRecord(QStringLiteral("tmdb:movie:949"));
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->watched);
    EXPECT_EQ(record->positionSeconds, 40);
    // One call over both passes, though the first one ran a lookup too.
    EXPECT_EQ(changes, 1);

    // Nothing left to do: no lookups and no log line.
    const int searches = relay->searches;
    test::LogCapture quiet;
    matchNow();
    EXPECT_EQ(relay->searches, searches);
    EXPECT_FALSE(quiet.joined().contains(QStringLiteral("[FileMatcher]")));
}

// Without the lookup, a pass names a group only the first time it looks it
// up and counts the rest: restarts of a library the lookup never answered
// write one line, not one per title.
TEST_F(FileMatcherTest, AGroupTheLookupCannotAnswerIsNamedOnceAndCountedEveryPass) {
    for (const char* title : {"Heat", "Ronin", "Alien"}) addFile(QString::fromLatin1(title) + QStringLiteral(".mkv"), QString::fromLatin1(title));
    addFile(QStringLiteral("Show.S01E01.mkv"), QStringLiteral("Show"), 1, 1);
    // Matched at an earlier pass; a file of it changes after that.
    const IndexedFile matched = addFile(QStringLiteral("Brazil.mkv"), QStringLiteral("Brazil"));
    // The match carries the same time as the file, so the file is not newer and the first pass
    // leaves this group alone. That is why it reports 4 groups, not 5.
    index->putGroup(GroupMatch{QStringLiteral("brazil|"), false, 68, false, clock.now(), {}});
    relay->unavailable = true;
    const QString failure = QStringLiteral("RelayUnavailable(/tmdb/movies/search: HTTP 503)");
    auto ownLines = [](const test::LogCapture& log) {
        QStringList lines;
        for (const QString& line : log.lines())
            if (line.contains(QStringLiteral(" stays provisional: "))) lines << line;
        return lines;
    };

    {
        test::LogCapture log;
        matchNow();
        EXPECT_EQ(ownLines(log), (QStringList{QStringLiteral("[FileMatcher] heat| stays provisional: ") + failure,
                                              QStringLiteral("[FileMatcher] ronin| stays provisional: ") + failure,
                                              QStringLiteral("[FileMatcher] alien| stays provisional: ") + failure,
                                              QStringLiteral("[FileMatcher] tv:show| stays provisional: ") + failure}));
        EXPECT_TRUE(log.lines().contains(QStringLiteral("[FileMatcher] 4 groups stay provisional: ") + failure));
    }
    // The scan records its time after matching; then the application starts
    // again over the same index, still without the lookup.
    clock.advance(std::chrono::seconds(1));
    // With this time stored, the earlier files no longer count as new: they were first seen at 0s
    // and the scan is at 1s. The one-second advance is what puts the scan strictly after them.
    index->setLastScanAt(clock.now());
    clock.advance(std::chrono::hours(1));
    IndexedFile changed = matched;
    // Now later than the stored match, so the group needs a lookup again although it already has
    // an id.
    changed.modified = clock.now();
    index->putFiles({changed});
    // A new matcher remembers nothing, so whether a group was already named has to come from the
    // index.
    matcher = make(false);
    {
        test::LogCapture log;
        matchNow();
        EXPECT_EQ(ownLines(log), QStringList{});
        EXPECT_TRUE(log.lines().contains(QStringLiteral("[FileMatcher] 5 groups stay provisional: ") + failure))
            << log.joined().toStdString();
        EXPECT_TRUE(log.joined().contains(QStringLiteral("matched 5 of 5 groups in 0s: 0 found, 0 with no match, 5 not answered")));
    }
    EXPECT_EQ(index->group(QStringLiteral("brazil|"))->tmdbId, 68);  // kept as it was

    // A film added since then is looked up for the first time.
    addFile(QStringLiteral("Arrival.mkv"), QStringLiteral("Arrival"));
    {
        test::LogCapture log;
        matchNow();
        // Arrival was first seen an hour after the recorded scan, so it alone is named. The total
        // is the previous 5 plus this one.
        EXPECT_EQ(ownLines(log), QStringList{QStringLiteral("[FileMatcher] arrival| stays provisional: ") + failure});
        EXPECT_TRUE(log.lines().contains(QStringLiteral("[FileMatcher] 6 groups stay provisional: ") + failure));
    }
}

TEST_F(FileMatcherTest, NoGoodCandidateGivesPerFileItemsUntilAFileIsNewer) {
    const IndexedFile a = addFile(QStringLiteral("Obscure/a.mkv"), QStringLiteral("Obscure"));
    const IndexedFile b = addFile(QStringLiteral("Obscure/b.mkv"), QStringLiteral("Obscure"));
    saveProgress(provisionalKey(QStringLiteral("obscure|")), 50);
    // Nothing is scripted for "Obscure", so the search succeeds with an empty list and a match
    // without an id is stored.
    matchNow();
    const GroupMatch* m = index->group(QStringLiteral("obscure|"));
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->tmdbId);
    EXPECT_FALSE(m->pinned);
    // Each file of the film carries the position now.
    EXPECT_EQ(progress->get(sourceId.value + QStringLiteral("|f") + a.key)->positionSeconds, 50);
    EXPECT_EQ(progress->get(sourceId.value + QStringLiteral("|f") + b.key)->positionSeconds, 50);

    const int searches = relay->searches;
    // Time passing alone must not cause another search. The advance also makes c.mkv, added below,
    // newer than the attempt.
    clock.advance(std::chrono::seconds(10));
    matchNow();
    EXPECT_EQ(relay->searches, searches);
    addFile(QStringLiteral("Obscure/c.mkv"), QStringLiteral("Obscure"));  // seen after the attempt
    matchNow();
    EXPECT_EQ(relay->searches, searches + 1);
}

TEST_F(FileMatcherTest, AMultiEpisodeFileHandsItsStateToEveryEpisode) {
    const IndexedFile f = addFile(QStringLiteral("Show.S02E01E03.mkv"), QStringLiteral("Show"), 2, 1, 3);
    // Saved under the file's own id, the form that items of an unmatched group use.
    saveProgress(unmatchedFileId(f.key), 70);
    relay->results[QStringLiteral("Show")] = {TmdbCandidate{1399, QStringLiteral("Show")}};
    matchNow();
    // Only the season the file belongs to is requested. The relay returns it empty here, so the
    // three episode ids below come from the file's range, 1 to 3, not from an episode list.
    EXPECT_EQ(relay->showCalls.back(), (std::pair<qint64, std::vector<int>>{1399, {2}}));
    for (const char* id : {"1399-2-1", "1399-2-2", "1399-2-3"})
        EXPECT_EQ(progress->get(sourceId.value + u'|' + QString::fromLatin1(id))->positionSeconds, 70) << id;
    EXPECT_FALSE(progress->get(sourceId.value + QStringLiteral("|f") + f.key));
}

TEST_F(FileMatcherTest, APinThatLandsWhileTheLookupWaitsWins) {
    addFile(QStringLiteral("Heat.mkv"), QStringLiteral("Heat"));
    relay->results[QStringLiteral("Heat")] = {TmdbCandidate{949, QStringLiteral("Heat")}};
    relay->hold.emplace();
    auto automatic = startTask(matcher->matchPending());
    // The pass is now suspended inside its search, before it has stored anything.
    EXPECT_EQ(relay->inFlight, 1);

    // The user pins the group to another film meanwhile; its turn comes after
    // the waiting lookup, on the group's chain.
    auto pin = startTask(matcher->pin(QStringLiteral("heat|"), false, 5555));
    relay->hold->complete();
    relay->hold.reset();
    ASSERT_TRUE(automatic->done && pin->done);
    pin->value();
    const GroupMatch* m = index->group(QStringLiteral("heat|"));
    EXPECT_EQ(m->tmdbId, 5555);
    EXPECT_TRUE(m->pinned);
    // The pin was the user's choice, so its revision is the time of the shared record, not a
    // number passed in.
    EXPECT_EQ(m->pinRevision, sync->pinRecord(QStringLiteral("heat|"), false)->updatedAt);
    EXPECT_EQ(libraryChanges, 1);

    // A pin of the same group written meanwhile by another path is kept as well.
    addFile(QStringLiteral("Ronin.mkv"), QStringLiteral("Ronin"));
    relay->results[QStringLiteral("Ronin")] = {TmdbCandidate{8195, QStringLiteral("Ronin")}};
    relay->hold.emplace();
    auto second = startTask(matcher->matchPending());
    // Written straight to the index, past the group's chain, so only a fresh look at the index
    // after the lookup can notice it.
    index->putGroup(GroupMatch{QStringLiteral("ronin|"), false, 1, true, clock.now(), 1});
    relay->hold->complete();
    relay->hold.reset();
    ASSERT_TRUE(second->done);
    EXPECT_EQ(index->group(QStringLiteral("ronin|"))->tmdbId, 1);
    // The losing candidate leaves no film details behind either.
    EXPECT_EQ(index->movie(8195), nullptr);
}

TEST_F(FileMatcherTest, AtMostFourLookupsAreInFlight) {
    for (int i = 0; i < 10; ++i) addFile(QStringLiteral("f%1.mkv").arg(i), QStringLiteral("Title%1").arg(i));
    relay->hold.emplace();
    auto run = startTask(matcher->matchPending());
    // The other six groups wait before they reach the relay at all.
    EXPECT_EQ(relay->inFlight, 4);
    relay->hold->complete();
    relay->hold.reset();
    ASSERT_TRUE(run->done);
    EXPECT_EQ(relay->maxInFlight, 4);
    // With no candidates there are no detail lookups, so ten groups make exactly ten calls.
    EXPECT_EQ(relay->searches, 10);
}

TEST_F(FileMatcherTest, APinnedShowFetchesOnlyTheSeasonsItLacks) {
    addFile(QStringLiteral("Show.S01E01.mkv"), QStringLiteral("Show"), 1, 1);
    relay->shows[1399] = MatchedShow{1399, QStringLiteral("Show")};
    relay->shows[1399].setSeason(1, {MatchedEpisode{1, 1}});
    startTask(matcher->pin(QStringLiteral("tv:show|"), true, 1399))->value();
    // The first pin asks only for seasons that have files.
    EXPECT_EQ(relay->showCalls.back().second, std::vector<int>{1});

    addFile(QStringLiteral("Show.S02E01.mkv"), QStringLiteral("Show"), 2, 1);
    addFile(QStringLiteral("Show.S09E01.mkv"), QStringLiteral("Show"), 9, 1);  // the relay knows no season 9
    matchNow();
    // Season 1 is stored already, so only the two new ones are requested.
    EXPECT_EQ(relay->showCalls.back().second, (std::vector<int>{2, 9}));
    ASSERT_TRUE(index->show(1399)->season(9));
    EXPECT_TRUE(index->show(1399)->season(9)->episodes.empty());
    EXPECT_TRUE(index->show(1399)->season(1));  // kept from before
    const std::size_t calls = relay->showCalls.size();
    matchNow();
    EXPECT_EQ(relay->showCalls.size(), calls);  // an empty season is not asked for again
}

TEST_F(FileMatcherTest, PeerPinsAndUnpinsFollowTheirRevisions) {
    addFile(QStringLiteral("Heat.mkv"), QStringLiteral("Heat"));
    // Without recordSync the given revision, 100, is stored as it is.
    startTask(matcher->pin(QStringLiteral("heat|"), false, 949, 100, false))->value();
    EXPECT_EQ(index->group(QStringLiteral("heat|"))->pinRevision, 100);

    // An unpin has to be newer than the pin: at 100 against 100 the pin stays, at 101 it goes.
    // Unpinning keeps the id and only clears the flag.
    EXPECT_FALSE(startTask(matcher->applyRemoteUnpin(QStringLiteral("heat|"), 100))->value());
    EXPECT_TRUE(index->group(QStringLiteral("heat|"))->pinned);
    EXPECT_TRUE(startTask(matcher->applyRemoteUnpin(QStringLiteral("heat|"), 101))->value());
    EXPECT_FALSE(index->group(QStringLiteral("heat|"))->pinned);
    EXPECT_EQ(index->group(QStringLiteral("heat|"))->tmdbId, 949);

    // A pin record from a paired device is applied by the next pass.
    sync->putPin(PeerPinRecord{peerPinKey(QStringLiteral("heat|"), false), QStringLiteral("heat|"), false, std::nullopt,
                               true, 200, 1});
    matchNow();
    const GroupMatch* m = index->group(QStringLiteral("heat|"));
    EXPECT_TRUE(m->pinned);
    EXPECT_FALSE(m->tmdbId);
    EXPECT_EQ(m->pinRevision, 200);

    // A read-only matcher (lent folders) does nothing.
    auto lent = make(true);
    // Newer than revision 200, so only the read-only flag can be what refuses it.
    EXPECT_FALSE(startTask(lent->applyRemoteUnpin(QStringLiteral("heat|"), 999))->value());
    startTask(lent->pin(QStringLiteral("heat|"), false, 1))->value();
    EXPECT_FALSE(index->group(QStringLiteral("heat|"))->tmdbId);
}

TEST_F(FileMatcherTest, RematchingOneOfTwoGroupsOfATitleCopiesItsState) {
    addFile(QStringLiteral("Heat (1995).mkv"), QStringLiteral("Heat 1995"));
    addFile(QStringLiteral("Heat.Directors.Cut.mkv"), QStringLiteral("Heat DC"));
    // Both groups point at 949 and so share one saved position. Pinning one of them elsewhere must
    // not take that position from the other.
    index->putGroup(GroupMatch{QStringLiteral("heat 1995|"), false, 949, false, clock.now(), {}});
    index->putGroup(GroupMatch{QStringLiteral("heat dc|"), false, 949, false, clock.now(), {}});
    saveProgress(QStringLiteral("949"), 33);
    startTask(matcher->pin(QStringLiteral("heat dc|"), false, 1000))->value();
    // The other group still uses 949: its state is copied, not moved.
    EXPECT_EQ(progress->get(sourceId.value + QStringLiteral("|949"))->positionSeconds, 33);
    EXPECT_EQ(progress->get(sourceId.value + QStringLiteral("|1000"))->positionSeconds, 33);
}

}  // namespace
}  // namespace tavro
