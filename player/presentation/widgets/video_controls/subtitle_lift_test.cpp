// Subtitles rise above the shown chrome and glide back when it fades.
#include "player/core/playback/subtitle_position.h"
#include "player/presentation/widgets/video_controls/subtitle_lift.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace tavro {
namespace {

using namespace std::chrono_literals;

// Stands in for an output and records each apply() in order, so tests can check both the duration
// and the height.
struct RecordingLift : SubtitleLift {
    std::vector<std::pair<std::chrono::milliseconds, double>> calls;
    void apply(std::chrono::milliseconds d, double lift) override { calls.emplace_back(d, lift); }
};

class LiftSyncTest : public ::testing::Test {
protected:
    // Plays the end of a frame. The queue is moved out first, so a step that queues another leaves
    // it for the next frame and doesn't disturb the loop.
    void endFrame() {
        auto steps = std::move(frame);
        frame.clear();
        for (auto& step : steps) step();
    }
    std::deque<std::function<void()>> frame;
    ChromeSubtitleLiftSync sync{[this](std::function<void()> step) { frame.push_back(std::move(step)); }};
};

TEST_F(LiftSyncTest, LiftsAboveTheBarAndDropsAsSoonAsTheFadeOutStarts) {
    auto lift = std::make_shared<RecordingLift>();
    sync.setLift(lift);
    sync.setReferenceHeight(800);
    sync.report(QRectF(0, 800 - 160, 1000, 160));
    sync.report(QRectF(0, 800 - 160, 1000, 160));  // repeated paints
    // The lift, the height and the first rectangle each ask for a sync, but only the first request
    // is queued; the repeated rectangle returns early.
    EXPECT_EQ(frame.size(), 1u) << "one sync per frame";
    endFrame();
    ASSERT_EQ(lift->calls.size(), 1u);
    // 800 - 640 + 12 = 172, which is above the rest of 24, so the rise duration is used.
    EXPECT_EQ(lift->calls[0], std::make_pair(150ms, 172.0));

    sync.setChromeShown(false);
    endFrame();
    EXPECT_EQ(lift->calls.back(), std::make_pair(200ms, 24.0));
    // The setter queues a sync even for an unchanged value. It is sync() that finds 24 already
    // applied and sends nothing.
    sync.setChromeShown(false);
    endFrame();
    EXPECT_EQ(lift->calls.size(), 2u) << "nothing applied while the target stays";

    sync.setChromeShown(true);
    sync.report(QRectF(0, 800 - 172, 500, 172));  // narrow window
    endFrame();
    // The bar's top is now at 628: 800 - 628 + 12 = 184, rising from 24.
    EXPECT_EQ(lift->calls.back(), std::make_pair(150ms, 184.0));
}

TEST_F(LiftSyncTest, RestsWithoutAReportAndReturnsAnOldLiftToRest) {
    auto first = std::make_shared<RecordingLift>();
    sync.setLift(first);
    sync.setReferenceHeight(800);
    endFrame();
    // Nothing was applied before, so the previous lift counts as 24. A target of 24 is no rise,
    // hence the fall duration.
    EXPECT_EQ(first->calls.back(), std::make_pair(200ms, 24.0)) << "no rectangle yet: rest";
    sync.report(QRectF(0, 640, 1000, 160));
    endFrame();

    auto second = std::make_shared<RecordingLift>();
    // Queues two steps, the first lift's return to rest and then the sync for the second. The
    // second starts from rest, so it rises to 172 although the target itself hasn't moved.
    sync.setLift(second);  // the output changed while the chrome is shown
    endFrame();
    EXPECT_EQ(first->calls.back(), std::make_pair(200ms, 24.0));
    EXPECT_EQ(second->calls.back(), std::make_pair(150ms, 172.0));

    sync.dispose();
    endFrame();
    EXPECT_EQ(second->calls.back(), std::make_pair(200ms, 24.0));
}

// The cast bar floats over the page's bottom while a film plays here: with
// the chrome hidden the subtitles rest above it, and come down to the usual
// rest once it goes; the shown chrome's lift is above both.
TEST_F(LiftSyncTest, RestsAboveWhatFloatsOverThePage) {
    auto lift = std::make_shared<RecordingLift>();
    sync.setLift(lift);
    sync.setReferenceHeight(800);
    sync.setChromeShown(false);
    sync.setRestRoom(76);
    endFrame();
    // The usual rest of 24 plus the room of 76.
    EXPECT_EQ(lift->calls.back(), std::make_pair(150ms, 100.0));

    sync.setChromeShown(true);
    sync.report(QRectF(0, 800 - 76 - 160, 1000, 160));
    endFrame();
    // The bar's top is at 800 - 76 - 160 = 564, so the lift is 800 - 564 + 12 = 248. The room
    // isn't added again, because the bar's own place already includes it.
    EXPECT_EQ(lift->calls.back(), std::make_pair(150ms, 248.0));

    // Both changes fall in one frame, so the subtitles go straight from 248 to 24 without stopping
    // at 100.
    sync.setChromeShown(false);
    sync.setRestRoom(0);
    endFrame();
    EXPECT_EQ(lift->calls.back(), std::make_pair(200ms, 24.0));
}

TEST(SubtitlePosition, LiftBecomesTheEnginePosition) {
    struct Row {
        const char* name;
        QSizeF view;
        std::optional<int> h, w;
        double lift;
        double expected;
        int sent;
    };
    // A 16:9 picture in 800x500 is 450 high with 25 below it, so a lift of 172 covers 147 of the
    // picture: 100 - 32.67 = 67.33, sent as 67. Without usable video dimensions the whole view
    // counts: 172 of 500 gives 65.6, sent as 66. In the square view the picture is 562.5 high with
    // 218.75 below it, which leaves 81.25 of the 300.
    const Row rows[] = {
        {"letterboxed 16:9 in 800x500", {800, 500}, 1080, 1920, 172, 100 - 147.0 * 100 / 450, 67},
        {"fill in 800x500", {800, 500}, std::nullopt, std::nullopt, 172, 65.6, 66},
        {"square view, wide video", {1000, 1000}, 1080, 1920, 300, 100 - 81.25 * 100 / 562.5, 86},
        {"rest lift", {800, 500}, 1080, 1920, 24, 100, 100},
        {"no height", {800, 0}, 1080, 1920, 172, 100, 100},
        {"tiny video dimension", {800, 500}, 0, 1920, 172, 65.6, 66},
        {"lift above the picture", {800, 500}, 1080, 1920, 2000, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const double percent = subPosForLift(r.view, r.h, r.w, r.lift);
        EXPECT_NEAR(percent, r.expected, 1e-9);
        EXPECT_EQ(subPosValue(percent), r.sent);
    }
}

TEST(SubtitleLiftOutputs, TextureAndSurfacePadAndPosition) {
    std::vector<QMarginsF> pads;
    std::vector<double> positions;
    bool mounted = true;
    // The callbacks are given in the order of the View's fields, width before height. Both have
    // the same type, so swapping them would still compile.
    VideoStateSubtitleLift texture({[&] { return mounted; },
                                    [&](QMarginsF m, std::chrono::milliseconds) { pads.push_back(m); },
                                    [] { return std::optional<QSizeF>(QSizeF(800, 500)); },
                                    [] { return std::optional<int>(1920); }, [] { return std::optional<int>(1080); },
                                    [&](double p) { positions.push_back(p); }});
    texture.apply(150ms, 172);
    ASSERT_EQ(pads.size(), 1u);
    EXPECT_EQ(pads[0], QMarginsF(16, 0, 16, 172));
    EXPECT_EQ(subPosValue(positions.at(0)), 67);
    mounted = false;
    texture.apply(200ms, 24);
    EXPECT_EQ(pads.size(), 1u) << "a removed view is left alone";

    int resets = 0;
    positions.clear();
    SurfaceSubtitleLift::Surface surface{[&](QMarginsF m, std::chrono::milliseconds) { pads.push_back(m); },
                                         [&](std::chrono::milliseconds) { ++resets; },
                                         [] { return QSizeF(800, 500); }, [] { return std::optional<int>(1920); },
                                         [] { return std::optional<int>(1080); },
                                         [&](double p) { positions.push_back(p); }};
    SurfaceSubtitleLift fill(surface, VideoScaling::fill);
    fill.apply(150ms, 172);
    EXPECT_EQ(subPosValue(positions.back()), 66);
    fill.apply(200ms, 24);
    // A lift equal to restLift takes the reset branch and sets no padding.
    EXPECT_EQ(resets, 1);
    // Rest is 100 even with fill, where the plain proportion of 24 in 500 would give 95.2.
    EXPECT_EQ(subPosValue(positions.back()), 100);
    SurfaceSubtitleLift fit(surface, VideoScaling::fit);
    fit.apply(150ms, 172);
    EXPECT_EQ(subPosValue(positions.back()), 67);
}

}  // namespace
}  // namespace tavro
