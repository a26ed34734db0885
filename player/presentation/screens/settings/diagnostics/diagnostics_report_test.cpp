// The diagnostics view's derived lines: the video output status row (when it
// shows, which output, the fallback wording) and the report for support.
#include "player/presentation/screens/settings/diagnostics/diagnostics_report.h"

#include "player/l10n/localizations.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

// Stands for a desktop that can take the surface, so no reason for ineligibility is given.
const HdrEligibility eligible{true, std::nullopt};

TEST(DiagnosticsReportTest, VideoOutputRow) {
    const auto en = lookupAppLocalizations(Locale(QStringLiteral("en")));
    // Read, with nothing recorded. Placed in a Case it fills the outer optional and leaves the
    // inner one empty, whereas a bare std::nullopt there leaves the outer one empty and means not
    // read yet.
    const std::optional<QString> none;
    const std::optional<QString> sameVersion = QStringLiteral("2.4.0");
    const std::optional<QString> otherVersion = QStringLiteral("2.3.9");
    struct Case {
        const char* what;
        QString version;
        std::optional<bool> legacy;
        std::optional<std::optional<QString>> failed;
        std::optional<HdrEligibility> eligibility;
        PlayerPlatform platform;
        std::optional<QString> title;
    };
    // The version cases differ in one value: with 2.4.0 running, a failure under 2.4.0 gives the
    // texture and the fallback wording, while one under 2.3.9 changes nothing. An empty version
    // hides the row only if a failure is recorded.
    const Case cases[] = {
        {"legacy setting not read", "2.4.0", std::nullopt, none, eligible, PlayerPlatform::macOS, std::nullopt},
        {"failure not read", "2.4.0", false, std::nullopt, eligible, PlayerPlatform::macOS, std::nullopt},
        {"failure recorded, version unknown", "", false, otherVersion, eligible, PlayerPlatform::macOS, std::nullopt},
        {"nothing recorded, version unknown", "", false, none, eligible, PlayerPlatform::macOS,
         QStringLiteral("Video output: gpu-next")},
        {"failed under this version", "2.4.0", false, sameVersion, eligible, PlayerPlatform::macOS,
         QStringLiteral("Video output: texture (fallback recorded)")},
        {"failed under another version", "2.4.0", false, otherVersion, eligible, PlayerPlatform::macOS,
         QStringLiteral("Video output: gpu-next")},
        {"legacy on", "2.4.0", true, none, eligible, PlayerPlatform::macOS, QStringLiteral("Video output: texture")},
        // Linux draws on the texture unless its desktop can take the surface.
        {"linux, ineligible", "2.4.0", false, none, std::nullopt, PlayerPlatform::linux,
         QStringLiteral("Video output: texture")},
        {"linux, eligible", "2.4.0", false, none, eligible, PlayerPlatform::linux,
         QStringLiteral("Video output: gpu-next")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(videoOutputStatusTitle(*en, c.version, c.legacy, c.failed, c.eligibility, c.platform), c.title) << c.what;
}

TEST(DiagnosticsReportTest, ReportLines) {
    const auto en = lookupAppLocalizations(Locale(QStringLiteral("en")));
    // The summary and peers keep their defaults, which read as a direct connection to the server
    // with no peers.
    DiagnosticsFigures bare{QStringLiteral("2.4.0"), {}, {}, std::nullopt};
    // The whole string is compared, which also proves that absent figures leave no empty line and
    // that no line feed ends the report.
    EXPECT_EQ(diagnosticsReport(bare, *en), QStringLiteral("Tavro Player 2.4.0\n"
                                                           "Transport: Connected to server\n"
                                                           "Detail: Direct connection, no relay involved\n"
                                                           "Relay: not connected\n"
                                                           "Peers: 0"));

    DiagnosticsFigures full = bare;
    full.summary = {ConnectionKind::relay, ConnectionTone::caution};
    full.peers.relayConnected = true;
    full.peers.relayUrl = QStringLiteral("https://relay.example");
    full.peers.connectedPeerCount = 3;
    full.peers.nodeAddr = QStringLiteral("{\"id\":\"ab\"}");
    // Even a report left at its defaults yields the block's heading and two indented lines.
    full.fullscreen = FullscreenReport{};
    const QStringList lines = diagnosticsReport(full, *en).split(QLatin1Char('\n'));
    // Skips the version, transport and detail lines. The lines after them are compared as a whole,
    // so their order counts too.
    EXPECT_EQ(lines.mid(3), (QStringList{"Relay: connected", "Relay server: https://relay.example", "Peers: 3",
                                         "Node address: {\"id\":\"ab\"}", "Fullscreen:", "  Route: osWindow",
                                         "  Ready: no"}));
    // Only the label is checked, leaving the relay's wording to the formatters.
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("Transport: ")));
}

}  // namespace
}  // namespace tavro
