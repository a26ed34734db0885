#pragma once

// The units of the media-info sheet. Every formatter gives none for a missing
// value, and also for a negative or non-finite one: a broken probe must not
// show "-3 KB".
#include <QString>

#include <optional>

namespace tavro {

// Under 1,000,000: "<kbps> kbps" rounded (999,999 gives "1000 kbps"); from
// there "<Mbps with one decimal> Mbps". Named for its unit: the domain's
// formatBitrate takes kilobits per second, and a plain integer must not be
// able to reach the wrong one.
std::optional<QString> formatBitsPerSecond(std::optional<qint64> bitsPerSecond);
// "<s>s" under a minute, "<m>m <s>s" under ten minutes, "<m>m" under an
// hour, else "<h>h <m>m" (seconds rounded first).
std::optional<QString> formatDuration(std::optional<double> seconds);
// B, KB, MB, GB, TB by 1024, one decimal above bytes ("1.5 KB"); never past TB.
std::optional<QString> formatBytes(std::optional<qint64> bytes);
// "5.1 (6 ch)", "5.1", "2 ch".
std::optional<QString> formatChannels(std::optional<int> count, const std::optional<QString>& layout);
// Three decimals without trailing zeros: "23.976 fps", "25 fps".
std::optional<QString> formatFrameRate(std::optional<double> framesPerSecond);
// "48 kHz", "44.1 kHz".
std::optional<QString> formatSampleRate(std::optional<int> hertz);

}  // namespace tavro
