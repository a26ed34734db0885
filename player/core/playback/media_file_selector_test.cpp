/*
 * Checks the file choice from the inside out: the score of one file, the pick among several, the
 * label parser, and finally the coroutines that detect the device and pick. The first three work
 * on contexts written out by hand. The last replaces the platform's network check with lambdas
 * that answer, count their calls or throw, so the result does not depend on the machine running
 * it.
 */
#include "player/core/playback/media_file_selector.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::startTask;

MediaFile file(const char* id, const char* label, bool direct = true, std::optional<qint64> bitrate = std::nullopt) {
    MediaFile f;
    f.id = QString::fromLatin1(id);
    // A null label leaves the field unset, which is how the rows without a resolution are made.
    if (label) f.label = QString::fromLatin1(label);
    f.directPlaySupported = direct;
    f.bitrate = bitrate;
    return f;
}

TEST(MediaFileSelector, Scores) {
    const DeviceContext desktop{DeviceCategory::desktop, NetworkType::ethernet, false};
    const DeviceContext phoneCellular{DeviceCategory::mobile, NetworkType::cellular, false};
    const DeviceContext phoneWifi{DeviceCategory::mobile, NetworkType::wifi, false};
    struct Row {
        const char* name;
        MediaFile f;
        DeviceContext context;
        double score;
    };
    // The sums behind the scores: 2160p direct is 100 + 20. 1080p without a target is 50, plus 20
    // for direct play, plus 10 at 40 Mbit/s (capped) or 5 at 2.5 Mbit/s. On cellular the target is
    // 1440, so 2160p gives 75, and 1440p gives 100, less 40 at 30 Mbit/s or plus 10 at 5 Mbit/s.
    // On wifi the phone's target is 2160, so 1080p gives 50.
    const std::vector<Row> rows = {
        {"desktop 2160p direct", file("a", "2160p"), desktop, 120},
        {"desktop 1080p not direct", file("a", "1080p", false), desktop, 50},
        {"desktop bitrate bonus capped", file("a", "1080p", true, 40'000'000), desktop, 80},
        {"desktop half bonus", file("a", "1080p", true, 2'500'000), desktop, 75},
        {"phone cellular above target", file("a", "2160p", false), phoneCellular, 75},
        {"phone cellular at target", file("a", "1440p", false), phoneCellular, 100},
        {"phone cellular 30 Mbit/s", file("a", "1440p", false, 30'000'000), phoneCellular, 60},
        {"phone cellular 5 Mbit/s", file("a", "1440p", false, 5'000'000), phoneCellular, 110},
        {"phone wifi below target", file("a", "1080p", false), phoneWifi, 50},
        {"no label", file("a", nullptr), desktop, 20},
    };
    for (const auto& row : rows) EXPECT_DOUBLE_EQ(MediaFileSelector::score(row.f, row.context), row.score) << row.name;
}

TEST(MediaFileSelector, SelectsTheHighestFirstOnTies) {
    const DeviceContext desktop{DeviceCategory::desktop, NetworkType::wifi, false};
    EXPECT_EQ(MediaFileSelector::selectBest({file("hd", "1080p"), file("uhd", "2160p")}, desktop)->id,
              QStringLiteral("uhd"));
    // Both files score 70, so the order of the list decides.
    EXPECT_EQ(MediaFileSelector::selectBest({file("a", "1080p"), file("b", "1080p")}, desktop)->id,
              QStringLiteral("a"));
    // A directly playable 1080p file only beats a 2160p one that is not
    // when the bitrate makes up the 30 points: it never does (10 at most).
    EXPECT_EQ(MediaFileSelector::selectBest({file("hd", "1080p", true, 50'000'000), file("uhd", "2160p", false)},
                                            desktop)
                  ->id,
              QStringLiteral("uhd"));
    // Every file below -1 through the cellular penalty: none.
    const DeviceContext phone{DeviceCategory::mobile, NetworkType::cellular, false};
    // The scores are -(200 - 10) * 2 = -380 and -580, both below the -1 the search starts from.
    EXPECT_FALSE(MediaFileSelector::selectBest(
        {file("a", nullptr, false, 200'000'000), file("b", nullptr, false, 300'000'000)}, phone));
    EXPECT_FALSE(MediaFileSelector::selectBest({}, desktop));
}

TEST(MediaFileSelector, ParsesLabels) {
    // "1080P " needs the trimming and lower-casing to match. "576p" and "900p60" are not among the
    // fixed names and go through the pattern for leading digits.
    const std::vector<std::pair<std::optional<QString>, int>> rows = {
        {QStringLiteral("1080P "), 1080}, {QStringLiteral("576p"), 576}, {QStringLiteral("Original"), 0},
        {QStringLiteral("4K"), 2160},     {QStringLiteral("qhd"), 1440}, {QStringLiteral("sd"), 480},
        {QStringLiteral("900p60"), 900},  {std::nullopt, 0},
    };
    for (const auto& [label, pixels] : rows)
        EXPECT_EQ(MediaFileSelector::parseToPixels(label), pixels) << label.value_or(QString()).toStdString();
}

TEST(MediaFileSelector, DetectionAndThePick) {
    int checks = 0;
    // Counts its calls, so the test can tell whether the network was asked at all. It never
    // suspends, which is why the probes below are done as soon as they are started.
    NetworkTypeReader cellular = [&checks]() -> QCoro::Task<NetworkType> {
        ++checks;
        co_return NetworkType::cellular;
    };
    // 1600 and 900 are the lowest widths of their classes; 899 and 599 lie just under a limit and
    // fall to the next class down.
    const std::vector<std::pair<int, DeviceCategory>> widths = {{1600, DeviceCategory::widescreen},
                                                                {900, DeviceCategory::desktop},
                                                                {899, DeviceCategory::tablet},
                                                                {599, DeviceCategory::mobile}};
    for (const auto& [width, category] : widths) {
        auto probe = startTask(DeviceContext::detect(width, cellular));
        ASSERT_TRUE(probe->done);
        EXPECT_EQ(probe->value(), (DeviceContext{category, NetworkType::cellular, false})) << width;
    }
    // Clears the four reads made by the width loop, so the zero below speaks for the single-file
    // pick alone.
    checks = 0;
    auto single = startTask(pickBestFile({file("only", "720p")}, 500, cellular));
    ASSERT_TRUE(single->done);
    EXPECT_EQ(single->value()->id, QStringLiteral("only"));
    EXPECT_EQ(checks, 0);

    // On a phone over cellular the 1440p version wins over 2160p.
    MediaVersion uhd{QStringLiteral("uhd")};
    uhd.height = 2160;
    MediaVersion qhd{QStringLiteral("qhd")};
    qhd.height = 1440;
    // Width 400 is mobile, and with cellular the target is 1440: the smaller version gets the full
    // 100 resolution points, the larger one 75.
    auto pick = startTask(pickBestVersionId({uhd, qhd}, 400, cellular));
    ASSERT_TRUE(pick->done);
    EXPECT_EQ(pick->value(), QStringLiteral("qhd"));
    EXPECT_EQ(checks, 1);

    // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
    // exception is then kept in the task and comes out where detect() awaits it, not at the call.
    NetworkTypeReader broken = []() -> QCoro::Task<NetworkType> {
        throw std::runtime_error("no bus");
        co_return NetworkType::wifi;
    };
    // The task still ends with a value instead of the exception.
    auto failed = startTask(DeviceContext::detect(1000, broken));
    ASSERT_TRUE(failed->done);
    EXPECT_EQ(failed->value().network, NetworkType::unknown);
}

}  // namespace
}  // namespace tavro
