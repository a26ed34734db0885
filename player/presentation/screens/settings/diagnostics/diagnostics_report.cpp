/*
 * Turns figures already read elsewhere into text, keeping no state of its own. One function picks
 * the title of the video output row or decides that the row stays hidden; the other builds the
 * report line by line. Wording comes from the catalogue passed in, except for the report's fixed
 * labels.
 */
#include "player/presentation/screens/settings/diagnostics/diagnostics_report.h"

#include "player/formatters/app_formatters.h"
#include "player/l10n/localizations.h"

#include <QStringList>

namespace tavro {

std::optional<QString> videoOutputStatusTitle(const AppLocalizations& l10n, const QString& runningVersion,
                                              std::optional<bool> legacyOutput,
                                              const std::optional<std::optional<QString>>& failedVersion,
                                              const std::optional<HdrEligibility>& eligibility,
                                              PlayerPlatform platform) {
    if (!legacyOutput || !failedVersion) return std::nullopt;
    const std::optional<QString>& failed = *failedVersion;
    // Without a running version a recorded failure cannot be matched to it. With nothing recorded
    // the version does not matter, so the row may show.
    if (failed && runningVersion.isEmpty()) return std::nullopt;
    // Not yet known counts as a desktop without the surface.
    const HdrEligibility surface =
        eligibility.value_or(HdrEligibility{false, HdrIneligibleReason::unsupportedPlatform});
    const VideoOutputPath path =
        chooseVideoOutputPath(runningVersion, failed, false, *legacyOutput, surface, platform);
    const QString output = path == VideoOutputPath::surface ? QStringLiteral("gpu-next") : QStringLiteral("texture");
    // A failure under 2.3.9 does not mark a running 2.4.0 as a fallback; only an equal version
    // does.
    if (failed && *failed == runningVersion) return l10n.settingsDiagnosticsVideoOutputFallback(output);
    return l10n.settingsDiagnosticsVideoOutput(output);
}

QString diagnosticsReport(const DiagnosticsFigures& figures, const AppLocalizations& english) {
    const AppFormatters formatters(english);
    QStringList lines;
    lines << QStringLiteral("Tavro Player ") + figures.version;
    lines << QStringLiteral("Transport: ") + formatters.connectionLabel(figures.summary);
    lines << QStringLiteral("Detail: ") + formatters.connectionDetail(figures.summary);
    lines << QStringLiteral("Relay: ") +
                 (figures.peers.relayConnected ? QStringLiteral("connected") : QStringLiteral("not connected"));
    // Optional lines are left out whole, so readers must find a line by its label, not its
    // position.
    if (figures.peers.relayUrl) lines << QStringLiteral("Relay server: ") + *figures.peers.relayUrl;
    lines << QStringLiteral("Peers: ") + QString::number(figures.peers.connectedPeerCount);
    if (figures.peers.nodeAddr) lines << QStringLiteral("Node address: ") + *figures.peers.nodeAddr;
    // Adds nothing when there is no full-screen report.
    lines << fullscreenReportLines(figures.fullscreen);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace tavro
