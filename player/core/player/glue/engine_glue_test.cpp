// The engine glue: configuration, the track wait, audio languages, tone
// mapping, error texts, the engine log forwarder (also over the real engine,
// whose verbose log carries URLs and headers) and the scaling store.
#include "player/core/player/glue/engine_glue.h"
#include "player/core/player/glue/mpv_log_forwarder.h"
#include "player/core/player/glue/video_scaling_prefs.h"

#include "player/core/logging/log_record.h"
#include "player/core/logging/log_sink.h"
#include "player/core/logging/log_store.h"
#include "player/core/player/engine/mpv_player.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/http/http_file_response.h"
#include "player/l10n/localizations.h"
#include "tests/support/memory_log_store.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/fake_video_player.h"
#include "tests/support/log_capture.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/missing_tool.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::FakeVideoPlayer;
using test::runTask;

// The texture configuration is checked field by field, the surface one only for the log level in
// which it differs.
TEST(PlayerConfiguration, ByOutputPath) {
    const PlayerConfiguration texture = playerConfigurationFor(VideoOutputPath::texture);
    EXPECT_EQ(texture.videoOutput, QStringLiteral("null"));
    EXPECT_EQ(texture.logLevel, QStringLiteral("warn"));
    EXPECT_EQ(texture.bufferSize, 33554432);
    // Joined into one string, so the order of the protocols counts as well as their presence.
    EXPECT_EQ(texture.protocolWhitelist.join(QLatin1Char(',')),
              QStringLiteral("udp,rtp,tcp,tls,data,file,http,https,crypto"));
    EXPECT_EQ(playerConfigurationFor(VideoOutputPath::surface).logLevel, QStringLiteral("v"));
}

// A missing id leaves that list empty; a given one adds a single track with it.
EngineTracks tracksWith(std::optional<QString> video, std::optional<QString> audio, bool subtitle) {
    EngineTracks tracks;
    if (video) tracks.video.append(EngineVideoTrack{*video});
    if (audio) tracks.audio.append(EngineAudioTrack{*audio});
    if (subtitle) tracks.subtitle.append(EngineSubtitleTrack{QStringLiteral("1")});
    return tracks;
}

TEST(RealTracks, PseudoAndSubtitleTracksDoNotCount) {
    EXPECT_FALSE(hasRealTracks(EngineTracks{}));
    // The subtitle track has an ordinary id, "1", yet its list isn't looked at.
    EXPECT_FALSE(hasRealTracks(tracksWith(std::nullopt, std::nullopt, true)));
    EXPECT_TRUE(hasRealTracks(tracksWith(QStringLiteral("1"), std::nullopt, false)));
    EXPECT_TRUE(hasRealTracks(tracksWith(std::nullopt, QStringLiteral("2"), false)));
}

// The fake clock serves as the timer factory, so the 3 s limit passes only when a block advances
// it. All blocks share the clock, but each wait counts from its own start.
TEST(RealTracks, WaitEndsOnTracksTimeOrDisposal) {
    FakeClock clock;
    {
        FakeVideoPlayer player;
        // Listed before the wait starts, so the task returns at its first check without any timer.
        player.publishTracks(tracksWith(QStringLiteral("1"), std::nullopt, false));
        auto wait = test::startTask(awaitRealTracks(player, clock));
        ASSERT_TRUE(wait->done);
        EXPECT_TRUE(wait->value());
    }
    {
        FakeVideoPlayer player;
        // The task runs up to its co_await here, so it is already listening when the tracks are
        // published below.
        auto wait = test::startTask(awaitRealTracks(player, clock));
        // Raises tracksChanged without a video or audio track, so the wait has to go on.
        player.publishTracks(tracksWith(std::nullopt, std::nullopt, true));
        clock.advance(1s);
        EXPECT_FALSE(wait->done);
        // Ends the wait from within the signal, two seconds before the limit and without moving
        // the clock.
        player.publishTracks(tracksWith(std::nullopt, QStringLiteral("1"), true));
        ASSERT_TRUE(wait->done);
        EXPECT_TRUE(wait->value());
        // Later events change nothing.
        clock.advance(5s);
        player.publishTracks(EngineTracks{});
    }
    {
        FakeVideoPlayer player;
        auto wait = test::startTask(awaitRealTracks(player, clock));
        // Checks both sides of the limit: still waiting at 2999 ms, ended with false at 3000 ms.
        clock.advance(2999ms);
        EXPECT_FALSE(wait->done);
        clock.advance(1ms);
        ASSERT_TRUE(wait->done);
        EXPECT_FALSE(wait->value());
    }
    {
        FakeVideoPlayer player;
        auto wait = test::startTask(awaitRealTracks(player, clock));
        // The player object lives on to the end of the block, so it is disposed and not destroyed
        // that ends this wait.
        runTask(player.dispose());
        ASSERT_TRUE(wait->done);
        EXPECT_FALSE(wait->value());
    }
}

// The constructor's flag says whether the fake counts as engine-backed. Successful writes are
// collected in order in propertyWrites, which the checks compare whole.
TEST(EngineProperties, AudioLanguagesAndToneMapping) {
    FakeVideoPlayer player(true);
    // The empty list must leave no write behind, or it would show up ahead of "spa,eng" below.
    runTask(AudioLanguage::apply(player, {}));
    runTask(AudioLanguage::apply(player, {QStringLiteral("spa"), QStringLiteral("eng")}));
    // The surface path writes nothing, so each tone mapping property appears once, from the
    // texture call after it.
    runTask(applySdrTonemap(player, VideoOutputPath::surface));
    runTask(applySdrTonemap(player, VideoOutputPath::texture));
    using Write = QPair<QString, QString>;
    EXPECT_EQ(player.propertyWrites, (QList<Write>{{QStringLiteral("alang"), QStringLiteral("spa,eng")},
                                                   {QStringLiteral("tone-mapping"), QStringLiteral("bt.2390")},
                                                   {QStringLiteral("hdr-compute-peak"), QStringLiteral("auto")}}));

    // Failures are logged and the next property is still set.
    FakeVideoPlayer failing(true);
    // A name entered here makes its write fail, and a failed write isn't collected; that leaves
    // "hdr-compute-peak" as the only one.
    failing.failing[QStringLiteral("alang")] = -5;
    failing.failing[QStringLiteral("tone-mapping")] = -5;
    // Has to exist before the calls below to catch their warnings.
    test::LogCapture log;
    runTask(setAudioLanguage(failing, {QStringLiteral("deu")}));
    runTask(applySdrTonemap(failing, VideoOutputPath::texture));
    // The check stops at the colon, because the rest is whatever describeException makes of the
    // fake's error.
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[AudioLanguage] Could not set alang=[deu]: ")));
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[Tonemap] Could not set tone-mapping=bt.2390: ")));
    EXPECT_EQ(failing.propertyWrites,
              (QList<Write>{{QStringLiteral("hdr-compute-peak"), QStringLiteral("auto")}}));

    // Without the engine nothing is asked.
    FakeVideoPlayer plain(false);
    runTask(setAudioLanguage(plain, {QStringLiteral("deu")}));
    runTask(applySdrTonemap(plain, VideoOutputPath::texture));
    EXPECT_TRUE(plain.propertyWrites.isEmpty());
}

// Runs each text through playbackErrorMessage and sourceLost together, since two texts can share a
// message and still differ in whether the source is lost.
TEST(PlaybackErrors, MessagesAndLostSources) {
    const auto english = appLocalizationsFor(Locale(QStringLiteral("en")));
    struct Row {
        const char* text;
        const char* message;
        // What sourceLost should answer. It is true only where the trimmed text begins with
        // "failed to open", in any case.
        bool lost;
    };
    // The prefixes are spelled out and not taken from the constants, so changing a constant's
    // wording fails here until its row follows.
    const std::vector<Row> rows{
        {"  ", "Playback failed for an unknown reason.", false},
        {"  FAILED TO OPEN http://x/a.mkv",
         "Could not open this stream. The file may have been moved, replaced, or deleted on the server. Try "
         "playing it again.",
         true},
        {"Stream: failed to open the demuxer",
         "Could not open this stream. The file may have been moved, replaced, or deleted on the server. Try "
         "playing it again.",
         false},
        {" decoder crashed ", "Playback failed: decoder crashed", false},
        // Not a lost source, even though the data is what failed.
        {"Unreadable media: the demuxer failed: failed to open the rest",
         "Playback stopped: this file can't be read to its end. It may be incomplete or damaged.", false},
        // Refused before anything was sent: not a lost source to open again.
        {"Untrusted certificate: tls: Peer certificate failed verification", "The server's certificate isn't trusted.",
         false},
        {"Insecure connection to media.example: tls: A TLS fatal alert has been received.",
         "media.example didn't accept a secure connection", false},
        {"Refused redirect: refused a redirect from https to another scheme",
         "The server sent the player somewhere it won't follow.", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(playbackErrorMessage(*english, QString::fromLatin1(row.text)), QString::fromLatin1(row.message))
            << row.text;
        EXPECT_EQ(sourceLost(QString::fromLatin1(row.text)), row.lost) << row.text;
    }
}

TEST(InputCapabilities, NeverATelevisionHere) {
    // Run first, so that the value read below is the probe's answer and not just the initial one.
    runTask(InputCapabilities::initialize());
    EXPECT_FALSE(InputCapabilities::isTelevision());
    EXPECT_FALSE(InputCapabilities::touchPrimary());
}

// Follows one subscription through its cap of 600 verbose lines, then checks that a new
// subscription starts counting afresh. The forwarder hands finished lines to the callback, so
// their number and wording can be read directly.
TEST(MpvLogForwarder, WindowCapAndFormat) {
    FakeClock clock;
    QStringList lines;
    MpvLogForwarder forwarder(clock, [&](const QString& line) { lines << line; });
    FakeVideoPlayer player;
    auto subscription = forwarder.attach(player);

    // The trailing space and line break are trimmed from the forwarded line.
    player.publishLog({QStringLiteral("cplayer"), QStringLiteral("v"), QStringLiteral("Opening done \n")});
    EXPECT_EQ(lines, QStringList{QStringLiteral("[mpv] v cplayer: Opening done")});
    // Starts at 1 because the line above was the first: 1 + 599 = 600.
    for (int i = 1; i < 600; ++i) player.publishLog({QStringLiteral("ffmpeg"), QStringLiteral("debug"), QStringLiteral("x")});
    EXPECT_EQ(lines.size(), 600);
    // The 601st line is replaced by the notice about the cap and the 602nd is dropped silently,
    // which gives 601 lines.
    player.publishLog({QStringLiteral("ffmpeg"), QStringLiteral("v"), QStringLiteral("601st")});
    player.publishLog({QStringLiteral("ffmpeg"), QStringLiteral("v"), QStringLiteral("602nd")});
    EXPECT_EQ(lines.size(), 601);
    EXPECT_EQ(lines.last(), QStringLiteral("[mpv] verbose lines capped at 600; warnings and errors still follow"));

    clock.advance(20min);
    player.publishLog({QStringLiteral("ao"), QStringLiteral("warn"), QStringLiteral("underrun")});
    player.publishLog({QStringLiteral("ao"), QStringLiteral("info"), QStringLiteral("late")});
    EXPECT_EQ(lines.last(), QStringLiteral("[mpv] warn ao: underrun"));
    EXPECT_EQ(lines.size(), 602);

    // A new subscription has a window of its own; a dropped one forwards nothing.
    subscription.reset();
    // An error, which the cap would let through, so only the dropped subscription can hold it
    // back.
    player.publishLog({QStringLiteral("ao"), QStringLiteral("error"), QStringLiteral("gone")});
    EXPECT_EQ(lines.size(), 602);
    // The same forwarder had used up its cap, yet this verbose line passes: the count belongs to
    // the subscription.
    auto again = forwarder.attach(player);
    player.publishLog({QStringLiteral("vd"), QStringLiteral("v"), QStringLiteral("fresh")});
    EXPECT_EQ(lines.last(), QStringLiteral("[mpv] v vd: fresh"));
}

// Plays a clip from a local server with one secret in the URL and one in a header, and sends the
// engine's log through the forwarder into a LogSink. The stored records must show the request but
// neither secret.
TEST(MpvLogForwarder, TheEngineVerboseLogKeepsNoSecret) {
    if (auto missing = test::MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    const QString clip = test::MediaFixtures::tracksClip();
    test::FakeHttpServer server;
    ASSERT_TRUE(server.start());
    server.onRaw("GET", "/media/clip.mkv", [clip](HttpResponderPtr responder) -> QCoro::Task<void> {
        co_await serveFile(responder, clip, "video/x-matroska");
    });

    QStringList console;
    LogSink sink(LogSink::newSessionId(), [&](const QString& line) { console << line; });
    test::MemoryLogStore store;
    // Attached before the player exists, so the records begin with the engine's first lines.
    sink.attach(&store);

    // The surface path is chosen for its "v" log level; at "warn" the engine wouldn't log the
    // request at all.
    auto player = MpvPlayer::create(playerConfigurationFor(VideoOutputPath::surface));
    // The null audio output lets the test run on a machine without a sound device.
    runTask(player->setProperty(QStringLiteral("ao"), QStringLiteral("null")));
    MpvLogForwarder forwarder(Clock::system(), [&sink](const QString& line) { sink.recordLine(line); });
    auto subscription = forwarder.attach(*player);
    const QString url = server.url(QStringLiteral("/media/clip.mkv?id=7&token=tok9f8e7d6c5b4a3928")).toString();
    runTask(player->open(Media{url, {{QStringLiteral("Authorization"), QStringLiteral("Bearer hunter2secretvalue")}}}));
    ASSERT_EQ(server.count("/media/clip.mkv") > 0, true);
    // The server must receive the header unchanged: hiding the value concerns the log, not the
    // request.
    EXPECT_EQ(server.requests("/media/clip.mkv").first().headers.valueOr("Authorization"),
              QByteArray("Bearer hunter2secretvalue"));
    runTask(player->dispose());

    QStringList messages;
    // Tag and message are searched together, as a secret could end up in either.
    for (const LogRecord& record : store.records) messages << record.tag + QStringLiteral(" ") + record.msg;
    const QString all = messages.join(QLatin1Char('\n'));
    // An empty log would pass the checks for missing secrets without proving anything.
    ASSERT_GT(messages.size(), 10);
    // The engine did log the request...
    EXPECT_TRUE(all.contains(QStringLiteral("/media/clip.mkv"))) << all.toStdString();
    // ...and neither secret reached the records.
    EXPECT_FALSE(all.contains(QStringLiteral("tok9f8e7d6c5b4a3928"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("hunter2secretvalue"))) << all.toStdString();
}

TEST(VideoScalingPrefs, StoresTheChoiceAndFallsBackToFit) {
    test::LogCapture log;
    // Without a box, load answers fit and save keeps nothing; both only log, and neither fails the
    // task.
    VideoScalingPrefs::use(nullptr);
    EXPECT_EQ(runTask(VideoScalingPrefs::load()), VideoScaling::fit);
    runTask(VideoScalingPrefs::save(VideoScaling::fill));
    EXPECT_TRUE(log.joined().contains(
        QStringLiteral("[VideoScalingPrefs] Box unavailable, using fit: video_scaling is not open")));
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[VideoScalingPrefs] Box unavailable, not persisting: ")));

    auto box = Box::inMemory(QStringLiteral("video_scaling"));
    VideoScalingPrefs::use(box);
    runTask(VideoScalingPrefs::save(VideoScaling::fill));
    // The choice is stored under its name, not as a number.
    EXPECT_EQ(box->get<QString>(QStringLiteral("scaling")), QStringLiteral("fill"));
    EXPECT_EQ(runTask(VideoScalingPrefs::load()), VideoScaling::fill);
    // A stored name that matches no choice is read as fit.
    box->put(QStringLiteral("scaling"), QStringLiteral("stretch"));
    EXPECT_EQ(runTask(VideoScalingPrefs::load()), VideoScaling::fit);
    // The box is set for the whole process, so it is taken away again for the tests that follow.
    VideoScalingPrefs::use(nullptr);
}

}  // namespace
}  // namespace tavro
