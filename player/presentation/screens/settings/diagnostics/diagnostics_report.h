#pragma once

// What the diagnostics view shows and copies, as plain functions of the
// figures it reads: the video output status line and the plain-text report.
#include "player/core/diagnostics/connection_summary.h"
#include "player/core/p2p/p2p_status.h"
#include "player/core/player/device_profile/video_output.h"
#include "player/core/player/fullscreen_controller.h"

#include <QString>

#include <optional>

namespace tavro {

class AppLocalizations;

// The video output status row's title, or none while the row stays hidden:
// until the legacy setting and the recorded surface failure have been read,
// and when a failure is recorded but the running version is still unknown.
// `failedVersion` is none until read; its inner none means nothing recorded.
std::optional<QString> videoOutputStatusTitle(const AppLocalizations& l10n, const QString& runningVersion,
                                              std::optional<bool> legacyOutput,
                                              const std::optional<std::optional<QString>>& failedVersion,
                                              const std::optional<HdrEligibility>& eligibility,
                                              PlayerPlatform platform = runningPlayerPlatform);

struct DiagnosticsFigures {
    QString version;
    ConnectionSummary summary;
    P2pStatus peers;
    std::optional<FullscreenReport> fullscreen;
};

// The report for support, in the catalogue given (the caller passes the
// English one): "Tavro Player <version>", the transport, relay and peer
// lines, then the full-screen block; lines joined by a line feed.
QString diagnosticsReport(const DiagnosticsFigures& figures, const AppLocalizations& english);

}  // namespace tavro
