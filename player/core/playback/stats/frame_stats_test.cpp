// Frame statistics readings and the engine signals, over a scripted player
// and over the real engine.
#include "player/core/playback/stats/frame_stats.h"
#include "player/core/playback/stats/player_signals.h"
#include "player/core/player/engine/mpv_player.h"

#include "tests/fakes/fake_video_player.h"
#include "tests/support/log_capture.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/missing_tool.h"
#include "tests/support/run_task.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::FakeVideoPlayer;
using test::runTask;

TEST(FrameStatsSampler, ReadsCountersThroughputAndPanelValues) {
    FakeVideoPlayer player(true);
    // The output and decoder counters are added, so 3 and 2 give the 5 dropped frames expected
    // below.
    player.properties = {{QStringLiteral("frame-drop-count"), QStringLiteral("3")},
                         {QStringLiteral("decoder-frame-drop-count"), QStringLiteral("2")},
                         {QStringLiteral("cache-speed"), QStringLiteral("187")},
                         {QStringLiteral("video-params/primaries"), QStringLiteral("bt.2020")},
                         {QStringLiteral("video-params/gamma"), QStringLiteral("pq")},
                         {QStringLiteral("video-params/max-luma"), QStringLiteral("1000")},
                         {QStringLiteral("video-params/colormatrix"), QStringLiteral(" dolbyvision ")},
                         {QStringLiteral("video-target-params/gamma"), QStringLiteral("")},
                         {QStringLiteral("video-target-params/primaries"), QStringLiteral("bt.709")}};
    // The quotes are part of the value and have to be stripped before the mode is recognised.
    player.renderModeValue = QStringLiteral("\"sw\"");

    // The reading without the panel comes first, so the number of reads checked below belongs to
    // it alone.
    const auto lean = runTask(NativeFrameStatsSampler(player, false).sample());
    ASSERT_TRUE(lean);
    EXPECT_EQ(lean->droppedFrames, 5);
    // 187 bytes/s is 1.496 kbit/s: rounded to 1.
    EXPECT_EQ(lean->throughputKbps, 1);
    EXPECT_FALSE(lean->videoColor);
    EXPECT_FALSE(lean->softwareRendering);
    // Two counters and the cache speed. The panel's properties are not asked for, although the
    // player has values for them.
    EXPECT_EQ(player.reads.size(), 3);

    const auto full = runTask(NativeFrameStatsSampler(player, true).sample());
    ASSERT_TRUE(full);
    EXPECT_EQ(full->videoColor, (ColorParams{QStringLiteral("bt.2020"), QStringLiteral("pq"), 1000.0}));
    // Primaries alone still make a colour; an empty gamma reads as unknown.
    EXPECT_EQ(full->targetColor, (ColorParams{QStringLiteral("bt.709"), std::nullopt, std::nullopt}));
    EXPECT_EQ(full->targetGamma, std::nullopt);
    // The scripted value has a space on each side, which the read trims.
    EXPECT_EQ(full->videoColormatrix, QStringLiteral("dolbyvision"));
    // This property is not scripted at all, and its absence does not cost the rest of the reading.
    EXPECT_EQ(full->outputColormatrix, std::nullopt);
    EXPECT_EQ(full->softwareRendering, true);
}

// Both drop counters are required, so each row lacks a usable one and the whole reading is none. A
// missing or unparseable counter is an ordinary state and logs nothing; only a read that fails
// leaves a warning.
TEST(FrameStatsSampler, ReadingsWithoutCounters) {
    struct Row {
        const char* name;
        QMap<QString, QString> properties;
        std::map<QString, int> failing;
        bool logged;
    };
    const std::vector<Row> rows{
        {"no video yet", {}, {}, false},
        {"decoder counter unparseable",
         {{QStringLiteral("frame-drop-count"), QStringLiteral("1")},
          {QStringLiteral("decoder-frame-drop-count"), QStringLiteral("n/a")}},
         {},
         false},
        {"engine failure",
         {{QStringLiteral("frame-drop-count"), QStringLiteral("1")}},
         {{QStringLiteral("decoder-frame-drop-count"), -1}},
         true},
    };
    // Each row gets its own player and log capture, so a warning from one row cannot count for
    // another.
    for (const auto& row : rows) {
        FakeVideoPlayer player(true);
        player.properties = row.properties;
        player.failing = row.failing;
        test::LogCapture log;
        EXPECT_FALSE(runTask(NativeFrameStatsSampler(player, true).sample())) << row.name;
        EXPECT_EQ(log.joined().contains(QStringLiteral("[FrameStats] mpv property read failed: ")), row.logged)
            << row.name;
    }
}

// The factory picks the sampler by whether the player is backed by the engine. Asking for the
// panel does not change that, so no property is read.
TEST(FrameStatsSampler, WithoutTheEngineEveryReadingIsNone) {
    FakeVideoPlayer player(false);
    auto sampler = frameStatsSamplerFor(player, true);
    EXPECT_FALSE(runTask(sampler->sample()));
    EXPECT_TRUE(player.reads.isEmpty());
}

// Bare and quoted words give the same answer, and another word such as "gpu" stays unknown instead
// of being taken for either mode.
TEST(FrameStatsSampler, RenderModeText) {
    EXPECT_EQ(softwareRenderingFrom(QStringLiteral("sw")), true);
    EXPECT_EQ(softwareRenderingFrom(QStringLiteral("\"hw\"")), false);
    EXPECT_EQ(softwareRenderingFrom(QStringLiteral("gpu")), std::nullopt);
    EXPECT_EQ(softwareRenderingFrom(std::nullopt), std::nullopt);
}

// Errors about a missing audio device or hardware decoding library are held back, while a failure
// to open the media has to get through. Two of the messages begin with "Failed to open", one for a
// VDPAU library and one for the media, so that opening alone cannot decide.
TEST(PlayerSignals, PassOnTheEngineSignalsButMissingAudioOutputsAndHardwareDecoders) {
    FakeVideoPlayer player;
    auto signals = PlayerSignals::of(player);
    // The spies are created before anything is published, as a QSignalSpy records only what is
    // emitted after it was attached.
    QSignalSpy errors(signals.get(), &PlayerSignals::errors);
    QSignalSpy positions(signals.get(), &PlayerSignals::position);
    QSignalSpy tracks(signals.get(), &PlayerSignals::track);

    player.publishError(QStringLiteral("Could not open/initialize Audio Device -> no sound."));
    // A machine without hardware decoders: the engine decodes in software.
    player.publishError(QStringLiteral("AVHWDeviceContext: Cannot load libcuda.so.1"));
    player.publishError(QStringLiteral("libva: vaGetDriverNameByIndex() failed with unknown libva error"));
    player.publishError(QStringLiteral("Failed to open VDPAU backend libvdpau_nvidia.so: cannot open shared object file"));
    player.publishError(QStringLiteral("Failed to open http://host/a.mkv"));
    player.publishPosition(1500ms);
    EngineCurrentTracks current;
    current.audio.id = QStringLiteral("2");
    player.publishTrack(current);

    // Five errors were published and one is passed on. The assertion also guards the indexing in
    // the next check.
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toString(), QStringLiteral("Failed to open http://host/a.mkv"));
    EXPECT_EQ(positions.count(), 1);
    EXPECT_EQ(tracks.count(), 1);
}

// Checks the property names against mpv itself, which the scripted player cannot do. It is skipped
// where the tools for the media fixtures are missing.
TEST(FrameStatsSampler, ReadsARealEngine) {
    if (auto missing = test::MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    auto player = MpvPlayer::create();
    // mpv's null audio output needs no sound device, so the test also runs on machines without
    // one.
    runTask(player->setProperty(QStringLiteral("ao"), QStringLiteral("null")));
    runTask(player->open(Media{test::MediaFixtures::tracksClip()}, true));
    // Waits until 300 ms have been played, so that the video is under way when its parameters are
    // read.
    ASSERT_TRUE(test::spinUntil([&] { return player->state().position >= 300ms; }));
    const auto stats = runTask(NativeFrameStatsSampler(*player, true).sample());
    ASSERT_TRUE(stats);
    // The number of drops depends on the machine's load, so only its range is checked; that a
    // reading exists at all shows that both counters were parsed.
    EXPECT_GE(stats->droppedFrames, 0);
    ASSERT_TRUE(stats->videoColor);
    EXPECT_EQ(stats->videoColor->primaries, QStringLiteral("bt.709"));
    EXPECT_FALSE(stats->videoColor->isHdr());
    EXPECT_TRUE(stats->videoColormatrix);
    runTask(player->dispose());
}

}  // namespace
}  // namespace tavro
