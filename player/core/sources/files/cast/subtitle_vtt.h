#pragma once

// Subtitles for cast receivers, which read WebVTT only.
#include <QString>

namespace tavro {

// The text as WebVTT: a byte-order mark dropped, line ends made "\n"; a VTT
// text gets a "WEBVTT" header when it lacks one; an SRT text gets one and
// "." before the milliseconds of each timing line. Empty gives "WEBVTT\n".
QString toWebVtt(const QString& text, const QString& format);

}  // namespace tavro
