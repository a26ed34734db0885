// The statistics rows by density and playback, the HDR line from the live
// engine values, and the copied report.
#include "player/presentation/screens/player/stats/stats_report.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;

// The engine's output colour and gamma stay unset, so the colour row rests on the source colour
// alone. Software rendering is set to false, which is a known answer and so still earns a row.
StatsSample liveSample() {
    StatsSample sample;
    sample.softwareRendering = false;
    sample.videoColor = ColorParams{QStringLiteral("bt.2020"), QStringLiteral("pq"), 1000.0};
    sample.droppedThisSecond = 2;
    sample.droppedTotal = 10;
    sample.throughputKbps = 4200;
    // One millisecond below the point where the tenths would round up to 12.4.
    sample.bufferAhead = 12349ms;
    sample.position = 3725s;
    return sample;
}

// Fills in every optional fact that the rows depend on, so a row missing from a result was left
// out by density. The tonemapper is the server, which means the HDR line passes through unchanged.
StatsContext streamContext() {
    StatsContext context;
    context.mode = PlaybackMode::transcode;
    context.qualityLabel = QStringLiteral("1080p");
    context.quality = StatsQuality{QualityRung::autoRung(), std::nullopt};
    context.duration = 6000s;
    context.why = StatsWhyPlain{StatsWhyKind::containerNotDirect};
    context.fallbackDetail = QStringLiteral("decoder fell behind");
    context.sourceLabel = QStringLiteral("2160p HEVC 40 Mb/s MKV");
    context.videoLabel = QStringLiteral("1920×1080 H.264 23.976 fps");
    context.hdr = StatsHdr{QStringLiteral("HDR10"), HdrTonemapper::server};
    context.displayHeadroom = 1.0;
    context.displayPotentialHeadroom = 1.0;
    context.decoder = QStringLiteral("hevc");
    context.hardwareDecode = true;
    context.audioLabel = QStringLiteral("AAC 2.0 English");
    context.linkLabel = QStringLiteral("LAN");
    // An unhealthy link makes the warn tone testable.
    context.linkHealthy = false;
    return context;
}

// Reduces rows to their ids, so one comparison checks presence, absence and order together.
std::vector<StatsRowId> ids(const std::vector<StatsRow>& rows) {
    std::vector<StatsRowId> out;
    for (const auto& row : rows) out.push_back(row.id);
    return out;
}

using R = StatsRowId;

TEST(StatsRows, WhichRowsEachDensityShows) {
    const auto sample = liveSample();
    const auto context = streamContext();
    EXPECT_EQ(ids(statsRows(sample, context, StatsDensity::full)),
              (std::vector<R>{R::playing, R::why, R::source, R::video, R::hdr, R::color, R::display, R::decoder,
                              R::rendering, R::audio, R::frames, R::buffer, R::throughput, R::link, R::position}));
    // Compact drops source, colour, display, decoder, rendering, audio and position from the full
    // list.
    EXPECT_EQ(ids(statsRows(sample, context, StatsDensity::compact)),
              (std::vector<R>{R::playing, R::why, R::video, R::hdr, R::frames, R::buffer, R::throughput, R::link}));
    // The tv density differs from full by three rows: colour, display and rendering.
    EXPECT_EQ(ids(statsRows(sample, context, StatsDensity::tv)),
              (std::vector<R>{R::playing, R::why, R::source, R::video, R::hdr, R::decoder, R::audio, R::frames,
                              R::buffer, R::throughput, R::link, R::position}));
}

TEST(StatsRows, TonesPillsAndALocalFile) {
    auto sample = liveSample();
    auto context = streamContext();
    const auto rows = statsRows(sample, context, StatsDensity::full);
    // A streamed playback carries its mode as the pill, with the quality as the row's value.
    EXPECT_EQ(rows[0].pill, PlaybackMode::transcode);
    EXPECT_TRUE(std::holds_alternative<StatsQualityValue>(rows[0].value));
    // A missing row is recorded as a test failure. The tone returned after that only satisfies the
    // return type and cannot make the test pass.
    auto toneOf = [](const std::vector<StatsRow>& list, R id) {
        for (const auto& row : list)
            if (row.id == id) return row.tone;
        ADD_FAILURE() << "no row";
        return StatsTone::normal;
    };
    EXPECT_EQ(toneOf(rows, R::why), StatsTone::warn);
    EXPECT_EQ(toneOf(rows, R::frames), StatsTone::warn);
    EXPECT_EQ(toneOf(rows, R::link), StatsTone::warn);
    EXPECT_EQ(toneOf(rows, R::rendering), StatsTone::normal);

    // A downloaded file with no drops: the mode alone, no throughput, good
    // frames, software rendering warned.
    context.mode = PlaybackMode::localFile;
    // statsRows shows the reason, source and link whenever they are set, whatever the mode. They
    // are cleared here to match what buildStatsContext gives for a downloaded copy.
    context.why.reset();
    context.sourceLabel.reset();
    context.linkLabel.reset();
    sample.droppedThisSecond = 0;
    sample.softwareRendering = true;
    // The sample still holds a throughput of 4200, so its missing row below is due to the local
    // mode.
    const auto local = statsRows(sample, context, StatsDensity::full);
    EXPECT_FALSE(local[0].pill);
    EXPECT_EQ(std::get<StatsModeValue>(local[0].value).mode, PlaybackMode::localFile);
    EXPECT_EQ(ids(local), (std::vector<R>{R::playing, R::video, R::hdr, R::color, R::display, R::decoder,
                                          R::rendering, R::audio, R::frames, R::buffer, R::position}));
    EXPECT_EQ(toneOf(local, R::frames), StatsTone::good);
    EXPECT_EQ(toneOf(local, R::rendering), StatsTone::warn);

    // The first sample after start has no count for this second: no frames
    // row; nothing known about colour or display: no rows for them.
    StatsSample first;
    // Only the total is known, which is not enough for a frames row. The context keeps its
    // defaults, whose mode is the local file.
    first.droppedTotal = 4;
    StatsContext bare;
    EXPECT_EQ(ids(statsRows(first, bare, StatsDensity::full)), (std::vector<R>{R::playing, R::buffer, R::position}));
    // The output colour falls back to the one the player applied.
    bare.appliedOutputColor = ColorParams{QStringLiteral("bt.709"), QStringLiteral("bt.1886"), std::nullopt};
    const auto applied = statsRows(first, bare, StatsDensity::full);
    // Stops the test before the typed read below if another row sits second; colour comes right
    // after playing because no fact in between is set.
    ASSERT_EQ(applied[1].id, R::color);
    EXPECT_EQ(std::get<StatsColorValue>(applied[1].value).output, bare.appliedOutputColor);
}

TEST(StatsHdrFor, FromTheEngineWhenThePlayerToneMaps) {
    StatsContext context;
    StatsSample sample;
    // Without an HDR line in the context there is nothing to refine, so the result is none.
    EXPECT_EQ(statsHdrFor(sample, context), std::nullopt);

    context.hdr = StatsHdr{QStringLiteral("HDR10"), HdrTonemapper::player};
    EXPECT_EQ(statsHdrFor(sample, context), context.hdr);  // no headroom known

    // The first case gives its gamma in capitals to prove that case is ignored. The last two each
    // fail one condition: pq lacks headroom at 1.0, and bt.1886 is the wrong transfer even at 3.0.
    struct Case {
        std::optional<QString> targetGamma;
        double headroom;
        std::optional<QString> matrix;
        StatsHdr expected;
    } cases[] = {
        {QStringLiteral("PQ"), 2.5, std::nullopt,
         StatsHdr{QStringLiteral("HDR10"), HdrTonemapper::edr, QStringLiteral("PQ"), 2.5, std::nullopt, false}},
        {QStringLiteral("hlg"), 2.5, QStringLiteral("dolbyvision"),
         StatsHdr{QStringLiteral("HDR10"), HdrTonemapper::edr, QStringLiteral("HLG"), 2.5, std::nullopt, true}},
        {QStringLiteral("pq"), 1.0, std::nullopt,
         StatsHdr{QStringLiteral("HDR10"), HdrTonemapper::playerLibplacebo, std::nullopt, std::nullopt,
                  std::nullopt, false}},
        {QStringLiteral("bt.1886"), 3.0, std::nullopt,
         StatsHdr{QStringLiteral("HDR10"), HdrTonemapper::playerLibplacebo, std::nullopt, std::nullopt,
                  std::nullopt, false}},
    };
    // The sample and context are shared between cases, so each pass overwrites all three inputs
    // that vary.
    for (const auto& c : cases) {
        sample.targetGamma = c.targetGamma;
        sample.videoColormatrix = c.matrix;
        context.displayHeadroom = c.headroom;
        EXPECT_EQ(statsHdrFor(sample, context), c.expected) << c.targetGamma->toStdString() << " " << c.headroom;
    }
    // The headroom of 3.0 from the last case is still set, so only the change of tonemapper makes
    // the context's line come back as it is.
    context.hdr->tonemapper = HdrTonemapper::server;
    EXPECT_EQ(statsHdrFor(sample, context), context.hdr);
}

TEST(StatsClipboard, TheReportLineByLine) {
    const QStringList lines =
        statsClipboardText(liveSample(), streamContext(), QStringLiteral("1.2.3")).split(u'\n');
    ASSERT_EQ(lines.size(), 17);
    // Only the start and the end are fixed, since the title between them depends on the build
    // channel.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Tavro Player")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" 1.2.3")));
    EXPECT_EQ(lines[1], QStringLiteral("Playing: Transcode - 1080p"));
    // The prefix is five characters long, so a size above 6 demands some reason text without tying
    // the test to its wording.
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Why: ")) && lines[2].size() > 6);
    EXPECT_EQ(lines[3], QStringLiteral("Detail: decoder fell behind"));
    EXPECT_EQ(lines[4], QStringLiteral("Source: 2160p HEVC 40 Mb/s MKV"));
    EXPECT_EQ(lines[5], QStringLiteral("Video: 1920×1080 H.264 23.976 fps"));
    EXPECT_TRUE(lines[6].startsWith(QStringLiteral("HDR: HDR10")));
    EXPECT_TRUE(lines[7].startsWith(QStringLiteral("Color: bt.2020, pq")));
    EXPECT_TRUE(lines[8].startsWith(QStringLiteral("Display: ")));
    EXPECT_EQ(lines[9], QStringLiteral("Decoder: hevc hardware"));
    EXPECT_EQ(lines[10], QStringLiteral("Rendering: GPU"));
    EXPECT_EQ(lines[11], QStringLiteral("Audio: AAC 2.0 English"));
    EXPECT_EQ(lines[12], QStringLiteral("Frames: 2 dropped this second, 10 dropped since start"));
    // 12349 + 50 is 12399, which makes 123 whole tenths, so the text reads 12.3.
    EXPECT_EQ(lines[13], QStringLiteral("Buffer: 12.3 s ahead"));
    EXPECT_EQ(lines[14], QStringLiteral("Throughput: 4.2 Mb/s"));
    EXPECT_EQ(lines[15], QStringLiteral("Link: LAN"));
    // 3725 s is 1 h, 2 min and 5 s, and 6000 s is 1 h 40 min; minutes and seconds are padded to
    // two digits once hours are shown.
    EXPECT_EQ(lines[16], QStringLiteral("Position: 1:02:05 / 1:40:00"));
}

TEST(StatsClipboard, ALocalFileAndTheFirstSample) {
    StatsSample sample;
    // Exactly halfway between two tenths, so it must round up to 12.4.
    sample.bufferAhead = 12350ms;
    sample.position = 65s;
    sample.droppedTotal = 4;
    // Set on purpose: the expected lines hold no throughput, because the context's default mode is
    // the local file.
    sample.throughputKbps = 900;
    StatsContext context;
    context.qualityLabel = QStringLiteral("Original");
    context.duration = 120s;
    const QStringList lines = statsClipboardText(sample, context, QStringLiteral("1.0")).split(u'\n');
    // Skips the title, which varies with the build channel. Comparing the whole remaining list
    // also proves that no line appears for an unknown fact.
    EXPECT_EQ(lines.mid(1), (QStringList{"Playing: Local file - Original", "Frames: 4 dropped since start",
                                         "Buffer: 12.4 s ahead", "Position: 1:05 / 2:00"}));
    // Without the total neither form of the frames line can be written, so the word must be gone
    // from the report.
    sample.droppedTotal.reset();
    EXPECT_FALSE(statsClipboardText(sample, context, QStringLiteral("1.0")).contains(QStringLiteral("Frames")));
}

}  // namespace
}  // namespace tavro
