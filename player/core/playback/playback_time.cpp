/*
 * Turns a length of time into clock-style text, dropping fractions of a second.
 */
#include "player/core/playback/playback_time.h"

namespace tavro {

QString formatPlaybackTime(std::chrono::milliseconds duration) {
    const qint64 total = std::max<qint64>(0, duration.count()) / 1000;
    const qint64 h = total / 3600;
    // For 3,725,000 ms the total is 3725: h is 1, m is 62 % 60 = 2 and s is 5, giving 01:02:05.
    const qint64 m = (total / 60) % 60;
    const qint64 s = total % 60;
    auto two = [](qint64 v) { return QString::number(v).rightJustified(2, u'0'); };
    if (h == 0) return two(m) + u':' + two(s);
    return two(h) + u':' + two(m) + u':' + two(s);
}

}  // namespace tavro
