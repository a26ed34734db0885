/*
 * Checks the media-info formatters against tables of input and expected text. The first test runs
 * every formatter over ordinary values, unit borders and unusable input, with nullopt as the
 * expected answer where no text may appear. The second feeds the same integers to the two bitrate
 * formatters and expects different texts, since one reads kilobits and the other bits.
 */
#include "player/core/detail/media_info_format.h"
#include "player/domain/media_track.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavro {
namespace {

// Returns an optional so that both columns of a case have the same type and compare directly, a
// missing text included.
std::optional<QString> q(const char* text) {
    return QString::fromUtf8(text);
}

TEST(MediaInfoFormat, Units) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<QString> actual;
        std::optional<QString> expected;
    };
    // Rows sit on both sides of the borders, such as 59 and 59.6, 599.4 and 600, or 3599 and 3600
    // seconds. Two worth tracing: 7325.2 rounds to 7325, which is 2 hours with 125 seconds left
    // and so "2h 2m"; 24000/1001 is 23.97602..., which three decimals cut to the same text as
    // 23.976.
    const Case cases[] = {
        {formatBitsPerSecond(999'999), q("1000 kbps")},
        {formatBitsPerSecond(1'000'000), q("1.0 Mbps")},
        {formatBitsPerSecond(448'000), q("448 kbps")},
        {formatBitsPerSecond(-5), std::nullopt},
        {formatBitsPerSecond(std::nullopt), std::nullopt},
        {formatDuration(0), q("0s")},
        {formatDuration(30), q("30s")},
        {formatDuration(59), q("59s")},
        {formatDuration(59.6), q("1m 0s")},
        {formatDuration(90), q("1m 30s")},
        {formatDuration(599.4), q("9m 59s")},
        {formatDuration(600), q("10m")},
        {formatDuration(3599), q("59m")},
        {formatDuration(3600), q("1h 0m")},
        {formatDuration(7325.2), q("2h 2m")},
        {formatDuration(nan), std::nullopt},
        {formatDuration(-1), std::nullopt},
        {formatBytes(1023), q("1023 B")},
        {formatBytes(1536), q("1.5 KB")},
        {formatBytes(5LL * 1024 * 1024 * 1024), q("5.0 GB")},
        {formatBytes(2048LL * 1024 * 1024 * 1024 * 1024), q("2048.0 TB")},
        {formatBytes(-1), std::nullopt},
        {formatChannels(6, QStringLiteral("5.1")), q("5.1 (6 ch)")},
        {formatChannels(std::nullopt, QStringLiteral("5.1")), q("5.1")},
        {formatChannels(2, QString()), q("2 ch")},
        {formatChannels(std::nullopt, std::nullopt), std::nullopt},
        {formatFrameRate(23.976), q("23.976 fps")},
        {formatFrameRate(25), q("25 fps")},
        {formatFrameRate(29.97), q("29.97 fps")},
        {formatFrameRate(24000.0 / 1001.0), q("23.976 fps")},
        {formatFrameRate(inf), std::nullopt},
        {formatSampleRate(48000), q("48 kHz")},
        {formatSampleRate(44100), q("44.1 kHz")},
        {formatSampleRate(-44100), std::nullopt},
    };
    // The index in the message counts from zero and is the only pointer to the failing row, as the
    // rows carry no names.
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].actual, cases[i].expected) << "case " << i;
}

// Both bitrate formatters are visible here, as in any unit that batches this
// file with the controllers' test: the same plain integer reaches each by its
// name and is read in that formatter's unit.
TEST(MediaInfoFormat, BitrateUnitsStayApart) {
    struct Row {
        qint64 value;
        const char* asKilobits;  // the domain's formatBitrate
        const char* asBits;      // the sheet's formatBitsPerSecond
    };
    // Take 1500: read as kilobits it is 1.5 megabits, read as bits it is 1.5 kilobits, which
    // rounds to 2. Swapping the two functions would fail every row.
    const Row rows[] = {
        {999, "999 kb/s", "1 kbps"},
        {1500, "1.5 Mb/s", "2 kbps"},
        {448'000, "448.0 Mb/s", "448 kbps"},
        {1'000'000, "1000.0 Mb/s", "1.0 Mbps"},
    };
    for (const Row& row : rows) {
        // The value goes into the message, so a failure names its row.
        EXPECT_EQ(formatBitrate(row.value), QString::fromUtf8(row.asKilobits)) << row.value;
        EXPECT_EQ(formatBitsPerSecond(row.value), q(row.asBits)) << row.value;
    }
}

}  // namespace
}  // namespace tavro
