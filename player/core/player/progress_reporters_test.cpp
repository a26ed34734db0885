/*
 * Runs the progress reporters for Jellyfin, Stash, Plex and local storage, and ProgressService,
 * against a player moved by hand and clients that note what they are asked to send. A test sets
 * the player's numbers, saves or advances the fake clock, then compares the noted requests,
 * largely as text, so field order and number format count too. A table test covers the shared
 * position arithmetic on its own.
 */
#include "player/core/player/periodic_progress_reporters.h"
#include "player/core/player/progress_service.h"
#include "player/foundation/async/fake_clock.h"
#include "tests/fakes/scripted_tavro_client.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_printers.h"
#include "tests/support/task_probe.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;
using test::startTask;

// A player driven by hand.
class HandPlayer : public ProgressSubject {
public:
    std::chrono::milliseconds position() const override { return position_; }
    std::chrono::milliseconds duration() const override { return duration_; }
    bool playing() const override { return playing_; }
    // One slot per kind of listener: a later subscription replaces the earlier, and the returned
    // function clears whatever is in the slot. It holds a bare `this`, so the player must still
    // exist when it is called.
    std::function<void()> onPlayingChanged(std::function<void(bool)> listener) override {
        playingListener_ = std::move(listener);
        return [this] { playingListener_ = nullptr; };
    }
    std::function<void()> onPosition(std::function<void(std::chrono::milliseconds)> listener) override {
        positionListener_ = std::move(listener);
        return [this] { positionListener_ = nullptr; };
    }
    // Stores first, so a listener that asks for position() gets the new value. Setting position_
    // directly instead changes what a timer tick or a save reads without raising an event.
    void move(std::chrono::milliseconds to) {
        position_ = to;
        if (positionListener_) positionListener_(to);
    }
    void setPlaying(bool value) {
        playing_ = value;
        if (playingListener_) playingListener_(value);
    }
    std::chrono::milliseconds position_{0};
    std::chrono::milliseconds duration_{0};
    bool playing_ = true;

private:
    std::function<void(bool)> playingListener_;
    std::function<void(std::chrono::milliseconds)> positionListener_;
};

// A Jellyfin client noting "METHOD path?query body".
class NotingJellyfin : public JellyfinClient {
public:
    QCoro::Task<QMap<QString, QString>> headers() override { co_return QMap<QString, QString>{}; }
    QCoro::Task<QString> deviceId() override { co_return QStringLiteral("dev"); }
    QCoro::Task<QueryItems> receiverQuery() override { co_return QueryItems{}; }
    QCoro::Task<Json> send(QByteArray method, QString path, std::optional<Json> body, QueryItems query) override {
        QStringList pairs;
        for (const auto& [k, v] : query) pairs << k + u'=' + v;
        lines << QString::fromLatin1(method) + u' ' + path + (pairs.isEmpty() ? QString() : u'?' + pairs.join(u'&')) +
                     (body ? u' ' + QString::fromStdString(body->dump()) : QString());
        // The request is noted before it fails, so a failed one still counts in lines. The counter
        // fails the next calls one by one: with fail = 1 the first call throws and the second
        // answers.
        if (fail > 0) {
            --fail;
            throw SourceException(SourceErrorKind::unreachable);
        }
        co_return Json();
    }
    QCoro::Task<QString> text(QString) override { co_return QString(); }
    QCoro::Task<QUrl> url(QString path, QueryItems) override { co_return QUrl(path); }
    QString userId() const override { return QStringLiteral("u1"); }
    QStringList lines;
    int fail = 0;
};

class ReporterTest : public ::testing::Test {
protected:
    std::shared_ptr<JellyfinProgressReporter> jellyfin() {
        // The method is asked for through a function, not passed as text, so a test can change it
        // after creation and see the change in the next report.
        return JellyfinProgressReporter::create(client, QStringLiteral("item1"), QStringLiteral("v1"),
                                                [this] { return method; }, QStringLiteral("ps"), clock);
    }
    FakeClock clock;
    std::shared_ptr<NotingJellyfin> client = std::make_shared<NotingJellyfin>();
    std::shared_ptr<HandPlayer> player = std::make_shared<HandPlayer>();
    QString method = QStringLiteral("DirectPlay");
};

TEST_F(ReporterTest, JellyfinReportsStartThenProgressAndStopsOnce) {
    auto reporter = jellyfin();
    reporter->start(player, QStringLiteral("item1"), QStringLiteral("episode"));
    // No duration yet: nothing is sent and nothing logged.
    LogCapture quiet;
    clock.advance(10s);
    EXPECT_TRUE(client->lines.isEmpty());
    EXPECT_TRUE(quiet.lines().isEmpty());

    // The tick at 10 s found no duration; the tick at 20 s sends 50 s as 500000000, at 10000000
    // ticks a second. That request fails with one log line and is not repeated: the next report
    // goes to the Progress path.
    player->duration_ = 100s;
    player->position_ = 50s;
    client->fail = 1;
    LogCapture log;
    clock.advance(10s);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[Progress] Could not report progress: Could not reach this server.")})
        << log.joined().toStdString();
    method = QStringLiteral("Transcode");
    // Pausing reports at once, without a tick, and reads the method anew.
    player->setPlaying(false);
    EXPECT_EQ(client->lines, (QStringList{
        QStringLiteral(R"(POST /Sessions/Playing {"ItemId":"item1","MediaSourceId":"v1","PlaySessionId":"ps","PositionTicks":500000000,"PlayMethod":"DirectPlay","CanSeek":true,"IsPaused":false})"),
        QStringLiteral(R"(POST /Sessions/Playing/Progress {"ItemId":"item1","MediaSourceId":"v1","PlaySessionId":"ps","PositionTicks":500000000,"PlayMethod":"Transcode","CanSeek":true,"IsPaused":true})")}));

    // Watched once, at 90 %.
    player->move(51s);
    // 90 of 100 s meets the 0.9 threshold exactly; 95 s is past it too but adds no second mark.
    player->move(90s);
    EXPECT_EQ(client->lines.filter(QStringLiteral("/UserPlayedItems/item1?userId=u1")).size(), 1);
    player->move(95s);
    EXPECT_EQ(client->lines.filter(QStringLiteral("/UserPlayedItems/")).size(), 1);

    // The second dispose and the 30 s after it must send nothing: one Stopped stays, at 95 s, the
    // last position moved to.
    reporter->dispose();
    reporter->dispose();
    clock.advance(30s);
    EXPECT_EQ(client->lines.filter(QStringLiteral("/Sessions/Playing/Stopped")),
              QStringList{QStringLiteral(R"(POST /Sessions/Playing/Stopped {"ItemId":"item1","MediaSourceId":"v1","PlaySessionId":"ps","PositionTicks":950000000,"PlayMethod":"Transcode","CanSeek":true})")});
}

TEST_F(ReporterTest, PositionJumpsAndNoStopWithoutAReport) {
    auto reporter = jellyfin();
    player->duration_ = 1000s;
    reporter->start(player, {}, {});
    // The first position, 100 s, and a step of 3 s send nothing; the step of 4 s from 103 s to 107
    // s counts as a jump and reports.
    player->move(100s);
    player->move(103s);
    EXPECT_TRUE(client->lines.isEmpty());
    player->move(107s);
    EXPECT_EQ(client->lines.size(), 1);

    // A reporter that has reported nothing has no session to stop, so its dispose stays silent.
    auto silent = jellyfin();
    silent->dispose();
    EXPECT_EQ(client->lines.size(), 1);
}

TEST_F(ReporterTest, TheStopWaitsForTheReportInFlight) {
    Completer gate;
    class SlowStash : public StashClient {
    public:
        explicit SlowStash(Completer g) : gate(std::move(g)) {}
        QCoro::Task<QMap<QString, QString>> headers() override { co_return QMap<QString, QString>{}; }
        QCoro::Task<QueryItems> receiverQuery() override { co_return QueryItems{}; }
        QCoro::Task<Json> query(QString document, Json variables) override {
            // Read before the append below, so just the first query waits at the gate. `sent`
            // notes a query as it begins, `finished` as it ends; the gap between them shows what
            // is in flight.
            const bool first = sent.isEmpty();
            sent << QString::fromStdString(variables.dump());
            if (first) co_await gate.future();
            finished << QString::fromStdString(variables.dump());
            co_return Json();
        }
        QCoro::Task<QString> text(QString) override { co_return QString(); }
        QCoro::Task<QUrl> url(QString path) override { co_return QUrl(path); }
        Completer gate;
        QStringList sent;
        QStringList finished;
    };
    auto stash = std::make_shared<SlowStash>(gate);
    auto reporter = StashProgressReporter::create(stash, QStringLiteral("7"), clock, clock);
    player->duration_ = 600s;
    player->position_ = 12s;
    auto save = startTask(reporter->save(player, {}, {}));
    // The save is held at the gate, so the stop must wait: one query sent. Completing the gate
    // lets the save finish and then the stop go out. The clock stands still throughout, hence a
    // playDuration of 0.0 in both.
    reporter->dispose();
    EXPECT_EQ(stash->sent.size(), 1);
    gate.complete();
    EXPECT_TRUE(save->done);
    EXPECT_EQ(stash->finished,
              (QStringList{QStringLiteral(R"({"id":"7","resume_time":12.0,"playDuration":0.0})"),
                           QStringLiteral(R"({"id":"7","resume_time":12.0,"playDuration":0.0})")}));
}

TEST_F(ReporterTest, StashMeasuresPlayTimeBetweenItsOwnReports) {
    auto stash = std::make_shared<test::ScriptedTavroClient>();  // unused: a Stash fake below
    (void)stash;
    class NotingStash : public StashClient {
    public:
        QCoro::Task<QMap<QString, QString>> headers() override { co_return QMap<QString, QString>{}; }
        QCoro::Task<QueryItems> receiverQuery() override { co_return QueryItems{}; }
        QCoro::Task<Json> query(QString document, Json variables) override {
            // Keeps the text before the first bracket, here the mutation's name, so the rest of
            // the document can change without touching the expectations.
            calls << document.section(u'(', 0, 0) + u' ' + QString::fromStdString(variables.dump());
            co_return Json();
        }
        QCoro::Task<QString> text(QString) override { co_return QString(); }
        QCoro::Task<QUrl> url(QString path) override { co_return QUrl(path); }
        QStringList calls;
    };
    // Hides the fixture's Jellyfin client of the same name.
    auto client = std::make_shared<NotingStash>();
    auto reporter = StashProgressReporter::create(client, QStringLiteral("7"), clock, clock);
    player->duration_ = 600s;
    player->position_ = 10s;
    startTask(reporter->save(player, {}, {}));
    clock.advance(12500ms);
    player->position_ = 22s;
    startTask(reporter->save(player, {}, {}));
    // Set on the field, so no event is raised and the save itself must read the paused state. No
    // time has passed since the last report, so 0.0; the next 5 s pass while paused and give 0.0
    // too, whereas the 12.5 s before were played.
    player->playing_ = false;
    startTask(reporter->save(player, {}, {}));
    clock.advance(5s);
    startTask(reporter->save(player, {}, {}));
    EXPECT_EQ(client->calls, (QStringList{
        QStringLiteral(R"(mutation SaveActivity {"id":"7","resume_time":10.0,"playDuration":0.0})"),
        QStringLiteral(R"(mutation SaveActivity {"id":"7","resume_time":22.0,"playDuration":12.5})"),
        QStringLiteral(R"(mutation SaveActivity {"id":"7","resume_time":22.0,"playDuration":0.0})"),
        QStringLiteral(R"(mutation SaveActivity {"id":"7","resume_time":22.0,"playDuration":0.0})")}));
}

TEST_F(ReporterTest, PlexTimelinesInMilliseconds) {
    class NotingPlex : public PlexServerClient {
    public:
        QCoro::Task<Json> container(QString, QueryItems) override { co_return Json::object(); }
        QCoro::Task<QueryItems> headers() override { co_return QueryItems{}; }
        QCoro::Task<void> ping(QString path, QueryItems query) override {
            QStringList pairs;
            for (const auto& [k, v] : query) pairs << k + u'=' + v;
            calls << path + u'?' + pairs.join(u'&');
            co_return;
        }
        QCoro::Task<void> put(QString, QueryItems) override { co_return; }
        QCoro::Task<QString> text(QString) override { co_return QString(); }
        QCoro::Task<QUrl> url(QString path, QueryItems) override { co_return QUrl(path); }
        QStringList calls;
    };
    auto client = std::make_shared<NotingPlex>();
    auto reporter = PlexProgressReporter::create(client, QStringLiteral("42"), clock);
    player->duration_ = 5400s;
    player->position_ = 65s;
    startTask(reporter->save(player, {}, {}));
    // 5000 of 5400 s is 0.926, past the threshold, so this save adds a scrobble after its
    // timeline; 65 s, at 0.012, did not. The stop repeats the last position and marks nothing
    // again.
    player->position_ = 5000s;
    startTask(reporter->save(player, {}, {}));
    reporter->dispose();
    EXPECT_EQ(client->calls, (QStringList{
        QStringLiteral("/:/timeline?ratingKey=42&key=/library/metadata/42&state=playing&time=65000&duration=5400000"),
        QStringLiteral("/:/timeline?ratingKey=42&key=/library/metadata/42&state=playing&time=5000000&duration=5400000"),
        QStringLiteral("/:/scrobble?identifier=com.plexapp.plugins.library&key=42"),
        QStringLiteral("/:/timeline?ratingKey=42&key=/library/metadata/42&state=stopped&time=5000000&duration=5400000")}));
}

TEST(ProgressValidation, Table) {
    // The stream starts 600 s into an item of 3000 s, so 2100 s of stream is 2700 s of media. 2700
    // / 3000 is 0.9 and counts as watched, while the raw 2100 / 2400 = 0.875 would not. SyncPair
    // lists the duration first.
    const StreamTimeline offset{600s, 3000s};
    EXPECT_EQ(resolveSync(2100s, 2400s, offset), (SyncPair{3000, 2700}));
    EXPECT_TRUE(isWatchedAt(2100s, 2400s, offset));
    EXPECT_EQ(resolveSync(0s, 0s, {}), std::nullopt);
    EXPECT_EQ(resolveSync(-5s, 100s, {}), std::nullopt);
    EXPECT_EQ(resolveSync(101s, 100s, {}), std::nullopt);
    // Fractions are cut, not rounded: 1.5 s becomes 1 and 100.9 s becomes 100.
    EXPECT_EQ(resolveSync(1500ms, 100900ms, {}), (SyncPair{100, 1}));
    EXPECT_FALSE(isWatchedAt(89s, 100s, {}));
    EXPECT_TRUE(isWatchedAt(90s, 100s, {}));
}

TEST(LocalProgressReporter, StandingAndInvalidation) {
    FakeClock clock;
    auto store = std::make_shared<PersistentPlaybackProgressStore>(Box::inMemory(QStringLiteral("playback_progress")));
    const ItemRef ref{SourceId{QStringLiteral("f:owner:main")}, ItemKind::movie, QStringLiteral("p1")};
    int invalidations = 0;
    LocalProgressParts parts;
    parts.currentRef = [ref] { return ref; };
    parts.store = store;
    parts.invalidateWatched = [&invalidations](ItemRef) -> QCoro::Task<void> {
        ++invalidations;
        co_return;
    };
    auto reporter = LocalProgressReporter::create(parts, clock, clock);
    auto player = std::make_shared<HandPlayer>();
    player->duration_ = 100s;
    // Of 100 s, 29 s is still not started and 30 s is in progress. The invalidation follows a
    // change of standing: 30 s raises the count to 1, 40 s keeps both the standing and the count,
    // 95 s makes the item watched and the count 2.
    player->position_ = 29s;
    startTask(reporter->save(player, {}, {}));
    EXPECT_EQ(reporter->standing(), LocalStanding::notStarted);
    EXPECT_EQ(invalidations, 0);
    player->position_ = 30s;
    startTask(reporter->save(player, {}, {}));
    EXPECT_EQ(reporter->standing(), LocalStanding::inProgress);
    EXPECT_EQ(invalidations, 1);
    player->position_ = 40s;
    startTask(reporter->save(player, {}, {}));
    EXPECT_EQ(invalidations, 1);
    player->position_ = 95s;
    startTask(reporter->save(player, {}, {}));
    EXPECT_EQ(reporter->standing(), LocalStanding::watched);
    EXPECT_EQ(invalidations, 2);
    EXPECT_EQ(store->get(QStringLiteral("f:owner:main|p1"))->positionSeconds, 95);
    reporter->dispose();
    EXPECT_EQ(invalidations, 3);  // the stop always invalidates
}

TEST(ProgressService, SpacingAndTheLastPosition) {
    FakeClock clock;
    auto client = std::make_shared<test::ScriptedTavroClient>();
    client->answer(QStringLiteral("UpdateMovieProgress"), Json::object());
    auto service = ProgressService::create(client, clock, clock);
    auto player = std::make_shared<HandPlayer>();
    player->duration_ = 1000s;
    player->position_ = 100s;
    LogCapture log;
    service->start(player, QStringLiteral("m1"), QStringLiteral("movie"));
    // The first request goes out at the tick, not at start: after 10 s there is one call.
    clock.advance(10s);
    ASSERT_EQ(client->calls.size(), 1u);
    EXPECT_EQ(dumpJson(client->calls[0].variables), R"({"movieId":"m1","positionSeconds":100,"durationSeconds":1000})");
    EXPECT_EQ(log.lines().at(0),
              QStringLiteral("[ProgressService] Syncing movie progress: movieId=m1, position=100, duration=1000"));
    // A seek and a close within 10 s: the save is spaced out, the close sends
    // the position anyway.
    clock.advance(4s);
    // 14 s on the clock, 4 s after the request at 10 s: the save falls inside the period, so 700 s
    // is held until dispose sends it. The 30 s that follow show the timer is gone.
    player->position_ = 700s;
    startTask(service->save(player, QStringLiteral("m1"), QStringLiteral("movie")));
    EXPECT_EQ(client->calls.size(), 1u);
    service->dispose();
    ASSERT_EQ(client->calls.size(), 2u);
    EXPECT_EQ(client->calls[1].variables["positionSeconds"], 700);
    clock.advance(30s);
    EXPECT_EQ(client->calls.size(), 2u);

    auto once = ProgressService::create(client, clock, clock);
    auto sent = startTask(once->syncEpisodePosition(QStringLiteral("e1"), 5s, 0s));
    EXPECT_FALSE(sent->value());
    EXPECT_EQ(log.lines().last(),
              QStringLiteral("[ProgressService] Skipping episode sync: invalid position/duration (position=5s, duration=0s)"));
    // A server failure also becomes false and a log line; nothing is thrown to the caller.
    client->fail(QStringLiteral("UpdateEpisodeProgress"), [] { throw SourceException(SourceErrorKind::server); });
    EXPECT_FALSE(startTask(once->syncEpisodePosition(QStringLiteral("e1"), 5s, 100s))->value());
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("[ProgressService] Error syncing episode progress: ")));
}

}  // namespace
}  // namespace tavro
