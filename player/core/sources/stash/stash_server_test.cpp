// The Stash client, its single connection and the media source against the
// fake server on 127.0.0.1.
#include "player/core/sources/stash/stash_test_support.h"
#include "player/foundation/async/completer.h"
#include "tests/support/run_task.h"
#include "tests/support/source_failure.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using J = nlohmann::ordered_json;
using test::FakeResponse;
using test::runTask;
using test::failureOf;
using test::StashRig;

// Id, title and file id all follow from `i`. Without a file the "files" key is left out entirely,
// not sent as an empty list.
J scene(int i, bool file = true) {
    J s{{"id", std::to_string(i)}, {"title", "Scene " + std::to_string(i)}};
    if (file) s["files"] = J::array({J{{"id", "f" + std::to_string(i)}}});
    return s;
}

TEST(StashClientTest, ErrorClassification) {
    StashRig rig;
    struct Row {
        FakeResponse answer;
        SourceErrorKind kind;
        std::optional<SourceFault> fault;
        std::optional<QString> text;  // detail, else message
    };
    // The rows go through the steps of reading a reply. A 422 with a message is unsupported, but
    // without one it is a plain HTTP fault with the status as detail. A body that is not JSON and
    // a JSON array have separate faults. Errors win over data that came along with them, and an
    // error entry without a message still fails. 403 and 401 differ: only the latter is
    // unauthorized.
    const std::vector<Row> rows{
        {FakeResponse::json(J{{"errors", J::array({J{{"message", "Unknown argument \"x\" on field"}}})}}, 422),
         SourceErrorKind::unsupported, std::nullopt, QStringLiteral("Unknown argument \"x\" on field")},
        {FakeResponse::json(J::object(), 422), SourceErrorKind::server, SourceFault::stashHttp, QStringLiteral("422")},
        {FakeResponse::text("<html>bad</html>", 400), SourceErrorKind::server, SourceFault::stashHttp, QStringLiteral("400")},
        {FakeResponse::text("<html>setup</html>"), SourceErrorKind::server, SourceFault::stashUnreadable, std::nullopt},
        {FakeResponse::json(J::array({1})), SourceErrorKind::server, SourceFault::stashUnexpectedReply, std::nullopt},
        {FakeResponse::json(J{{"data", {{"a", 1}}}, {"errors", J::array({J{{"message", "partial"}}})}}), SourceErrorKind::server,
         std::nullopt, QStringLiteral("partial")},
        {FakeResponse::json(J{{"errors", J::array({J{{"path", "x"}}})}}), SourceErrorKind::server, SourceFault::stashReportedError,
         std::nullopt},
        {FakeResponse::text("", 403), SourceErrorKind::server, SourceFault::serverRefused, std::nullopt},
        {FakeResponse::text("", 401), SourceErrorKind::unauthorized, std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        // Each row replaces the answer of the same route, so one rig serves them all.
        rig.server.http().on("POST", "/graphql", row.answer);
        const SourceException e = failureOf(rig.query(QStringLiteral("query Q { q }")));
        EXPECT_EQ(e.kind(), row.kind) << row.answer.body.toStdString() << " " << e.logText().toStdString();
        EXPECT_EQ(e.fault(), row.fault) << row.answer.body.toStdString();
        EXPECT_EQ(row.fault ? e.detail() : e.message(), row.text) << row.answer.body.toStdString();
    }
    // Nine failures end in a count of one; the 401 row is the only one classed as unauthorized,
    // and the 403 does not add to it.
    EXPECT_EQ(rig.refused, 1);
    // The client is still usable after the refusals, and a good reply is unwrapped to its data
    // map.
    rig.server.http().on("POST", "/graphql", FakeResponse::json(J{{"data", {{"a", 1}}}}));
    EXPECT_EQ(runTask(rig.query(QStringLiteral("query Q { a }"))), (J{{"a", 1}}));
}

TEST(StashClientTest, KeysStatusAndRequests) {
    // The base ends in a slash, so the requests below also show that "/stash/graphql" is formed
    // without a double slash.
    StashRig rig(QStringLiteral("/stash/"));
    // An empty key has to act like no key: no header and no query item, not ones with an empty
    // value.
    rig.key = QString();
    EXPECT_TRUE(runTask(rig.client->headers()).isEmpty());
    EXPECT_TRUE(runTask(rig.client->receiverQuery()).empty());
    // The HTTP reply is a success here; it is the status word in the data that makes checkStatus
    // fail, and the word comes back as the detail.
    rig.server.http().on("POST", "/stash/graphql", FakeResponse::json(J{{"data", {{"systemStatus", {{"status", "SETUP"}}}}}}));
    const SourceException setup = failureOf(rig.client->checkStatus());
    EXPECT_EQ(setup.fault(), SourceFault::stashStatus);
    EXPECT_EQ(setup.detail(), QStringLiteral("SETUP"));
    const auto sent = rig.server.http().requests("/stash/graphql");
    // Stops the test before back() is called on an empty list.
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_FALSE(sent.back().headers.contains("ApiKey"));
    EXPECT_EQ(sent.back().json(), (J{{"query", kStashStatusDocument}, {"variables", J::object()}}));

    // The client was made before this change and still picks up the new key, so the key is read
    // when it is needed and not stored at the start.
    rig.key = QStringLiteral("K1");
    EXPECT_EQ(runTask(rig.client->receiverQuery()), (QueryItems{{QStringLiteral("apikey"), QStringLiteral("K1")}}));
    // The path already starts with the base path, which must not appear twice.
    EXPECT_EQ(runTask(rig.client->url(QStringLiteral("/stash/scene/1/stream"))).toString(),
              rig.server.url(QStringLiteral("/stash/scene/1/stream")).toString());
}

TEST(StashClientTest, ConnectionChecksAreSharedAndRedoneAfterAFailure) {
    StashRig rig;
    // The fake server now wants a key that the rig does not send, so the probe and the queries
    // below meet a refusal.
    rig.server.apiKey = QStringLiteral("right");
    // A refusal still means the server is there.
    const TokenGetter noKey = [&rig] { return StashRig::readKey(&rig); };
    EXPECT_TRUE(runTask(stashProbe(rig.http, rig.server.url(), noKey)));
    // Holds the check open, so that both calls to base() are under way before it can finish.
    Completer gate;
    int checks = 0;
    auto shared = SingleConnection::create(ServerConnection{rig.server.url(), false, false},
                                           [&checks, gate](QUrl) -> QCoro::Task<bool> {
                                               ++checks;
                                               co_await gate.future();
                                               co_return true;
                                           });
    // QCoro tasks start when called, so the first call has begun the check by the time the second
    // asks.
    auto first = shared->base();
    auto second = shared->base();
    // Completing the gate earlier would let the second call find a finished result, and the single
    // check counted below would no longer prove that a running one is shared.
    gate.complete();
    EXPECT_EQ(runTask(std::move(first)), rig.server.url());
    EXPECT_EQ(runTask(std::move(second)), rig.server.url());
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(shared->status()->value(), SourceConnectionStatus::remote);
    // A disposed connection fails at once as unreachable, though its last check had succeeded.
    shared->dispose();
    EXPECT_EQ(failureOf(shared->base()).kind(), SourceErrorKind::unreachable);

    // 401 to the probe: reachable, and the request itself is refused.
    EXPECT_EQ(failureOf(rig.query(QStringLiteral("query Q { q }"))).kind(), SourceErrorKind::unauthorized);
    EXPECT_EQ(rig.connection->status()->value(), SourceConnectionStatus::local);
    // The server goes away: the request fails unreachable, the connection
    // goes back to connecting and its check finds it unreachable.
    rig.server.http().stop();
    EXPECT_EQ(failureOf(rig.query(QStringLiteral("query Q { q }"))).kind(), SourceErrorKind::unreachable);
    // The failed query does not wait for the new check, so the event loop has to run until the
    // status settles.
    ASSERT_TRUE(test::spinUntil([&] { return rig.connection->status()->value() == SourceConnectionStatus::unreachable; }));
    // The same probe with the same key getter answered true above; the only difference is that
    // nothing is listening now.
    EXPECT_FALSE(runTask(stashProbe(rig.http, rig.server.url(), noKey)));
    // The refused query left no entry of its own: the list goes from local straight to the two
    // changes caused by the stopped server.
    EXPECT_EQ(rig.statuses, (std::vector<SourceConnectionStatus>{SourceConnectionStatus::local, SourceConnectionStatus::connecting,
                                                                  SourceConnectionStatus::unreachable}));
}

TEST(StashSourceTest, BrowsingShelvesAndTheRandomSeed) {
    StashRig rig;
    // 130 scenes at 50 a page make pages of 50, 50 and 30.
    for (int i = 1; i <= 130; ++i) rig.server.scenes.push_back(scene(i));
    BrowseQuery random;
    random.sortId = QStringLiteral("random");
    random.pageSize = 50;
    const LibraryRef scenes{rig.source->id(), QStringLiteral("scenes")};
    const std::optional<Cursor> none;
    // No cursor means page 1. Cursors are page numbers as text, so page 3 can be asked for next
    // without loading page 2.
    const auto first = runTask(rig.source->browse(scenes, random, none));
    EXPECT_EQ(first.nextCursor, Cursor{QStringLiteral("2")});
    const std::optional<Cursor> third = Cursor{QStringLiteral("3")};
    const auto last = runTask(rig.source->browse(scenes, random, third));
    EXPECT_EQ(last.items.size(), 30u);
    EXPECT_EQ(last.nextCursor, std::nullopt);
    const auto ops = rig.server.operations();
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].first, QStringLiteral("FindScenes"));
    // Both pages must carry the same seed. With a new one the server would shuffle again, and
    // scenes could repeat or go missing between pages.
    EXPECT_EQ(ops[0].second["filter"]["sort"], ops[1].second["filter"]["sort"]);
    EXPECT_EQ(ops[0].second["filter"]["sort"], J("random_77"));
    EXPECT_EQ(ops[1].second["filter"]["page"], J(3));

    // Index 4 is the scene with id 5; it becomes the only one with a resume time, hence the shelf
    // of one.
    rig.server.scenes[4]["resume_time"] = 30.0;
    EXPECT_EQ(runTask(rig.source->continueWatching()).size(), 1u);
    EXPECT_EQ(rig.server.operations().back().second["filter"]["per_page"], J(20));
    // The text matches scenes 13 and 130.
    EXPECT_EQ(runTask(rig.source->search(QStringLiteral("Scene 13"))).size(), 2u);
    EXPECT_EQ(rig.server.operations().back().second, (J{{"filter", {{"q", "Scene 13"}, {"per_page", 40}, {"page", 1}}}}));
    // The shelf stops at 20 although 130 scenes exist.
    EXPECT_EQ(runTask(rig.source->recentlyAdded()).size(), 20u);

    // An id the server does not have must become notFound, not an empty item.
    const ItemRef gone{rig.source->id(), ItemKind::video, QStringLiteral("999")};
    EXPECT_EQ(failureOf(rig.source->item(gone)).kind(), SourceErrorKind::notFound);
    const ItemRef five{rig.source->id(), ItemKind::video, QStringLiteral("5")};
    EXPECT_EQ(runTask(rig.source->item(five)).summary.title, QStringLiteral("Scene 5"));
    // A scene is a single video, so asking for its children gives an empty page and no failure.
    EXPECT_TRUE(runTask(rig.source->children(five, none)).items.empty());
}

TEST(StashSourceTest, ProgressMustBeConfirmed) {
    StashRig rig;
    rig.server.scenes.push_back(scene(42));
    const ItemRef ref{rig.source->id(), ItemKind::video, QStringLiteral("42")};
    // The third argument is what arrives as resume_time. The 600 appears nowhere in the request,
    // and playDuration is sent as 0.
    runTask(rig.source->pushProgress(ref, 600, 42, false));
    auto ops = rig.server.operations();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].first, QStringLiteral("SaveActivity"));
    EXPECT_EQ(ops[0].second, (J{{"id", "42"}, {"resume_time", 42.0}, {"playDuration", 0.0}}));
    // The comparison above treats 42 and 42.0 as equal, so the number type needs a check of its
    // own; the mutation declares a Float.
    EXPECT_TRUE(ops[0].second["resume_time"].is_number_float());
    // Finished: the resume time goes back to 0, then the play is counted.
    rig.server.http().clearRequests();
    runTask(rig.source->pushProgress(ref, 600, 590, true));
    ops = rig.server.operations();
    ASSERT_EQ(ops.size(), 2u);
    // The position 590 is not sent once the scene is finished; 0 replaces it, so the scene does
    // not stay among those to continue.
    EXPECT_EQ(ops[0].second, (J{{"id", "42"}, {"resume_time", 0.0}, {"playDuration", 0.0}}));
    EXPECT_EQ(ops[1].first, QStringLiteral("AddPlay"));

    // From here on the server answers the save with false, which is a valid reply but no
    // confirmation.
    rig.server.saveActivityAnswer = false;
    rig.server.http().clearRequests();
    EXPECT_EQ(failureOf(rig.source->pushProgress(ref, 600, 42, true)).fault(), SourceFault::stashNotConfirmed);
    // Just the save went out. Although the call says finished, no play is counted after an
    // unconfirmed save.
    EXPECT_EQ(rig.server.operations().size(), 1u);

    // Marking as unwatched goes through the play count and leaves the resume time alone.
    runTask(rig.source->setWatched(ref, false));
    EXPECT_EQ(rig.server.operations().back().first, QStringLiteral("ResetPlayCount"));
    runTask(rig.source->removeFromContinueWatching(ref));
    // The variables name no playDuration, so nothing but the resume point is written.
    EXPECT_EQ(rig.server.operations().back().second, (J{{"id", "42"}, {"resume_time", 0}}));
}

TEST(StashSourceTest, Neighbours) {
    StashRig rig;
    // Scene n sits at position n − 1, and scene 3 is the only one without a file.
    for (int i = 1; i <= 70; ++i) rig.server.scenes.push_back(scene(i, i != 3));
    // Written as id@position, so "2@1" is scene 2 at the second place, and "-" means no neighbour.
    const auto idOf = [](const std::optional<SequenceNeighbour>& n) {
        return n ? n->item.ref.id + u'@' + QString::number(n->seqPos) : QStringLiteral("-");
    };
    struct Row {
        const char* current;
        SequenceOrigin origin;
        int position;
        const char* previous;
        const char* next;
    };
    // With 60 a page, scene 60 is the last of page 1 and scene 61 the first of page 2, so its
    // neighbours lie on different pages. Next to scene 3 the answer is none; the search does not
    // step over it to scene 4. For the missing scene 999 at position 10, the scene before is at 9
    // and the next one is whatever now holds 10.
    const std::vector<Row> rows{
        {"1", SequenceOrigin::library, 0, "-", "2@1"},
        // Scene 3 has no file: never offered.
        {"2", SequenceOrigin::library, 1, "1@0", "-"},
        // Across the page boundary (60 a page).
        {"61", SequenceOrigin::library, 60, "60@59", "62@61"},
        // A stale position: found again by scanning the pages.
        {"61", SequenceOrigin::library, 5, "60@59", "62@61"},
        // Gone from the list: the scenes now at and before its place.
        {"999", SequenceOrigin::library, 10, "10@9", "11@10"},
    };
    for (const auto& row : rows) {
        PlaybackSequence sequence;
        sequence.origin = row.origin;
        sequence.seqPos = row.position;
        sequence.sortId = QStringLiteral("title");
        const ItemRef ref{rig.source->id(), ItemKind::video, QString::fromUtf8(row.current)};
        // Without this the limit checked at the end of the loop would add up the requests of all
        // rows.
        rig.server.http().clearRequests();
        const SequenceNeighbours n = runTask(rig.source->neighbours(ref, sequence));
        EXPECT_EQ(idOf(n.previous), QString::fromUtf8(row.previous)) << row.current << "@" << row.position;
        EXPECT_EQ(idOf(n.next), QString::fromUtf8(row.next)) << row.current << "@" << row.position;
        // Caps the cost of a lookup, above all for the stale position, where pages have to be
        // scanned.
        EXPECT_LE(rig.server.operations().size(), 6u);
    }

    // Continue watching looks at its first page only.
    for (int i = 0; i < 25; ++i) rig.server.scenes[size_t(i)]["resume_time"] = 10.0;
    PlaybackSequence resume;
    resume.origin = SequenceOrigin::continueWatching;
    resume.seqPos = 20;
    // This scene is not in the list, as when it was just finished and left the shelf, so its old
    // position 20 decides.
    const ItemRef finished{rig.source->id(), ItemKind::video, QStringLiteral("500")};
    const SequenceNeighbours n = runTask(rig.source->neighbours(finished, resume));
    // Position 19 is the last of the first page. Position 20 exists on the server but lies on page
    // 2, which is not loaded, so there is no next.
    EXPECT_EQ(idOf(n.previous), QStringLiteral("20@19"));
    EXPECT_EQ(idOf(n.next), QStringLiteral("-"));

    // A failure gives no neighbours.
    rig.server.http().on("POST", "/graphql", FakeResponse::text("", 500));
    // The 500 comes back as an empty result and not as an exception, so a caller needs no handler
    // for a server error like this.
    EXPECT_TRUE(runTask(rig.source->neighbours(finished, resume)).isEmpty());
}

}  // namespace
}  // namespace tavro
