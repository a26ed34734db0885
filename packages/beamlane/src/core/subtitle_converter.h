#pragma once

// Subtitle text as it passes the cast proxy: bytes in any of the usual
// encodings to text, SRT recognised, SRT and WebVTT converted both ways, and
// the HLS timestamp-map line removed. Pure functions.
#include <QByteArray>
#include <QString>

namespace beamlane::SubtitleConverter {

// UTF-16 after a byte-order mark (either order), else strict UTF-8 (a UTF-8
// mark dropped), else Latin-1.
QString decodeText(const QByteArray& bytes);
// Text that starts (after a mark and white space) with a cue number line or a
// timing line, and not with "WEBVTT".
bool isSrt(const QString& text);
QString srtToVtt(const QString& text);
QString vttToSrt(const QString& text);
// Every "X-TIMESTAMP-MAP" line, in any letter case, with its line feed.
QString stripTimestampMap(const QString& text);

}  // namespace beamlane::SubtitleConverter
