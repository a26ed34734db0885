// Subtitle glue: sizes and the text scaler, the engine's subtitle stream
// indices, current id, delay, position and which subtitles it draws, the
// stored search languages, and the image subtitle sidecar against a local
// HTTP server on a fake clock.
#include "player/core/player/glue/image_sidecar.h"
#include "player/core/player/glue/subtitle_glue.h"
#include "player/core/player/glue/subtitle_language_prefs.h"

#include "player/foundation/async/fake_clock.h"
#include "player/foundation/http/http_client.h"
#include "player/foundation/json/json.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/fake_video_player.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::FakeVideoPlayer;
using test::runTask;
using Write = QPair<QString, QString>;

// The array is in ascending order, and each factor must be strictly larger than the one before it.
TEST(SubtitleSize, FactorsGrowAndNamesRoundTrip) {
    const SubtitleSize order[] = {SubtitleSize::small, SubtitleSize::medium, SubtitleSize::large,
                                  SubtitleSize::extraLarge};
    for (int i = 1; i < 4; ++i) EXPECT_LT(subtitleSizeScale(order[i - 1]), subtitleSizeScale(order[i]));
    for (auto size : order) EXPECT_EQ(subtitleSizeFromStorageKey(subtitleSizeStorageKey(size)), size);
    // An unknown key and a null string both fall back to medium, so a bad stored value still gives
    // a usable size.
    EXPECT_EQ(subtitleSizeFromStorageKey(QStringLiteral("huge")), SubtitleSize::medium);
    EXPECT_EQ(subtitleSizeFromStorageKey(QString()), SubtitleSize::medium);
}

// The table lists the base height in pixels, so the size's scale can be applied separately. It
// covers the lower limit of 18, the upper limit of 32, a view between them, an empty view and one
// of infinite width.
TEST(SubtitleSize, TextScalerFollowsTheViewArea) {
    const double large = subtitleSizeScale(SubtitleSize::large);
    struct Case {
        QSizeF view;
        double pixels;  // text height at the stock size 32, before the size's scale
    } cases[] = {
        {{960, 540}, 18},                     // base 16, raised to 18
        {{1920, 1080}, 32},
        {{3840, 2160}, 32},
        {{1280, 720}, 32 * std::sqrt(1280.0 * 720 / 2073600)},
        {{0, 0}, 18},
        {{std::numeric_limits<double>::infinity(), 400}, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view.width());
        // Multiplying by the stock size 32 turns the factor back into pixels: for 960x540 both
        // sides are 18 times the scale of large.
        EXPECT_NEAR(subtitleTextScaler(c.view, SubtitleSize::large) * 32, c.pixels * large, 1e-9);
    }
    const auto configuration = subtitleViewConfigurationFor({960, 540}, SubtitleSize::medium);
    EXPECT_EQ(configuration.padding, QMarginsF(16, 0, 16, 24));
    EXPECT_EQ(configuration.style.fontFamily, QStringLiteral("Inter"));
    EXPECT_EQ(configuration.style.background, QColor(0, 0, 0, 170));
    // This equality also fixes the scale of medium at 1: 18 * 1 / 32 = 0.5625.
    EXPECT_DOUBLE_EQ(configuration.textScale, 18.0 / 32);
}

// Sets the four properties that subtitleStreamIndices reads for one track. The loop there runs up
// to track-list/count, so a test must set that as well.
void addTrack(FakeVideoPlayer& player, int i, const char* type, const char* id, const char* ffIndex,
              const char* external) {
    const QString prefix = QStringLiteral("track-list/%1/").arg(i);
    player.properties.insert(prefix + "type", QString::fromLatin1(type));
    player.properties.insert(prefix + "id", QString::fromLatin1(id));
    player.properties.insert(prefix + "ff-index", QString::fromLatin1(ffIndex));
    player.properties.insert(prefix + "external", QString::fromLatin1(external));
}

// Of the four tracks only number 2 qualifies: 0 is audio, 1 is external and 3 has an empty stream
// index. Its entry maps id "2" to stream 3, so mixing up list position, id and stream index would
// show.
TEST(SubtitleEngineGlue, StreamIndicesAndCurrentId) {
    FakeVideoPlayer player(true);
    player.properties.insert(QStringLiteral("track-list/count"), QStringLiteral("4"));
    addTrack(player, 0, "audio", "1", "1", "no");
    addTrack(player, 1, "sub", "1", "0", "yes");  // an added file
    addTrack(player, 2, "sub", "2", "3", "no");
    addTrack(player, 3, "sub", "3", "", "no");  // no stream index
    EXPECT_EQ(runTask(subtitleStreamIndices(player)), (SubtitleStreamIndices{{QStringLiteral("2"), 3}}));

    player.properties.insert(QStringLiteral("sid"), QStringLiteral("2"));
    EXPECT_EQ(runTask(selectedMpvSubtitleId(player)), QStringLiteral("2"));
    // "no" is a regular engine value, not a failure, yet it gives no id because it is not a
    // number.
    player.properties.insert(QStringLiteral("sid"), QStringLiteral("no"));
    EXPECT_EQ(runTask(selectedMpvSubtitleId(player)), std::nullopt);

    // The capture has to exist before the failing reads, or their warnings would be missed.
    test::LogCapture log;
    // The read fails in the middle of track 2, after its type and id were fetched. The exception
    // is swallowed and the map comes back empty.
    player.failing[QStringLiteral("track-list/2/ff-index")] = -5;
    player.failing[QStringLiteral("sid")] = -5;
    EXPECT_TRUE(runTask(subtitleStreamIndices(player)).empty());
    EXPECT_EQ(runTask(selectedMpvSubtitleId(player)), std::nullopt);
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[SubtitleStreamIndex] Could not read track-list: ")));
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[SubtitleStreamIndex] Could not read sid: ")));

    // Without an engine the function returns before its first read, which the empty list of reads
    // confirms.
    FakeVideoPlayer plain(false);
    EXPECT_TRUE(runTask(subtitleStreamIndices(plain)).empty());
    EXPECT_TRUE(plain.reads.isEmpty());
}

// Covers positive, zero and negative delays, then positions inside, above and below the valid
// range.
TEST(SubtitleEngineGlue, DelayAndPositionWrites) {
    FakeVideoPlayer player(true);
    runTask(applySubtitleDelay(player, 1500));
    runTask(applySubtitleDelay(player, 0));
    runTask(applySubtitleDelay(player, -250));
    runTask(applySubtitlePosition(player, 86.4));
    runTask(applySubtitlePosition(player, 120));
    runTask(applySubtitlePosition(player, -3));
    // The comparison includes the order and the exact text: three decimals for the delay, whole
    // numbers for the position. 86.4 is rounded to 86, 120 is held at 100 and -3 at 0.
    EXPECT_EQ(player.propertyWrites, (QList<Write>{{"sub-delay", "1.500"},
                                                   {"sub-delay", "0.000"},
                                                   {"sub-delay", "-0.250"},
                                                   {"sub-pos", "86"},
                                                   {"sub-pos", "100"},
                                                   {"sub-pos", "0"}}));
    test::LogCapture log;
    player.failing[QStringLiteral("sub-delay")] = -5;
    player.failing[QStringLiteral("sub-pos")] = -5;
    // The failing writes must not throw out of runTask. The warnings carry the caller's numbers,
    // so 85.56 appears unrounded.
    runTask(applySubtitleDelay(player, 40));
    runTask(applySubtitlePosition(player, 85.56));
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[SubtitleDelay] Could not set sub-delay=40 ms: ")));
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[SubtitlePosition] Could not set sub-pos=85.56: ")));
}

// Follows the watch through no codec, an image codec and a text codec, then its release and a
// refused start.
TEST(SubtitleEngineGlue, EngineDrawsOnlyImageSubtitles) {
    FakeVideoPlayer player(true);
    auto watch = watchSubtitleRendering(player);
    ASSERT_TRUE(watch);
    // Picks out the sub-visibility writes, so other recorded writes do not disturb the counts
    // below.
    auto visibility = [&] {
        QStringList values;
        for (const auto& [name, value] : player.propertyWrites)
            if (name == QLatin1String("sub-visibility")) values << value;
        return values;
    };
    // The first write arrives before the test sets a codec, so the watch also acts on the initial
    // state. Writes come from spawned tasks, hence the wait; waiting for each one before the next
    // change keeps their order fixed.
    ASSERT_TRUE(test::spinUntil([&] { return visibility().size() == 1; }));
    runTask(player.setProperty(QStringLiteral("current-tracks/sub/codec"), QStringLiteral("hdmv_pgs_subtitle")));
    ASSERT_TRUE(test::spinUntil([&] { return visibility().size() == 2; }));
    runTask(player.setProperty(QStringLiteral("current-tracks/sub/codec"), QStringLiteral("subrip")));
    ASSERT_TRUE(test::spinUntil([&] { return visibility().size() == 3; }));
    EXPECT_EQ(visibility(), (QStringList{"no", "yes", "no"}));
    // Releasing the handle must remove the observer from the player, not merely silence it.
    watch.reset();
    EXPECT_EQ(player.observerCount(), 0);

    test::LogCapture log;
    // Here observing itself fails, which must give a null handle and a warning rather than an
    // exception.
    FakeVideoPlayer refusing(true);
    refusing.failing[QStringLiteral("current-tracks/sub/codec")] = -5;
    EXPECT_FALSE(watchSubtitleRendering(refusing));
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[SubtitleRender] Could not watch current-tracks/sub/codec: ")));
}

TEST(SubtitleLanguagePrefs, DefaultsStoreAndChanges) {
    // The box is held in static state shared by the whole process, so the test clears it here and
    // again at its end.
    SubtitleLanguagePrefs::use(nullptr);
    {
        test::LogCapture log;
        // Without a box, load answers the defaults while loadSaved answers none, so a caller can
        // tell a stored choice from a fallback. Saving only logs a warning.
        const QStringList fallback = runTask(SubtitleLanguagePrefs::load());
        EXPECT_EQ(fallback, SubtitleLanguagePrefs::defaults());
        EXPECT_EQ(runTask(SubtitleLanguagePrefs::loadSaved()), std::nullopt);
        runTask(SubtitleLanguagePrefs::save({QStringLiteral("fr")}));
        EXPECT_TRUE(log.joined().contains(QStringLiteral(
            "[SubtitleLanguagePrefs] Box unavailable, using defaults: subtitle_search_languages is not open")));
        EXPECT_TRUE(log.joined().contains(QStringLiteral("[SubtitleLanguagePrefs] Box unavailable, not persisting: ")));
    }
    auto box = Box::inMemory(QStringLiteral("subtitle_search_languages"));
    SubtitleLanguagePrefs::use(box);
    // The spy already listens during the direct write to the box, so the count of 1 checked later
    // covers that write and the save together.
    QSignalSpy changes(&SubtitleLanguagePrefs::changes(), &SubtitleLanguageChanges::changed);
    box->put(QStringLiteral("languages"), Json::array());
    EXPECT_EQ(runTask(SubtitleLanguagePrefs::loadSaved()), std::nullopt);  // empty counts as none
    runTask(SubtitleLanguagePrefs::save({QStringLiteral("pt"), QStringLiteral("en")}));
    EXPECT_EQ(changes.count(), 1);
    // The list comes back in the order it was saved, not sorted.
    EXPECT_EQ(runTask(SubtitleLanguagePrefs::load()), (QStringList{"pt", "en"}));
    EXPECT_EQ(runTask(SubtitleLanguagePrefs::loadSaved()), (QStringList{"pt", "en"}));
    SubtitleLanguagePrefs::use(nullptr);
}

// The interface language comes first and English second, without listing English twice. The old
// code "iw" must come out as "he", and the C locale leaves English alone.
TEST(SubtitleLanguagePrefs, DefaultsFollowTheInterfaceLanguage) {
    EXPECT_EQ(SubtitleLanguagePrefs::defaults(QLocale(QStringLiteral("de_DE"))), (QStringList{"de", "en"}));
    EXPECT_EQ(SubtitleLanguagePrefs::defaults(QLocale(QStringLiteral("en_GB"))), QStringList{"en"});
    EXPECT_EQ(SubtitleLanguagePrefs::defaults(QLocale(QStringLiteral("iw_IL"))), (QStringList{"he", "en"}));
    EXPECT_EQ(SubtitleLanguagePrefs::defaults(QLocale::c()), QStringList{"en"});
}

// --- Image sidecar -------------------------------------------------------

struct SidecarRun {
    // Serves as both clock and timer factory of the poll, so deadline and waits run on fake time
    // while the HTTP exchange is real.
    FakeClock clock;
    test::FakeHttpServer server;
    // Root for the directories the poll creates; it is deleted together with this object.
    QTemporaryDir temp;
    // Fake time in milliseconds at which each request reached the server.
    QList<qint64> requestTimes;
    SidecarRun() { EXPECT_TRUE(server.start()); }

    // Answers requests with the given responses in turn and repeats the last one without end, so
    // the list must not be empty. The handler shares the list through a pointer, as it has to
    // shorten it between calls.
    void script(QList<test::FakeResponse> responses) {
        auto remaining = std::make_shared<QList<test::FakeResponse>>(std::move(responses));
        server.onRequest("GET", "/sessions/s1/subs_3.mks", [this, remaining](const test::RecordedRequest&) {
            requestTimes << clock.monotonicMs();
            // The last response is kept rather than taken, so a single 503 stands for a server
            // that stays busy.
            return remaining->size() > 1 ? remaining->takeFirst() : remaining->first();
        });
    }

    // Runs the poll, moving the fake clock to each wait's end.
    SidecarFetch run(std::function<bool()> cancelled = {}) {
        // The http member stays null, so the poll works with a client of its own.
        SidecarEnvironment environment;
        environment.clock = &clock;
        environment.timers = &clock;
        environment.tempRoot = temp.path();
        HttpHeaders headers;
        headers.add("Authorization", "Bearer t0ken");
        auto probe = test::startTask(
            pollImageSidecar(std::move(cancelled), headers, server.url(QStringLiteral("/sessions/s1/subs_3.mks")),
                             environment));
        // Fake time stands still while a request is under way and jumps only once a timer is
        // pending. The gaps between requests therefore equal the requested waits exactly, however
        // slow the machine is.
        while (!probe->done) {
            EXPECT_TRUE(test::spinUntil([&] { return probe->done || clock.pendingTimers() > 0; }));
            // The spin may have ended because the poll finished, and then no timer need be left to
            // advance to.
            if (!probe->done) clock.advance(*clock.nextDue());
        }
        return probe->value();
    }

    // Gives one value fewer than there were requests, and an empty list for none or one.
    QList<qint64> gaps() const {
        QList<qint64> out;
        for (qsizetype i = 1; i < requestTimes.size(); ++i) out << requestTimes[i] - requestTimes[i - 1];
        return out;
    }
};

// A null argument leaves the header out, which leads to the default wait of 2 s; an empty string
// would still add it.
test::FakeResponse busy(const char* retryAfter) {
    auto response = test::FakeResponse::text("busy", 503);
    if (retryAfter) response.headers.add("Retry-After", retryAfter);
    return response;
}

// Spaces around the number are ignored; 0 and -4 are raised to 1 s and 60 is lowered to 10 s. The
// date form of the header counts as non-numeric and gives none.
TEST(ImageSidecar, NamesAndRetryAfter) {
    EXPECT_EQ(imageSidecarName(QStringLiteral("3")), QStringLiteral("subs_3.mks"));
    struct Case {
        std::optional<QString> value;
        std::optional<std::chrono::seconds> wait;
    } cases[] = {{std::nullopt, std::nullopt}, {" 5 ", 5s}, {"0", 1s},           {"60", 10s},
                 {"-4", 1s},                  {"abc", std::nullopt},             {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(parseRetryAfter(c.value), c.wait) << c.value.value_or("<none>").toStdString();
}

// Four busy answers make four gaps: 5 s as asked, 0 raised to 1 s, 60 lowered to 10 s, and 2 s
// without a header. The fifth answer delivers the file.
TEST(ImageSidecar, WaitsAsTheServerAsksThenSavesTheFile) {
    SidecarRun run;
    run.script({busy("5"), busy("0"), busy("60"), busy(nullptr), test::FakeResponse::text("MKSBYTES")});
    const SidecarFetch result = run.run();
    ASSERT_TRUE(std::holds_alternative<SidecarReady>(result)) << describeSidecarFetch(result).toStdString();
    EXPECT_EQ(run.gaps(), (QList<qint64>{5000, 1000, 10000, 2000}));
    // The caller's headers must reach the server, here checked on the first request.
    EXPECT_EQ(run.server.requests().first().headers.value("Authorization"), QByteArray("Bearer t0ken"));

    const QString path = std::get<SidecarReady>(result).path;
    EXPECT_TRUE(path.endsWith(QStringLiteral("/track.mks")));
    EXPECT_TRUE(path.startsWith(run.temp.path() + u'/'));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("MKSBYTES"));

    // Discard removes that directory; a second time, or for a directory not
    // made here, it does nothing.
    const QString dir = QFileInfo(path).absolutePath();
    // This file lies under the same root as the sidecar directories, so being located there must
    // not be enough for deletion.
    const QString foreign = run.temp.path() + QStringLiteral("/keep/notes.txt");
    QDir().mkpath(QFileInfo(foreign).absolutePath());
    // Opening for writing creates the empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(foreign).open(QIODevice::WriteOnly);
    runTask(discardImageSidecar(path));
    EXPECT_FALSE(QDir(dir).exists());
    runTask(discardImageSidecar(path));
    runTask(discardImageSidecar(foreign));
    // Passing the directory itself instead of a file in it must leave it alone too.
    runTask(discardImageSidecar(run.temp.path() + QStringLiteral("/keep")));
    EXPECT_TRUE(QFile::exists(foreign));
}

// With 10 s waits the requests fall at 0, 10 and so on up to 180 s, which makes 180 / 10 + 1 = 19.
// Another wait would end at 190 s, so the poll gives up at once and the clock stays at 180 s.
TEST(ImageSidecar, GivesUpAtTheDeadlineWithoutSleepingPastIt) {
    SidecarRun run;
    run.script({busy("10")});
    const SidecarFetch result = run.run();
    EXPECT_EQ(result, SidecarFetch(SidecarFailed{QStringLiteral("timed out waiting for the server")}));
    // Requests at 0, 10, ..., 180 s; the next wait would pass the deadline.
    EXPECT_EQ(run.requestTimes.size(), 19);
    EXPECT_EQ(run.clock.monotonicMs(), 180'000);
}

TEST(ImageSidecar, StatusesAndCancellation) {
    struct Case {
        test::FakeResponse response;
        SidecarFetch expected;
    } cases[] = {
        {test::FakeResponse::text("", 404), SidecarUnsupported{}},
        {test::FakeResponse::text("", 403), SidecarFailed{QStringLiteral("HTTP 403")}},
        {test::FakeResponse::text("", 500), SidecarFailed{QStringLiteral("HTTP 500")}},
    };
    // Each case gets its own server and clock. One request in total shows that these statuses are
    // final, 500 included; only 503 leads to a retry here.
    for (const auto& c : cases) {
        SidecarRun run;
        run.script({c.response});
        EXPECT_EQ(run.run(), c.expected) << describeSidecarFetch(c.expected).toStdString();
        EXPECT_EQ(run.requestTimes.size(), 1);
    }

    // Cancelled during a wait: no further request.
    SidecarRun run;
    run.script({busy("5")});
    // The callback turns true once the second request has been recorded. The server would go on
    // answering 503, so the end can only come from the cancellation.
    const SidecarFetch cancelled = run.run([&] { return run.requestTimes.size() >= 2; });
    EXPECT_EQ(cancelled, SidecarFetch(SidecarCancelled{}));
    EXPECT_EQ(run.requestTimes.size(), 2);
    EXPECT_EQ(describeSidecarFetch(cancelled), QStringLiteral("SidecarCancelled()"));

    // A server that is not there.
    SidecarRun gone;
    // The address is taken while the server runs and used after it has stopped, so nothing answers
    // there.
    const QUrl url = gone.server.url(QStringLiteral("/x"));
    gone.server.stop();
    SidecarEnvironment environment;
    environment.tempRoot = gone.temp.path();
    // An empty callback and empty headers are accepted. This run uses the system clock and timers,
    // and only the kind of result is checked, not the reason's text.
    const auto failed = runTask(pollImageSidecar({}, {}, url, environment));
    EXPECT_TRUE(std::holds_alternative<SidecarFailed>(failed));
}

}  // namespace
}  // namespace tavro
