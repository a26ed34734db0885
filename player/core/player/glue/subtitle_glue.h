#pragma once

// The engine's side of subtitles: which subtitle streams of the file the
// engine lists, the current subtitle id, the delay and position, and the
// rule that the engine draws image subtitles itself while text subtitles go
// to the application's subtitle view. Also the size and style of that view.
// Every call is best-effort: a failure is logged and answered neutrally.
#include "player/core/playback/subtitle_size_scale.h"
#include "player/core/player/engine/video_player.h"

#include <QColor>
#include <QMarginsF>
#include <QSizeF>

#include <map>
#include <memory>
#include <optional>

namespace tavro {

// The text style of subtitles drawn by the application.
struct SubtitleTextStyle {
    QColor color = Qt::white;
    QColor background = QColor(0, 0, 0, 0xAA);
    double fontSize = 32;
    int fontWeight = 400;
    double letterSpacing = 0;
    double wordSpacing = 0;
    double lineHeight = 1.4;
    QString fontFamily = QStringLiteral("Inter");
    friend bool operator==(const SubtitleTextStyle&, const SubtitleTextStyle&) = default;
};

// How the subtitle view over the texture output draws text subtitles.
struct SubtitleViewConfiguration {
    bool visible = true;
    SubtitleTextStyle style;
    Qt::Alignment alignment = Qt::AlignHCenter;
    // Multiplies the style's font size.
    double textScale = 1.0;
    QMarginsF padding{16, 0, 16, 24};
    friend bool operator==(const SubtitleViewConfiguration&, const SubtitleViewConfiguration&) = default;
};

// The factor on the stock font size 32: a base of 32 at full HD or larger,
// shrinking with the view's area (at least 18), times the size's scale.
double subtitleTextScaler(QSizeF viewSize, SubtitleSize size);
SubtitleViewConfiguration subtitleViewConfigurationFor(QSizeF viewSize, SubtitleSize size);

// Engine track id -> stream index in the file, for embedded text and image
// subtitle streams.
using SubtitleStreamIndices = std::map<QString, int>;

// The entry for one track of the engine's list, when it is an embedded
// subtitle with a numeric stream index.
std::optional<std::pair<QString, int>> subtitleStreamIndexEntry(const QString& external, const QString& ffIndex,
                                                                const QString& id, const QString& type);
QCoro::Task<SubtitleStreamIndices> subtitleStreamIndices(VideoPlayer& player);

// The engine's current subtitle id when it is a number (none for "no",
// "auto" or a failure).
QCoro::Task<std::optional<QString>> selectedMpvSubtitleId(VideoPlayer& player);

// "sub-delay" in seconds with three decimals.
QCoro::Task<void> applySubtitleDelay(VideoPlayer& player, int milliseconds);
// "sub-pos": rounded and clamped to 0..100.
QCoro::Task<void> applySubtitlePosition(VideoPlayer& player, double percent);
// "sub-scale": the size's scale on every subtitle the engine draws (its
// styled subtitles too), which the engine already fits to the view.
QCoro::Task<void> applySubtitleSize(VideoPlayer& player, SubtitleSize size);

// Follows the current subtitle's codec and sets "sub-visibility": on for
// image formats, off for text. Keep the result for as long as the player
// plays; none when the player has no engine or the watch did not start.
std::unique_ptr<PropertyObservation> watchSubtitleRendering(VideoPlayer& player);

}  // namespace tavro
