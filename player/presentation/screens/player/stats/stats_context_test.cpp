/*
 * Checks how buildStatsContext and its label helpers turn plain inputs into the statistics
 * context. The build tests start from streaming(), a direct play of a 1080p hevc source, and
 * change only the inputs under test, so a differing result comes from those changes. The smaller
 * helpers are also called directly with edge values. Reasons are compared as text made by whyText,
 * because the context holds them as a variant. The clock is an input too, so results that depend
 * on age do not vary between runs.
 */
#include "player/presentation/screens/player/stats/stats_context.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;

// Serves both as the effective rung behind an automatic choice and as a fixed choice; its label is
// the text expected in the quality label and in the capped reason.
const QualityRung k720{QStringLiteral("720p"), 720, 4000};

// Builds a server-made plan. The rung defaults to the original, so just the fixed-rung case has to
// name one.
HlsPlan hls(HlsStrategy strategy, PlanReason reason, QualityRung rung = QualityRung::original()) {
    HlsPlan plan;
    plan.strategy = strategy;
    plan.reason = reason;
    plan.rung = rung;
    return plan;
}

// The baseline gives no reason at all: it is a direct play with no fallback, stall or HDR trouble.
// The 1080 height and the hevc codec also matter later, since the remembered-failure cases must
// match or miss them.
StatsContextInputs streaming() {
    StatsContextInputs in;
    in.plan = PlaybackPlan(DirectPlayPlan{});
    in.videoHeight = 1080;
    in.sourceCodec = QStringLiteral("hevc");
    in.bitrateKbps = 8000;
    in.sourceContainer = QStringLiteral("mkv");
    in.linkLabel = QStringLiteral("Connected to server");
    // A fixed time lets the stall cases subtract exact seconds from it.
    in.now = QDateTime::fromSecsSinceEpoch(1'000'000, Qt::UTC);
    return in;
}

// The inputs still hold a plan, source facts and a link label, so the empty fields here come from
// the local-file flag and not from missing data.
TEST(StatsContextBuild, ADownloadedCopyHasNoWhySourceOrLink) {
    auto in = streaming();
    in.playingLocalFile = true;
    const auto context = buildStatsContext(in);
    EXPECT_EQ(context.mode, PlaybackMode::localFile);
    EXPECT_FALSE(context.why);
    EXPECT_FALSE(context.sourceLabel);
    EXPECT_FALSE(context.linkLabel);
}

TEST(StatsContextBuild, LabelsOfADirectPlay) {
    auto in = streaming();
    EngineVideoTrack video;
    video.width = 1920;
    video.height = 1080;
    video.codec = QStringLiteral("hevc");
    video.fps = 23.976;
    video.decoder = QStringLiteral("hevc (HEVC / H.265 / MPEG-H Part 2)");
    in.videoTrack = video;
    in.hardwareDecoder = QStringLiteral("vaapi");
    EngineAudioTrack audio;
    audio.codec = QStringLiteral("eac3");
    audio.channelLayout = QStringLiteral("5.1");
    audio.sampleRate = 48000;
    // "und" is the standard code for an undetermined language, and the audio label must leave it
    // out; "spa" further down is appended.
    audio.language = QStringLiteral("und");
    in.audioTrack = audio;
    const auto context = buildStatsContext(in);
    EXPECT_EQ(context.mode, PlaybackMode::direct);
    EXPECT_FALSE(context.why);
    // 8000 kb/s is shown as 8.0 Mb/s, while the 900 kb/s case at the end of this test stays in
    // kb/s.
    EXPECT_EQ(context.sourceLabel, QStringLiteral("1080p hevc - 8.0 Mb/s - mkv"));
    EXPECT_EQ(context.videoLabel, QStringLiteral("1920x1080 hevc - 23.976 fps"));
    EXPECT_EQ(context.hardwareDecode, true);
    EXPECT_EQ(context.audioLabel, QStringLiteral("eac3 5.1 - 48 kHz"));
    EXPECT_EQ(context.linkLabel, QStringLiteral("Connected to server"));
    // The inputs hold their own copy of the track, so these edits reach only the direct
    // statsAudioLabel call. 44100 Hz must keep its decimal as 44.1 kHz, where 48000 Hz gives plain
    // 48.
    audio.sampleRate = 44100;
    audio.language = QStringLiteral("spa");
    EXPECT_EQ(statsAudioLabel(audio), QStringLiteral("eac3 5.1 - 44.1 kHz - spa"));
    // A rate within a hair of a whole number loses its decimals, so 25.0004 reads "25"; other
    // rates keep three, so 29.97 reads "29.970".
    EXPECT_EQ(statsFps(25.0004), QStringLiteral("25"));
    EXPECT_EQ(statsFps(29.97), QStringLiteral("29.970"));
    // A track with nothing filled in must give no label, not an empty or zero-sized one.
    EXPECT_FALSE(statsVideoLabel(EngineVideoTrack{}));
    // The codec is required: without it there is no source label, though height, bitrate and
    // container are known. A missing container only shortens the label, as the next check shows.
    EXPECT_FALSE(statsSourceLabel(1080, std::nullopt, 8000, QStringLiteral("mkv")));
    EXPECT_EQ(statsSourceLabel(480, QStringLiteral("h264"), 900, std::nullopt), QStringLiteral("480p h264 - 900 kb/s"));
}

// Hardware decoding is what the engine says it uses, whatever the decoder's
// description looks like (the software decoders' ones carry brackets too).
TEST(StatsContextBuild, HardwareDecodingIsTheEngines) {
    const QString described = QStringLiteral("h264 (H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10)");
    const struct {
        std::optional<QString> decoder;
        std::optional<QString> hwdec;
        std::optional<bool> hardware;
    } cases[] = {
        {described, QStringLiteral("no"), false},
        {described, QStringLiteral(""), false},
        {described, QStringLiteral("vaapi"), true},
        {QStringLiteral("h264"), QStringLiteral("vaapi-copy"), true},
        {described, std::nullopt, std::nullopt},
        {std::nullopt, QStringLiteral("vaapi"), std::nullopt},
    };
    // If either value is missing the answer is none, not false, so that an unknown decoder is
    // never shown as software. Comparing the optionals keeps those two results apart.
    for (const auto& c : cases) {
        EXPECT_EQ(statsHardwareDecode(c.decoder, c.hwdec), c.hardware)
            << c.decoder.value_or(QStringLiteral("-")).toStdString() << " / "
            << c.hwdec.value_or(QStringLiteral("-")).toStdString();
        // The same case is run through the whole builder, which shows that the decoder is read
        // from the video track and the hardware name from its own input.
        auto in = streaming();
        EngineVideoTrack video;
        video.decoder = c.decoder;
        in.videoTrack = video;
        in.hardwareDecoder = c.hwdec;
        EXPECT_EQ(buildStatsContext(in).hardwareDecode, c.hardware);
    }
}

TEST(StatsContextBuild, QualityLabels) {
    EXPECT_EQ(statsQualityLabel(QualityRung::autoRung(), k720), QStringLiteral("Auto -> 720p"));
    EXPECT_EQ(statsQualityLabel(QualityRung::autoRung(), std::nullopt), QStringLiteral("Auto"));
    // The effective rung matters only for an automatic choice; a fixed choice shows its own label
    // even when another rung is in effect.
    EXPECT_EQ(statsQualityLabel(k720, QualityRung::original()), QStringLiteral("720p"));
}

TEST(StatsContextBuild, WhyFollowsTheFallbackThenThePlanReason) {
    // Each case edits a fresh baseline through setUp; an empty why means that no reason may be
    // shown.
    struct Case {
        const char* name;
        std::function<void(StatsContextInputs&)> setUp;
        std::optional<StatsWhy> why;
    };
    // Flattens a reason to its kind and one telling field, so a mismatch prints readably. Anything
    // else a reason may carry is not compared.
    const auto whyText = [](const std::optional<StatsWhy>& why) -> std::string {
        if (!why) return "none";
        return std::visit(
            [](const auto& w) -> std::string {
                using W = std::decay_t<decltype(w)>;
                if constexpr (std::is_same_v<W, StatsWhyPlain>) return "plain " + std::to_string(int(w.kind));
                if constexpr (std::is_same_v<W, StatsWhyCapped>) return "capped " + w.rung.label.toStdString();
                if constexpr (std::is_same_v<W, StatsWhyStalled>) return "stalled " + std::to_string(w.minutesAgo);
                if constexpr (std::is_same_v<W, StatsWhyRemembered>) return "remembered " + w.codec.toStdString();
                if constexpr (std::is_same_v<W, StatsWhyFallback>) return "fallback " + std::to_string(int(w.reason));
            },
            *why);
    };
    const std::vector<Case> cases = {
        {"fallback record counts",
         [](auto& in) {
             // Needs both halves: a plan made because of a failure, and the record of that
             // fallback. With the plan alone the reason becomes switchedEarlier, and with the
             // record alone there is none, as the next two cases show.
             in.plan = hls(HlsStrategy::transcode, PlanReason::fallbackFromFailure);
             in.fallback = StatsFallback{FailureReason::decodeFailed, QStringLiteral("decoder errors")};
         },
         StatsWhyFallback{FailureReason::decodeFailed}},
        {"same reason after a new open",
         [](auto& in) { in.plan = hls(HlsStrategy::transcode, PlanReason::fallbackFromFailure); },
         StatsWhyPlain{StatsWhyKind::switchedEarlier}},
        {"a record without a fallback plan does not count",
         [](auto& in) { in.fallback = StatsFallback{FailureReason::bandwidth, QStringLiteral("x")}; }, std::nullopt},
        {"copy", [](auto& in) { in.plan = hls(HlsStrategy::copy, PlanReason::copyAccepted); },
         StatsWhyPlain{StatsWhyKind::containerNotDirect}},
        {"fixed rung",
         [](auto& in) {
             // The plan's rung and the viewer's chosen rung agree here, and the reason names that
             // rung.
             in.plan = hls(HlsStrategy::transcode, PlanReason::fixedRungRequested, k720);
             in.chosenRung = k720;
         },
         StatsWhyCapped{k720}},
        {"stall 30 s ago counts as a minute",
         [](auto& in) {
             in.plan = hls(HlsStrategy::transcode, PlanReason::recentStallOnPath);
             // 30 seconds is zero whole minutes, but the age is raised to 1 so that it never reads
             // as zero minutes ago.
             in.recentStall = StallRecord{2000, in.now.addSecs(-30)};
         },
         StatsWhyStalled{1}},
        {"stall 150 s ago", [](auto& in) {
             in.plan = hls(HlsStrategy::transcode, PlanReason::recentStallOnPath);
             // 150 seconds is two and a half minutes, and the part minute is dropped, giving 2.
             in.recentStall = StallRecord{2000, in.now.addSecs(-150)};
         },
         StatsWhyStalled{2}},
        {"remembered codec", [](auto& in) {
             in.plan = hls(HlsStrategy::transcode, PlanReason::shapeKnownToFail);
             // The key has the baseline's codec and height, so the remembered failure can be
             // named.
             in.knownFailures = {FailureKey{QStringLiteral("hevc"), 1080}};
         },
         StatsWhyRemembered{QStringLiteral("hevc")}},
        {"remembered in another bucket", [](auto& in) {
             in.plan = hls(HlsStrategy::transcode, PlanReason::shapeKnownToFail);
             // The codec matches but 2160 is not the bucket of a 1080 source. The plan's claim
             // alone is not enough, so the reason drops to plain re-encoding.
             in.knownFailures = {FailureKey{QStringLiteral("hevc"), 2160}};
         },
         StatsWhyPlain{StatsWhyKind::serverReencoding}},
        {"no direct candidate", [](auto& in) { in.plan = hls(HlsStrategy::transcode, PlanReason::noDirectPlayCandidate); },
         StatsWhyPlain{StatsWhyKind::serverReencoding}},
        {"the surface fell back", [](auto& in) { in.surfaceFellBack = true; },
         StatsWhyPlain{StatsWhyKind::macSurfaceFallback}},
        {"HDR without colour management", [](auto& in) {
             // The plan is still a direct play, so this reason comes from the HDR surface inputs
             // and not from the plan.
             in.hdrFormat = QStringLiteral("HDR10");
             in.surfaceIneligibility = HdrIneligibleReason::noColorManagement;
         },
         StatsWhyPlain{StatsWhyKind::noHdrColorManagement}},
    };
    for (const auto& c : cases) {
        // A new baseline for each case keeps one case's edits from leaking into the next.
        auto in = streaming();
        c.setUp(in);
        const auto context = buildStatsContext(in);
        EXPECT_EQ(whyText(context.why), whyText(c.why)) << c.name;
    }
    // The detail text travels in its own context field, next to the reason, so it needs its own
    // check.
    auto in = streaming();
    in.plan = hls(HlsStrategy::transcode, PlanReason::fallbackFromFailure);
    in.fallback = StatsFallback{FailureReason::decodeFailed, QStringLiteral("decoder errors")};
    EXPECT_EQ(buildStatsContext(in).fallbackDetail, QStringLiteral("decoder errors"));
}

TEST(StatsContextBuild, HdrLineAndTonemapper) {
    auto in = streaming();
    in.hdrFormat = QStringLiteral("DolbyVision");
    in.dolbyVisionProfile = 5;
    in.plan = hls(HlsStrategy::transcode, PlanReason::noDirectPlayCandidate);
    auto hdr = buildStatsContext(in).hdr;
    ASSERT_TRUE(hdr);
    // The Dolby Vision profile is appended to the format name.
    EXPECT_EQ(hdr->hdrLabel, QStringLiteral("DolbyVision 5"));
    EXPECT_FALSE(hdr->tonemapper) << "a profile 5 transcode has no tonemapper";
    // Only the profile changes, from 5 to 8, and the same transcode now names the server as
    // tonemapper.
    in.dolbyVisionProfile = 8;
    EXPECT_EQ(buildStatsContext(in).hdr->tonemapper, HdrTonemapper::server);
    // With direct play the work moves to the player, although format and profile stay the same.
    in.plan = PlaybackPlan(DirectPlayPlan{});
    EXPECT_EQ(buildStatsContext(in).hdr->tonemapper, HdrTonemapper::player);
    // The profile is still 8 here, but without a format name there is no HDR line.
    in.hdrFormat.reset();
    EXPECT_FALSE(buildStatsContext(in).hdr);
}

TEST(StatsContextBuild, SourceShapeFromPlanInputs) {
    PlanInputs inputs;
    EXPECT_FALSE(sourceContainerOf(inputs));
    // The first candidate leaves its codec field unset, so the codec must come from the second.
    // Its MIME type names hevc, but that text is not used for the codec, and the parameters after
    // the semicolon must not upset the container match.
    inputs.candidates = {{QStringLiteral("DIRECT_PLAY"), QStringLiteral("video/x-matroska; codecs=hevc"), std::nullopt},
                         {QStringLiteral("TRANSCODE"), QStringLiteral("video/mp2t"), QStringLiteral("h264")}};
    EXPECT_EQ(sourceContainerOf(inputs), QStringLiteral("mkv"));
    EXPECT_EQ(sourceCodecOf(inputs), QStringLiteral("h264"));
    // An unlisted type in the first candidate gives none. The second candidate's video/mp2t is not
    // tried in its place.
    inputs.candidates.front().mimeType = QStringLiteral("video/quicktime");
    EXPECT_FALSE(sourceContainerOf(inputs));
    // The transfer decides: "auto" there discards the whole value, even with primaries and a peak
    // given. In the next call "auto" for the primaries only leaves that one field unset.
    EXPECT_FALSE(appliedOutputColorOf(QStringLiteral("bt.2020"), QStringLiteral("auto"), 1000));
    const auto color = appliedOutputColorOf(QStringLiteral("auto"), QStringLiteral("pq"), 1000);
    ASSERT_TRUE(color);
    EXPECT_FALSE(color->primaries);
    EXPECT_EQ(color->gamma, QStringLiteral("pq"));
}

}  // namespace
}  // namespace tavro
