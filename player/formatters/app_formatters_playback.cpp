/*
 * Turns playback plans, loading steps, statistics values and player notices into display text.
 * statsValue is the hub of the statistics part: it visits the variant it is given and hands each
 * kind of value to a text method, a catalogue entry or a plain string. Numbers are formatted
 * before they go into a catalogue text, mostly through statsDecimal1 or decimal0. The methods only
 * read their arguments and the catalogue, so they can be called in any order.
 */
#include "player/formatters/app_formatters.h"

#include <QStringList>

namespace tavro {

namespace {

// One decimal in the statistics panel, written the way its technical labels
// are ("44.1 kHz", "23.976 fps", "8.0 Mb/s"), so that one panel never mixes
// two decimal separators.
QString statsDecimal1(double value)
{
    // QString::number formats in the C locale, so the separator is a point whatever the user's
    // language. The fixed format keeps a trailing zero: 8 becomes "8.0".
    return QString::number(value, 'f', 1);
}

}  // namespace

namespace {

// Tenths of a second in a buffered duration: whole milliseconds first, then
// hundreds of milliseconds rounded half away from zero.
qint64 bufferTenths(qint64 micros)
{
    // The division drops the part millisecond before any rounding: 1,249,900 µs is 1249 ms and
    // gives 12 tenths, while 1,250,000 µs is 1250 ms and gives 13.
    const qint64 ms = micros / 1000;
    // Integer division truncates towards zero, so a negative value is rounded as its positive
    // mirror: -1250 ms gives -13, where (-1250 + 50) / 100 would give -12.
    return ms >= 0 ? (ms + 50) / 100 : -((-ms + 50) / 100);
}

}  // namespace

QString AppFormatters::statsQualityText(const StatsQuality& quality) const
{
    // An explicit choice is shown by its own name, and the effective rung is not consulted. Auto
    // is shown alone until an effective rung is known, then together with that rung's name.
    if (!quality.chosen.isAuto())
        return qualityName(quality.chosen);
    if (!quality.effective)
        return m_l10n.qualityAuto();
    return m_l10n.qualityAutoRung(qualityName(*quality.effective));
}

QString AppFormatters::originalDeliveryText(OriginalDelivery delivery) const
{
    switch (delivery) {
    case OriginalDelivery::directPlay: return m_l10n.qualityDirectPlay();
    case OriginalDelivery::lossless: return m_l10n.qualityOriginalLossless();
    case OriginalDelivery::transcode: return m_l10n.qualityOriginalReencode();
    case OriginalDelivery::preference: return m_l10n.qualityOriginalPreference();
    }
    return {};
}

std::optional<QString> AppFormatters::autoDeliverySubtitle(const PlaybackPlan& plan,
                                                           const std::optional<QualityRung>& effective) const
{
    if (std::holds_alternative<DirectPlayPlan>(plan))
        return m_l10n.qualityAutoDirectPlay();
    // std::get throws when the variant holds another type, so direct play has to be answered
    // first. A further kind of plan would need its own branch above this line.
    const HlsPlan& hls = std::get<HlsPlan>(plan);
    // A copy plan is answered before the rungs are looked at, so `effective` has no influence on
    // it.
    if (hls.strategy == HlsStrategy::copy)
        return m_l10n.qualityAutoCopy();
    // The rung passed in takes precedence over the planned one, so the text can follow a transcode
    // that runs at a different rung than the plan says.
    const QualityRung& rung = effective ? *effective : hls.rung;
    if (rung.isOriginal())
        return m_l10n.qualityAutoReencodeOriginal();
    return m_l10n.qualityAutoRung(qualityName(rung));
}

// The numbers in the step are read only by the kinds that show them: the percentage while
// preparing, the attempt counts while starting a transcode.
QString AppFormatters::loadingStepText(const LoadingStep& step) const
{
    switch (step.kind) {
    case LoadingStepKind::startingStream: return m_l10n.playerLoadingStarting();
    case LoadingStepKind::preparingStream: return m_l10n.playerLoadingPreparing(step.percent);
    case LoadingStepKind::startingTranscode:
        return m_l10n.playerLoadingTranscoding(step.attempt, step.maxAttempts);
    case LoadingStepKind::connectingP2p: return m_l10n.playerLoadingP2p();
    case LoadingStepKind::checkingCompatibility: return m_l10n.playerLoadingCompatibility();
    }
    return {};
}

QString AppFormatters::statsModeName(PlaybackMode mode) const
{
    switch (mode) {
    case PlaybackMode::direct: return m_l10n.statsModeDirectPlay();
    case PlaybackMode::copy: return m_l10n.statsModeStreamCopy();
    case PlaybackMode::transcode: return m_l10n.statsModeTranscode();
    case PlaybackMode::localFile: return m_l10n.statsModeLocalFile();
    }
    return {};
}

QString AppFormatters::statsPill(PlaybackMode mode) const
{
    switch (mode) {
    case PlaybackMode::direct: return m_l10n.statsPillDirect();
    case PlaybackMode::copy: return m_l10n.statsPillCopy();
    case PlaybackMode::transcode: return m_l10n.statsPillTranscode();
    // A local file has no pill text of its own and reuses the mode name, so changing that
    // catalogue entry changes both places.
    case PlaybackMode::localFile: return m_l10n.statsModeLocalFile();
    }
    return {};
}

QString AppFormatters::statsRowLabel(StatsRowId id) const
{
    switch (id) {
    case StatsRowId::playing: return m_l10n.statsRowPlaying();
    case StatsRowId::why: return m_l10n.statsRowWhy();
    case StatsRowId::source: return m_l10n.statsRowSource();
    case StatsRowId::video: return m_l10n.statsRowVideo();
    case StatsRowId::hdr: return m_l10n.statsRowHdr();
    case StatsRowId::color: return m_l10n.statsRowColor();
    case StatsRowId::display: return m_l10n.statsRowDisplay();
    case StatsRowId::decoder: return m_l10n.statsRowDecoder();
    case StatsRowId::rendering: return m_l10n.statsRowRendering();
    case StatsRowId::audio: return m_l10n.statsRowAudio();
    case StatsRowId::frames: return m_l10n.statsRowFrames();
    case StatsRowId::buffer: return m_l10n.statsRowBuffer();
    case StatsRowId::throughput: return m_l10n.statsRowThroughput();
    case StatsRowId::link: return m_l10n.statsRowLink();
    case StatsRowId::position: return m_l10n.statsRowPosition();
    }
    return {};
}

// Absent parts are skipped, so no stray separators appear: primaries "bt.2020" and gamma "pq"
// without a peak give "bt.2020, pq". With nothing known the result is empty.
QString AppFormatters::colourText(const ColorParams& colour) const
{
    QStringList parts;
    if (colour.primaries)
        parts << *colour.primaries;
    if (colour.gamma)
        parts << *colour.gamma;
    // A peak is shown only for HDR colour; a luminance stored with an SDR colour is left out.
    if (colour.isHdr() && colour.maxLuma)
        parts << m_l10n.statsColorPeak(decimal0(*colour.maxLuma));
    return parts.join(QStringLiteral(", "));
}

QString AppFormatters::displayDescriptionText(const DisplayDescription& d) const
{
    // For an SDR display the transfer, primaries and luminance values are ignored.
    if (!d.hdr)
        return m_l10n.statsDisplaySdr();
    QStringList parts;
    if (d.transfer)
        parts << d.transfer->toUpper();
    // Only the exact spelling "bt2020" is rewritten; other primaries pass through unchanged. A
    // transfer of "pq" with "bt2020" gives "PQ bt.2020".
    if (d.primaries)
        parts << (*d.primaries == u"bt2020" ? QStringLiteral("bt.2020") : *d.primaries);
    const QString text = parts.join(u' ');
    // The longer text needs both luminances. If either is missing, the other is not shown and the
    // transfer and primaries stand alone.
    if (d.referenceWhiteNits && d.maxLuminanceNits)
        return m_l10n.statsDisplayDescription(text, decimal0(*d.referenceWhiteNits),
                                              decimal0(*d.maxLuminanceNits));
    return text;
}

QString AppFormatters::statsValue(const StatsValue& value) const
{
    // A local struct has no access to the enclosing `this`, so the formatter and its catalogue are
    // passed in as references; they need to live only for the visit below. std::visit needs a
    // matching overload for every alternative, so a new kind of value without one does not
    // compile.
    struct Visitor {
        const AppFormatters& f;
        const AppLocalizations& l;
        QString operator()(const StatsWhyValue& v) const { return f.statsWhyText(v.why); }
        QString operator()(const StatsDisplayValue& v) const
        {
            // A full description wins over the headroom figures, which are used only without one.
            if (v.description)
                return f.displayDescriptionText(*v.description);
            // A missing headroom counts as 1.0. The maximum has no such default: without it a text
            // with the single figure is chosen.
            const QString h = statsDecimal1(v.headroom.value_or(1.0));
            if (!v.maxHeadroom)
                return l.statsDisplayHeadroom(h);
            return l.statsDisplayHeadroomOf(h, statsDecimal1(*v.maxHeadroom));
        }
        QString operator()(const StatsPositionValue& v) const
        {
            return statsTimecode(v.positionUs) + QStringLiteral(" / ") + statsTimecode(v.durationUs);
        }
        QString operator()(const StatsBufferValue& v) const
        {
            // The rounding is already done in whole tenths, so the division only places the point:
            // 12,345,678 µs becomes 123 tenths and then "12.3".
            return l.statsBufferAhead(statsDecimal1(double(bufferTenths(v.aheadUs)) / 10.0));
        }
        QString operator()(const StatsFramesValue& v) const
        {
            return l.statsFramesDropped(v.droppedLastSecond, v.droppedTotal);
        }
        QString operator()(const StatsRenderingValue& v) const
        {
            return v.software ? l.statsRenderingSoftware() : l.statsRenderingGpu();
        }
        QString operator()(const StatsDecoderValue& v) const
        {
            // The flag has three states: when it is unset the decoder name stands alone, claiming
            // neither hardware nor software.
            if (!v.hardware)
                return v.name;
            return *v.hardware ? l.statsDecoderHardware(v.name) : l.statsDecoderSoftware(v.name);
        }
        QString operator()(const StatsModeValue& v) const { return f.statsModeName(v.mode); }
        QString operator()(const StatsQualityValue& v) const { return f.statsQualityText(v.quality); }
        QString operator()(const StatsColorValue& v) const
        {
            // The pair has to be tested first, since either single test below would also match it
            // and drop the other colour. A source alone is shown bare, while an output alone gets
            // a text that marks it as output.
            if (v.source && v.output)
                return l.statsColorSourceToOutput(f.colourText(*v.source), f.colourText(*v.output));
            if (v.source)
                return f.colourText(*v.source);
            if (v.output)
                return l.statsColorOutputOnly(f.colourText(*v.output));
            return {};
        }
        QString operator()(const StatsHdrValue& v) const { return f.statsHdrText(v.hdr); }
        QString operator()(const StatsText& v) const { return v.text; }
    };
    return std::visit(Visitor{*this, m_l10n}, value);
}

QString AppFormatters::statsWhyText(const StatsWhy& why) const
{
    // The variant holds one alternative at a time, so the order of these tests does not affect the
    // result. A fallback reuses the player's own message, which keeps the panel and the player in
    // the same words.
    if (const auto* w = std::get_if<StatsWhyFallback>(&why))
        return fallbackMessage(w->reason);
    if (const auto* w = std::get_if<StatsWhyStalled>(&why))
        return m_l10n.statsWhyStalledMinutes(w->minutesAgo);
    if (const auto* w = std::get_if<StatsWhyRemembered>(&why))
        return m_l10n.statsWhyRememberedFailure(w->codec);
    if (const auto* w = std::get_if<StatsWhyCapped>(&why))
        return m_l10n.statsWhyQualityCapped(qualityName(w->rung));
    // By now only the plain alternative may be left, because std::get throws for any other. A new
    // alternative therefore needs its own test above.
    switch (std::get<StatsWhyPlain>(why).kind) {
    case StatsWhyKind::containerNotDirect: return m_l10n.statsWhyContainerNotDirect();
    case StatsWhyKind::copyRejectedByMime: return m_l10n.statsWhyCopyRejected();
    case StatsWhyKind::serverReencoding: return m_l10n.statsWhyServerReencoding();
    case StatsWhyKind::switchedEarlier: return m_l10n.statsWhySwitchedEarlier();
    case StatsWhyKind::recentStall: return m_l10n.statsWhyRecentStall();
    case StatsWhyKind::macSurfaceFallback: return m_l10n.statsWhyMacSurfaceFallback();
    case StatsWhyKind::noHdrColorManagement: return m_l10n.statsWhyNoHdrColorManagement();
    }
    return {};
}

QString AppFormatters::statsHdrText(const StatsHdr& hdr) const
{
    // Dolby Vision wraps the label once here, so each return below carries the marked label.
    const QString label = hdr.dolbyVision ? m_l10n.statsHdrRpuApplied(hdr.hdrLabel) : hdr.hdrLabel;
    if (!hdr.tonemapper)
        return label;
    // Used only by the two output cases below; an absent transfer label becomes an empty string.
    const QString output = hdr.transferLabel.value_or(QString());
    switch (*hdr.tonemapper) {
    case HdrTonemapper::player: return m_l10n.statsHdrByPlayer(label);
    case HdrTonemapper::server: return m_l10n.statsHdrByServer(label);
    case HdrTonemapper::playerLibplacebo: return m_l10n.statsHdrByPlayerLibplacebo(label);
    // The two output cases nest one catalogue text in another: the inner one describes the output,
    // the outer one puts the source label before it. This one gives a peak, with 0 when none is
    // known; the other gives a headroom, with 1.0 as its default.
    case HdrTonemapper::hdrOutput:
        return m_l10n.statsHdrSourceThenOutput(
            label, m_l10n.statsHdrOutputPeak(output, decimal0(hdr.peak.value_or(0.0))));
    case HdrTonemapper::edr:
        return m_l10n.statsHdrSourceThenOutput(
            label, m_l10n.statsHdrOutput(output, statsDecimal1(hdr.headroom.value_or(1.0))));
    }
    // An unmatched value still yields the source label, not the empty string that the other
    // switches here end in.
    return label;
}

// Also supplies the reason row of the statistics panel through statsWhyText, so a changed text
// appears there too.
QString AppFormatters::fallbackMessage(FailureReason reason) const
{
    switch (reason) {
    case FailureReason::decodeFailed: return m_l10n.playerFallbackDecodeFailed();
    case FailureReason::decodeTooSlow: return m_l10n.playerFallbackDecodeTooSlow();
    case FailureReason::bandwidth: return m_l10n.playerFallbackBandwidth();
    }
    return {};
}

QString AppFormatters::connectionLabel(const ConnectionSummary& summary) const
{
    switch (summary.kind) {
    case ConnectionKind::server: return m_l10n.connectionServerLabel();
    case ConnectionKind::direct: return m_l10n.connectionDirectLabel();
    case ConnectionKind::relay: return m_l10n.connectionRelayLabel();
    case ConnectionKind::mixed: return m_l10n.connectionMixedLabel();
    case ConnectionKind::reconnecting: return m_l10n.connectionReconnectingLabel();
    case ConnectionKind::connecting: return m_l10n.connectionConnectingLabel();
    case ConnectionKind::localFiles: return m_l10n.connectionLocalFilesLabel();
    }
    return {};
}

// Covers the same kinds as connectionLabel; a new kind needs a case in both, or one of the two
// texts comes out empty.
QString AppFormatters::connectionDetail(const ConnectionSummary& summary) const
{
    switch (summary.kind) {
    case ConnectionKind::server: return m_l10n.connectionServerDetail();
    case ConnectionKind::direct: return m_l10n.connectionDirectDetail();
    case ConnectionKind::relay: return m_l10n.connectionRelayDetail();
    case ConnectionKind::mixed: return m_l10n.connectionMixedDetail();
    case ConnectionKind::reconnecting: return m_l10n.connectionReconnectingDetail();
    case ConnectionKind::connecting: return m_l10n.connectionConnectingDetail();
    case ConnectionKind::localFiles: return m_l10n.connectionLocalFilesDetail();
    }
    return {};
}

QString AppFormatters::subtitleNoticeText(SubtitleNotice notice) const
{
    switch (notice) {
    case SubtitleNotice::notCarried: return m_l10n.subtitleNoticeNotCarried();
    case SubtitleNotice::imageOnlyAtOriginal: return m_l10n.subtitleNoticeImageOnlyAtOriginal();
    case SubtitleNotice::loadFailed: return m_l10n.subtitleNoticeLoadFailed();
    case SubtitleNotice::preparingImage: return m_l10n.subtitleNoticePreparingImage();
    }
    return {};
}

QString AppFormatters::subtitleDelayNoticeText(const SubtitleDelayNotice& notice) const
{
    // QString::number writes a minus sign but no plus, so the plus is added by hand: 250 gives
    // "+250", -250 gives "-250" and 0 gives "+0".
    const QString signedDelay =
        (notice.delayMs >= 0 ? QStringLiteral("+") : QString()) + QString::number(notice.delayMs);
    // Built before the switch but used only by the adjusted and afterSave texts; the other notices
    // do not mention the delay.
    const QString amount = m_l10n.subtitleDelayAmount(signedDelay);
    switch (notice.kind) {
    case SubtitleDelayNoticeKind::adjusted: return m_l10n.subtitleDelayToastAdjusted(amount);
    case SubtitleDelayNoticeKind::afterSave: return m_l10n.subtitleDelayToastAfterSave(amount);
    case SubtitleDelayNoticeKind::saved: return m_l10n.subtitleDelayToastSaved();
    case SubtitleDelayNoticeKind::savedLater: return m_l10n.subtitleDelayToastSavedLater();
    case SubtitleDelayNoticeKind::saveFailed: return m_l10n.subtitleDelaySaveFailed();
    }
    return {};
}

}  // namespace tavro
