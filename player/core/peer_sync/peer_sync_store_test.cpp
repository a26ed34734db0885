/*
 * Runs one set of conflict, stamping and roster rules against the in-memory and the persistent
 * store through a typed suite, then checks the persistent store alone for its box layout, clock
 * start and handling of unreadable values. Two times matter throughout: updatedAt decides which
 * version of a record wins, while landedAt is the store's own arrival stamp and drives the "since"
 * listings. The tests pass the current time in as a number, so the expected stamps are exact. Each
 * store call wrapped in runTask yields its result before the next step, and later assertions build
 * on the stamps left by earlier writes.
 */
#include "player/core/peer_sync/peer_sync_store.h"

#include "player/foundation/boxes/box.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <type_traits>

#include <memory>

namespace tavro {
namespace {

using test::LogCapture;
using test::runTask;

constexpr qint64 kNow = 1'700'000'000'000;

// Both stores must decide every conflict alike.
struct InMemoryMaker {
    std::shared_ptr<PeerSyncStoreBase> make() { return std::make_shared<InMemoryPeerSyncStore>(); }
};
// The box is a member, so a second make() on the same maker opens a new store over the same data.
// The arrival-order test uses this to imitate a reopened store.
struct PersistentMaker {
    std::shared_ptr<Box> box = Box::inMemory(QStringLiteral("peer_sync"));
    std::shared_ptr<PeerSyncStoreBase> make() { return std::make_shared<PersistentPeerSyncStore>(box); }
};

template <typename Maker>
class PeerSyncStoreTest : public ::testing::Test {
protected:
    // Must stay declared before store: members are initialised in declaration order, and store's
    // initialiser calls maker.make().
    Maker maker;
    std::shared_ptr<PeerSyncStoreBase> store = maker.make();

    PeerMergeResult merge(std::vector<PeerWatchRecord> watches, std::vector<PeerPinRecord> pins = {},
                          qint64 now = kNow) {
        return runTask(store->mergeRemote(now, std::move(watches), std::move(pins)));
    }
};

using Stores = ::testing::Types<InMemoryMaker, PersistentMaker>;
TYPED_TEST_SUITE(PeerSyncStoreTest, Stores);

// The trailing 0 is landedAt. An incoming record brings no useful arrival stamp, since the
// receiving store assigns its own.
PeerWatchRecord watch(const QString& key, bool watched, std::optional<int> pos, std::optional<int> dur, qint64 at) {
    return PeerWatchRecord{key, watched, pos, dur, at, 0};
}

PeerMember device(const QString& id, qint64 at, bool revoked = false) {
    return PeerMember{id, QStringLiteral("Device ") + id, QStringLiteral("linux"), std::nullopt, at, revoked};
}

// At equal updatedAt the fields are compared in a fixed order: watched, then position, then
// duration. Two devices that swap records can therefore agree on one winner whichever of them
// merges first.
TYPED_TEST(PeerSyncStoreTest, EqualTimesBreakTiesTheSameWayFromEitherSide) {
    struct Case {
        const char* name;
        PeerWatchRecord local;
        PeerWatchRecord incoming;
        bool incomingWins;
    };
    const QString k = QStringLiteral("tmdb:movie:1");
    // For example, 100 of 1000 against 100 of 2000 ties on time, flag and position, so the
    // duration decides and the incoming record wins. A full tie must report no change, or peers
    // would keep treating identical records as news.
    const Case cases[] = {
        {"watched beats unwatched", watch(k, false, 500, 1000, kNow), watch(k, true, std::nullopt, std::nullopt, kNow),
         true},
        {"unwatched loses to watched", watch(k, true, std::nullopt, std::nullopt, kNow), watch(k, false, 900, 1000, kNow),
         false},
        {"greater position", watch(k, false, 100, 1000, kNow), watch(k, false, 200, 1000, kNow), true},
        {"absent position counts below zero", watch(k, false, 0, 1000, kNow),
         watch(k, false, std::nullopt, 1000, kNow), false},
        {"equal positions: greater duration", watch(k, false, 100, 1000, kNow), watch(k, false, 100, 2000, kNow),
         true},
        {"all equal: the local record stays", watch(k, false, 100, 1000, kNow), watch(k, false, 100, 1000, kNow),
         false},
        {"older loses whatever it holds", watch(k, false, 0, 1000, kNow), watch(k, true, 999, 1000, kNow - 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case uses the same key, so each needs a new maker and an empty store. With a
        // shared store, the winner of the previous case would take part in the next one.
        TypeParam fresh;
        auto store = fresh.make();
        // The local side is planted through a merge too, which lets a case choose its exact
        // position, duration and time.
        runTask(store->mergeRemote(kNow, {c.local}, {}));
        const auto result = runTask(store->mergeRemote(kNow, {c.incoming}, {}));
        // The key is reported as changed only if the incoming record won, so the result set and
        // the stored fields must tell the same story.
        EXPECT_EQ(result.changedWatchKeys.contains(k), c.incomingWins);
        const auto stored = store->watchRecord(k);
        ASSERT_TRUE(stored);
        const PeerWatchRecord& expected = c.incomingWins ? c.incoming : c.local;
        EXPECT_EQ(stored->watched, expected.watched);
        EXPECT_EQ(stored->positionSeconds, expected.positionSeconds);
        EXPECT_EQ(stored->durationSeconds, expected.durationSeconds);
    }
}

TYPED_TEST(PeerSyncStoreTest, FutureTimesAreCappedSoALaterLocalChangeWins) {
    const QString k = QStringLiteral("tmdb:ep:5:1:2");
    // Ten minutes ahead is cut down to one minute past the receiver's now: kNow + 600'000 is
    // stored as kNow + 60'000.
    this->merge({watch(k, true, std::nullopt, std::nullopt, kNow + 10 * 60'000)});
    EXPECT_EQ(this->store->watchRecord(k)->updatedAt, kNow + 60'000);

    // One second past the cap, yet far below the time the peer claimed. Without the cap this write
    // would count as older and be dropped. Position 10 of 1000 is under the 0.9 threshold, so the
    // watched flag can only come from the merged record.
    auto later = runTask(this->store->recordProgress(k, 1000, kNow + 61'000, 10, 0.9));
    EXPECT_EQ(later.updatedAt, kNow + 61'000);
    EXPECT_EQ(later.positionSeconds, 10);
    EXPECT_TRUE(later.watched) << "a watched record stays watched";
}

// Watch records and pins draw on one landing clock, which takes the greater of now and the last
// stamp plus one. Three writes at kNow thus land at kNow, kNow + 1 and kNow + 2. Unique stamps let
// a reader resume from the last one it saw without missing or repeating a record.
TYPED_TEST(PeerSyncStoreTest, StampsStrictlyIncreaseWithinOneMillisecond) {
    auto& s = *this->store;
    const auto a = runTask(s.setWatched(QStringLiteral("a"), true, kNow));
    const auto b = runTask(s.recordProgress(QStringLiteral("b"), 100, kNow, 5, 0.9));
    const auto c = runTask(s.setPin(QStringLiteral("g"), false, kNow, 42));
    EXPECT_EQ(a.landedAt, kNow);
    EXPECT_EQ(b.landedAt, kNow + 1);
    EXPECT_EQ(c.landedAt, kNow + 2);
    // A clock going back still stamps after the last.
    EXPECT_EQ(runTask(s.setWatched(QStringLiteral("d"), false, kNow - 5000)).landedAt, kNow + 3);
}

TYPED_TEST(PeerSyncStoreTest, RecordProgressRules) {
    auto& s = *this->store;
    const QString k = QStringLiteral("file:local:abc");
    // The arguments after the key are duration, time, position and watched threshold. Here 100 of
    // 1000 is 0.1, below 0.9.
    const auto first = runTask(s.recordProgress(k, 1000, kNow, 100, 0.9));
    EXPECT_FALSE(first.watched);

    // An older position changes nothing, stamp included.
    EXPECT_EQ(runTask(s.recordProgress(k, 1000, kNow - 1, 999, 0.9)), first);
    EXPECT_EQ(s.watchRecord(k), first);

    // 900 of 1000 is exactly 0.9, so reaching the threshold is enough; it need not be exceeded.
    EXPECT_TRUE(runTask(s.recordProgress(k, 1000, kNow + 1, 900, 0.9)).watched);
    EXPECT_TRUE(runTask(s.recordProgress(k, 1000, kNow + 2, 0, 0.9)).watched) << "stays watched at position 0";

    // With duration 0 and threshold 0.0 a plain comparison of 0 with 0 would pass, so an unknown
    // duration has to be ruled out first. The next check has a duration of 10 and the same
    // threshold, and there position 0 does count as watched.
    EXPECT_FALSE(runTask(s.recordProgress(QStringLiteral("zero"), 0, kNow, 0, 0.0)).watched)
        << "no duration, no watched flag";
    EXPECT_TRUE(runTask(s.recordProgress(QStringLiteral("forced"), 10, kNow, 0, 0.0)).watched);

    // Removal clears the position but keeps the watched flag. For a key the store has never seen
    // it still yields a record, unwatched.
    const auto removed = runTask(s.removeFromContinueWatching(k, kNow + 3));
    EXPECT_TRUE(removed.watched);
    EXPECT_FALSE(removed.positionSeconds);
    EXPECT_FALSE(runTask(s.removeFromContinueWatching(QStringLiteral("new"), kNow)).watched);
}

TYPED_TEST(PeerSyncStoreTest, PinsMergeAndListByArrival) {
    auto& s = *this->store;
    runTask(s.setPin(QStringLiteral("heat|1995"), false, kNow, 949));
    // Same group as the local pin but five milliseconds newer, so the release wins on time alone.
    PeerPinRecord released{peerPinKey(QStringLiteral("heat|1995"), false), QStringLiteral("heat|1995"), false, 949,
                           false, kNow + 5, 0};
    PeerPinRecord foreign = released;
    // The key names the "s" group while the record's own flag is false, which belongs to "pin:m:".
    // Its time is the newest of all, so only the key mismatch can be the reason for skipping it.
    foreign.key = QStringLiteral("pin:s:heat|1995");
    foreign.updatedAt = kNow + 10;
    LogCapture log;
    const auto result = this->merge({}, {released, foreign});
    EXPECT_EQ(result.changedPinKeys, QSet<QString>{released.key});
    EXPECT_FALSE(s.pinRecord(QStringLiteral("heat|1995"), false)->pinned);
    EXPECT_FALSE(s.pinRecord(QStringLiteral("heat|1995"), true)) << "a record under another group's key is skipped";
    EXPECT_TRUE(log.joined().contains(QStringLiteral("foreign key")));

    // The local time kNow + 6 is just past the release at kNow + 5, so the group is pinned again,
    // this time without a TMDB id.
    EXPECT_TRUE(runTask(s.setPin(QStringLiteral("heat|1995"), false, kNow + 6, std::nullopt)).pinned);

    // Equal times: a pin beats a release, then the greater TMDB id.
    PeerPinRecord tie{peerPinKey(QStringLiteral("x"), true), QStringLiteral("x"), true, 7, true, kNow, 0};
    this->merge({}, {tie});
    // From a stored id of 7, a 6 loses and an 8 wins. The release that follows loses even with 99,
    // because the pinned flag is compared before the id.
    tie.tmdbId = 6;
    EXPECT_TRUE(this->merge({}, {tie}).changedPinKeys.isEmpty());
    tie.tmdbId = 8;
    EXPECT_FALSE(this->merge({}, {tie}).changedPinKeys.isEmpty());
    tie.pinned = false;
    tie.tmdbId = 99;
    EXPECT_TRUE(this->merge({}, {tie}).changedPinKeys.isEmpty());

    // Both groups were written several times but each is listed once, placed by its latest
    // landing.
    const auto since = s.pinRecordsSince(0);
    ASSERT_EQ(since.size(), 2u);
    EXPECT_EQ(since[0].groupKey, QStringLiteral("heat|1995"));
    EXPECT_EQ(since[1].groupKey, QStringLiteral("x"));
    // The bound is exclusive: asking from the first record's own stamp leaves that record out.
    EXPECT_EQ(s.pinRecordsSince(since[0].landedAt).size(), 1u);
}

TYPED_TEST(PeerSyncStoreTest, WatchRecordsSinceIsOldestArrivalFirst) {
    auto& s = *this->store;
    // The keys are written out of alphabetical order on purpose, so a listing sorted by key would
    // fail.
    runTask(s.setWatched(QStringLiteral("z"), true, kNow));
    runTask(s.setWatched(QStringLiteral("a"), true, kNow));
    runTask(s.setWatched(QStringLiteral("m"), true, kNow));
    QStringList order;
    for (const auto& r : s.watchRecordsSince(0)) order << r.key;
    EXPECT_EQ(order, QStringList({"z", "a", "m"}));
    // z, a and m landed at kNow, kNow + 1 and kNow + 2, so only m lies past kNow + 1.
    EXPECT_EQ(s.watchRecordsSince(kNow + 1).size(), 1u);

    // A record written again arrives anew; a store opened again over the
    // same box keeps the order.
    runTask(s.setWatched(QStringLiteral("z"), false, kNow));
    // Rewriting z moves its stamp from kNow to kNow + 3, which puts it last. The old stamp is
    // gone, so z appears once.
    auto keysSince = [](const PeerSyncStoreBase& store, qint64 at) {
        QStringList keys;
        for (const auto& r : store.watchRecordsSince(at)) keys << r.key;
        return keys;
    };
    EXPECT_EQ(keysSince(s, 0), QStringList({"a", "m", "z"}));
    EXPECT_EQ(keysSince(s, kNow + 1), QStringList({"m", "z"}));
    ASSERT_EQ(s.watchRecordsSince(kNow + 2).size(), 1u);
    EXPECT_FALSE(s.watchRecordsSince(kNow + 2)[0].watched);
    // Only the persistent maker shares data between stores; a second in-memory store would start
    // empty. Asking from kNow still lists all three, since the rewritten z no longer sits at that
    // stamp.
    if constexpr (std::is_same_v<TypeParam, PersistentMaker>)
        EXPECT_EQ(keysSince(*this->maker.make(), kNow), QStringList({"a", "m", "z"}));
}

// The last argument of mergeRoster is the id of the member that sent the roster. The store needs
// it to tell a device vouching for itself from another member vouching for it.
TYPED_TEST(PeerSyncStoreTest, RosterRules) {
    auto& s = *this->store;
    const QString b = QStringLiteral("node-b");
    runTask(s.putMember(device(b, kNow)));

    // A revocation wins a tie, through putMember and through a merge alike.
    EXPECT_TRUE(runTask(s.putMember(device(b, kNow, true))));
    EXPECT_FALSE(runTask(s.putMember(device(b, kNow))));

    // The revoked device cannot bring itself back, whatever the case of its id.
    EXPECT_TRUE(runTask(s.mergeRoster({device(b, kNow + 100)}, kNow, QStringLiteral("NODE-B"))).isEmpty());
    EXPECT_TRUE(s.member(b)->revoked);
    // Another member's newer record can.
    EXPECT_EQ(runTask(s.mergeRoster({device(b, kNow + 100)}, kNow, QStringLiteral("node-c"))), QSet<QString>{b});
    EXPECT_FALSE(s.member(b)->revoked);

    // Equal times through a merge: revoked wins; an identical record changes nothing.
    const QString c = QStringLiteral("node-c");
    // node-c may introduce itself, since no revocation is stored for it. The refusal above
    // concerns a device that is already revoked.
    runTask(s.mergeRoster({device(c, kNow)}, kNow, c));
    EXPECT_TRUE(runTask(s.mergeRoster({device(c, kNow)}, kNow, c)).isEmpty());
    EXPECT_EQ(runTask(s.mergeRoster({device(c, kNow, true)}, kNow, b)), QSet<QString>{c});

    // Future times are capped.
    const QString d = QStringLiteral("node-d");
    // An hour ahead is cut to one minute, the same cap as for watch records.
    runTask(s.mergeRoster({device(d, kNow + 3'600'000)}, kNow, d));
    EXPECT_EQ(s.member(d)->updatedAt, kNow + 60'000);

    EXPECT_EQ(s.members().size(), 3u);
    // Clearing the roster must leave sync progress in place, so the watermark is set for a member
    // that the clearing removes.
    runTask(s.setWatermark(b, PeerWatermark{5, 6, 7}));
    runTask(s.clearRoster());
    EXPECT_TRUE(s.members().empty());
    EXPECT_EQ(s.watermark(b), (PeerWatermark{5, 6, 7})) << "watermarks outlive the roster";
}

// The persistent store alone: the box layout, its clock's start and values
// it cannot read.
class PersistentPeerSyncStoreTest : public ::testing::Test {
protected:
    // Each test gets its own empty box; stores opened within one test share it.
    std::shared_ptr<Box> box = Box::inMemory(QStringLiteral("peer_sync"));
};

TEST_F(PersistentPeerSyncStoreTest, KeysAndMapsInTheBox) {
    PersistentPeerSyncStore store(box);
    runTask(store.setPin(QStringLiteral("g"), false, kNow, std::nullopt));
    runTask(store.recordProgress(QStringLiteral("tmdb:movie:9"), 100, kNow, 5, 0.9));
    runTask(store.putMember(device(QStringLiteral("n1"), kNow)));
    runTask(store.setWatermark(QStringLiteral("n1"), PeerWatermark{1, 2, 3}));
    // A pin's own key already starts with "pin:", so its box key carries the prefix twice. No
    // clock entry appears after these writes, which is why a new store must work out its clock
    // from the stored records.
    EXPECT_EQ(box->keys(), QStringList({"member:n1", "pin:pin:m:g", "watch:tmdb:movie:9", "watermark:n1"}));
    // The text pins field names and order as well as values. The pin written first took kNow, so
    // this record landed one later, at ...001.
    EXPECT_EQ(dumpJson(*box->get<Json>(QStringLiteral("watch:tmdb:movie:9"))),
              R"({"key":"tmdb:movie:9","watched":false,"positionSeconds":5,"durationSeconds":100,)"
              R"("updatedAt":1700000000000,"landedAt":1700000000001})");

    EXPECT_FALSE(store.isSeeded());
    store.markSeeded();
    // A new store over the same box sees the mark, so it is kept in the box and not in the object.
    EXPECT_TRUE(PersistentPeerSyncStore(box).isSeeded());
}

TEST_F(PersistentPeerSyncStoreTest, ClockStartsAtTheGreatestStoredStamp) {
    box->put(QStringLiteral("meta:last_landed_at"), Json{{"value", 5000}});
    EXPECT_EQ(PersistentPeerSyncStore(box).landedClock(), 5000);

    // 7000.9 is truncated to 7000 and beats the 5000 of the meta entry. The pin's stamp is no
    // number and must neither count nor stop the scan.
    box->put(QStringLiteral("watch:k"), Json{{"key", "k"}, {"watched", true}, {"updatedAt", 1}, {"landedAt", 7000.9}});
    box->put(QStringLiteral("pin:pin:m:g"), Json{{"landedAt", "not a number"}});
    PersistentPeerSyncStore store(box);
    EXPECT_EQ(store.landedClock(), 7000);
    // The time 10 is far behind the clock, so the stamp is 7000 + 1.
    EXPECT_EQ(runTask(store.setWatched(QStringLiteral("k2"), true, 10)).landedAt, 7001);
    EXPECT_EQ(box->keys().contains(QStringLiteral("meta:last_landed_at")), true) << "read, never rewritten";
    EXPECT_EQ(box->get<Json>(QStringLiteral("meta:last_landed_at"))->at("value"), 5000);
}

TEST_F(PersistentPeerSyncStoreTest, UnreadableValuesReadAsAbsentAndStay) {
    // Each bad entry fails in its own way: a flag of the wrong type, a plain string instead of a
    // map, a watermark with one of its three fields. The good ones show what is tolerated: a null
    // position, a fractional time, and a missing "landedAt" or "revoked".
    box->put(QStringLiteral("watch:bad"), Json{{"key", "bad"}, {"watched", "yes"}, {"updatedAt", 1}});
    box->put(QStringLiteral("watch:good"),
             Json{{"key", "good"}, {"watched", true}, {"positionSeconds", nullptr}, {"updatedAt", 12.7}});
    box->put(QStringLiteral("member:m"), Json{{"nodeId", "m"}, {"deviceName", "Den"}, {"platform", "linux"},
                                              {"updatedAt", 3}});
    box->put(QStringLiteral("member:broken"), QStringLiteral("not a map"));
    box->put(QStringLiteral("watermark:w"), Json{{"lastSentLandedAt", 1}});
    PersistentPeerSyncStore store(box);

    LogCapture log;
    EXPECT_FALSE(store.watchRecord(QStringLiteral("bad")));
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[PersistentPeerSyncStore] Corrupt watch record bad: ")));
    const auto all = store.allWatchRecords();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.at(QStringLiteral("good")).updatedAt, 12) << "numbers of any form are truncated";
    // A single lookup names the record key in the log, while the full scan names the whole box
    // key, here with the "watch:" prefix.
    EXPECT_TRUE(log.joined().contains(QStringLiteral("Corrupt watch record watch:bad: ")));

    const auto members = store.members();
    ASSERT_EQ(members.size(), 1u);
    EXPECT_FALSE(members.at(QStringLiteral("m")).revoked) << "no \"revoked\": not revoked";
    EXPECT_FALSE(store.watermark(QStringLiteral("w")));
    EXPECT_TRUE(log.joined().contains(QStringLiteral("Corrupt watermark w: ")));
    EXPECT_TRUE(box->containsKey(QStringLiteral("watch:bad"))) << "never deleted";

    // The next winning write replaces it.
    runTask(store.mergeRemote(kNow, {watch(QStringLiteral("bad"), true, 1, 2, kNow)}, {}));
    EXPECT_TRUE(store.watchRecord(QStringLiteral("bad")));
}

TEST(PeerSyncRecords, TextFormsAndMapRoundTrips) {
    PeerMember m{QStringLiteral("n"), QStringLiteral("Den"), QStringLiteral("linux"), QStringLiteral("{\"id\":1}"), 4,
                 true};
    // The text form leaves out the endpoint address, although the map form below must keep it.
    EXPECT_EQ(describe(m), QStringLiteral("PeerMember(nodeId: n, deviceName: Den, platform: linux, updatedAt: 4, "
                                          "revoked: true)"));
    EXPECT_EQ(PeerMember::fromMap(m.toMap()), m);
    // copyWith replaces the time and the name only; a revoked member stays revoked in the copy.
    EXPECT_EQ(m.copyWith(9, QStringLiteral("Hall")), (PeerMember{m.nodeId, "Hall", m.platform, m.endpointAddrJson, 9, true}));

    // Position and duration are independent: one may be absent while the other is set, and the
    // absence must survive the map form.
    PeerWatchRecord w{QStringLiteral("k"), false, std::nullopt, 30, 5, 6};
    EXPECT_EQ(describe(w), QStringLiteral("PeerWatchRecord(key: k, watched: false, pos: null, dur: 30, updatedAt: 5, "
                                          "landedAt: 6)"));
    EXPECT_EQ(PeerWatchRecord::fromMap(w.toMap()), w);
    PeerPinRecord p{QStringLiteral("pin:m:g"), QStringLiteral("g"), false, 11, true, 1, 2};
    EXPECT_EQ(PeerPinRecord::fromMap(p.toMap()), p);
    EXPECT_EQ(PeerWatermark::fromMap(PeerWatermark{1, 2, 3}.toMap()), (PeerWatermark{1, 2, 3}));
}

}  // namespace
}  // namespace tavro
