/*
 * Turns one statistics sample and the screen's context into panel rows, or into plain text for the
 * clipboard. Both paths take the colour, display and HDR facts from the same helpers, so the two
 * agree on them. A helper returns none when its fact is unknown, and the row or line is then left
 * out. Rows carry typed values with a tone and leave most wording to whoever shows them, while the
 * report is put into words here. No state is kept between calls.
 */
#include "player/presentation/screens/player/stats/stats_report.h"

#include "player/core/startup/build_channel.h"
#include "player/domain/media_track.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/localizations.h"

#include <QStringList>

namespace tavro {

namespace {

// The engine's reported output colour wins over the one the player applied. One known side, source
// or output, is enough for a value.
std::optional<StatsColorValue> colorValue(const StatsSample& sample, const StatsContext& context) {
    StatsColorValue value{sample.videoColor, sample.targetColor ? sample.targetColor : context.appliedOutputColor};
    if (!value.source && !value.output) return std::nullopt;
    return value;
}

// The current headroom decides whether there is a value; a potential headroom alone gives none.
std::optional<StatsDisplayValue> displayValue(const StatsContext& context) {
    if (!context.displayHeadroom) return std::nullopt;
    return StatsDisplayValue{context.displayHeadroom, context.displayPotentialHeadroom, std::nullopt};
}

// Both counts are required. A sample that knows only the total gives no panel row, though the
// report still prints that total.
std::optional<StatsFramesValue> framesValue(const StatsSample& sample) {
    if (!sample.droppedThisSecond || !sample.droppedTotal) return std::nullopt;
    return StatsFramesValue{*sample.droppedThisSecond, *sample.droppedTotal};
}

// Rows take times in microseconds, the unit of the context's duration, so 12349 ms becomes
// 12349000.
qint64 micros(std::chrono::milliseconds ms) { return std::chrono::microseconds(ms).count(); }

}  // namespace

std::optional<StatsHdr> statsHdrFor(const StatsSample& sample, const StatsContext& context) {
    if (!context.hdr) return std::nullopt;
    // The context's line stands unless the player tone-maps and the headroom is known. This check
    // also makes it valid to dereference the headroom below.
    if (context.hdr->tonemapper != HdrTonemapper::player || !context.displayHeadroom) return context.hdr;
    // An absent matrix compares unequal, so it counts as not Dolby Vision.
    const bool dolbyVision = sample.videoColormatrix == QLatin1String("dolbyvision");
    std::optional<QString> transfer;
    if (sample.targetGamma) {
        // Lower-casing lets "PQ" and "pq" match alike. Any other transfer, such as bt.1886, leaves
        // the label unset and so rules out the edr line.
        const QString gamma = sample.targetGamma->toLower();
        if (gamma == QLatin1String("pq")) transfer = QStringLiteral("PQ");
        else if (gamma == QLatin1String("hlg")) transfer = QStringLiteral("HLG");
    }
    // Built afresh instead of copied, so only the label carries over from the context.
    StatsHdr line;
    line.hdrLabel = context.hdr->hdrLabel;
    line.dolbyVision = dolbyVision;
    // Both conditions must hold, and the headroom must be strictly above 1.0. PQ at 2.5 gives an
    // edr line with its transfer and headroom; PQ at exactly 1.0 falls to playerLibplacebo with
    // neither.
    if (transfer && *context.displayHeadroom > 1.0) {
        line.tonemapper = HdrTonemapper::edr;
        line.transferLabel = transfer;
        line.headroom = context.displayHeadroom;
    } else {
        line.tonemapper = HdrTonemapper::playerLibplacebo;
    }
    return line;
}

// The order of the add calls is the order of the rows on the panel. Rows guarded by !compact show
// in all densities but compact, and those guarded by full show in that one alone.
std::vector<StatsRow> statsRows(const StatsSample& sample, const StatsContext& context, StatsDensity density) {
    const bool compact = density == StatsDensity::compact;
    const bool full = density == StatsDensity::full;
    const bool localFile = context.mode == PlaybackMode::localFile;
    std::vector<StatsRow> rows;
    auto add = [&rows](StatsRowId id, StatsValue value, StatsTone tone = StatsTone::normal,
                       std::optional<PlaybackMode> pill = std::nullopt) {
        rows.push_back(StatsRow{id, std::move(value), tone, pill});
    };

    // A local file shows its mode as the value and has no pill; other modes show the quality, with
    // the mode as the pill.
    if (localFile) add(StatsRowId::playing, StatsModeValue{context.mode});
    else add(StatsRowId::playing, StatsQualityValue{context.quality}, StatsTone::normal, context.mode);
    if (context.why) add(StatsRowId::why, StatsWhyValue{*context.why}, StatsTone::warn);
    if (!compact && context.sourceLabel) add(StatsRowId::source, StatsText{*context.sourceLabel});
    if (context.videoLabel) add(StatsRowId::video, StatsText{*context.videoLabel});
    if (auto hdr = statsHdrFor(sample, context)) add(StatsRowId::hdr, StatsHdrValue{*hdr});
    if (full)
        if (auto color = colorValue(sample, context)) add(StatsRowId::color, *color);
    if (full)
        if (auto display = displayValue(context)) add(StatsRowId::display, *display);
    if (!compact && context.decoder)
        add(StatsRowId::decoder, StatsDecoderValue{*context.decoder, context.hardwareDecode});
    if (full && sample.softwareRendering)
        add(StatsRowId::rendering, StatsRenderingValue{*sample.softwareRendering},
            *sample.softwareRendering ? StatsTone::warn : StatsTone::normal);
    if (!compact && context.audioLabel) add(StatsRowId::audio, StatsText{*context.audioLabel});
    // A single frame dropped in the last second is enough to turn the tone from good to warn.
    if (auto frames = framesValue(sample))
        add(StatsRowId::frames, *frames, frames->droppedLastSecond < 1 ? StatsTone::good : StatsTone::warn);
    // Added without a condition: an empty buffer is shown as zero and not hidden.
    add(StatsRowId::buffer, StatsBufferValue{micros(sample.bufferAhead)});
    // A throughput figure in the sample is ignored for a local file.
    if (!localFile && sample.throughputKbps)
        add(StatsRowId::throughput, StatsText{formatBitrate(*sample.throughputKbps)});
    if (context.linkLabel)
        add(StatsRowId::link, StatsText{*context.linkLabel}, context.linkHealthy ? StatsTone::good : StatsTone::warn);
    if (!compact) add(StatsRowId::position, StatsPositionValue{micros(sample.position), context.duration.count()});
    return rows;
}

// Takes no density, so it lists every known fact that the fuller panel would show.
QString statsClipboardText(const StatsSample& sample, const StatsContext& context, const QString& version) {
    // The English texts are looked up by name, so the interface language has no effect on the
    // report.
    const auto english = lookupAppLocalizations(Locale(QStringLiteral("en")));
    const AppFormatters format(*english);
    QStringList lines;
    lines << applicationTitle(build_channel::current()) + u' ' + version;
    lines << QStringLiteral("Playing: ") + format.statsModeName(context.mode) + QStringLiteral(" - ") +
                 context.qualityLabel;
    if (context.why) lines << QStringLiteral("Why: ") + format.statsWhyText(*context.why);
    // This detail appears only in the report; statsRows has no row for it.
    if (context.fallbackDetail) lines << QStringLiteral("Detail: ") + *context.fallbackDetail;
    if (context.sourceLabel) lines << QStringLiteral("Source: ") + *context.sourceLabel;
    if (context.videoLabel) lines << QStringLiteral("Video: ") + *context.videoLabel;
    if (auto hdr = statsHdrFor(sample, context)) lines << QStringLiteral("HDR: ") + format.statsValue(StatsHdrValue{*hdr});
    if (auto color = colorValue(sample, context)) lines << QStringLiteral("Color: ") + format.statsValue(*color);
    if (auto display = displayValue(context)) lines << QStringLiteral("Display: ") + format.statsValue(*display);
    if (context.decoder) {
        QString line = QStringLiteral("Decoder: ") + *context.decoder;
        // When it is not known how decoding runs, the decoder is named with neither word after it.
        if (context.hardwareDecode) line += *context.hardwareDecode ? QStringLiteral(" hardware") : QStringLiteral(" software");
        lines << line;
    }
    if (sample.softwareRendering)
        lines << QStringLiteral("Rendering: ") +
                     (*sample.softwareRendering ? QStringLiteral("CPU (software)") : QStringLiteral("GPU"));
    if (context.audioLabel) lines << QStringLiteral("Audio: ") + *context.audioLabel;
    // With both counts known the line gives both; with the total alone it takes the shorter form
    // below. A count for this second without a total gives no line.
    if (sample.droppedThisSecond && sample.droppedTotal)
        lines << QStringLiteral("Frames: %1 dropped this second, %2 dropped since start")
                     .arg(*sample.droppedThisSecond)
                     .arg(*sample.droppedTotal);
    else if (sample.droppedTotal)
        lines << QStringLiteral("Frames: %1 dropped since start").arg(*sample.droppedTotal);
    // Tenths of a second, halves away from zero (the buffer is never negative).
    const qint64 tenths = (sample.bufferAhead.count() + 50) / 100;
    // 12349 ms gives 12399 / 100 = 123 tenths, printed as 12.3; 12350 ms gives 124, printed as
    // 12.4.
    lines << QStringLiteral("Buffer: %1.%2 s ahead").arg(tenths / 10).arg(tenths % 10);
    if (context.mode != PlaybackMode::localFile && sample.throughputKbps)
        lines << QStringLiteral("Throughput: ") + formatBitrate(*sample.throughputKbps);
    if (context.linkLabel) lines << QStringLiteral("Link: ") + *context.linkLabel;
    lines << QStringLiteral("Position: ") + statsTimecode(micros(sample.position)) + QStringLiteral(" / ") +
                 statsTimecode(context.duration.count());
    // The feeds go between the lines only, so the text does not end with one.
    return lines.join(u'\n');
}

}  // namespace tavro
