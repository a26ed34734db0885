#pragma once

#include "player/core/diagnostics/connection_summary.h"
#include "player/core/logging/log_upload_failure.h"
#include "player/core/p2p/registration_status.h"
#include "player/core/playback/loading_step.h"
#include "player/core/playback/subtitle_size.h"
#include "player/core/player/stats_value.h"
#include "player/core/router/push_outcome.h"
#include "player/core/signin/login_failure.h"
#include "player/core/sources/sort_field.h"
#include "player/core/theme/theme_preset.h"
#include "player/core/update/update_problem.h"
#include "player/core/update/update_track.h"
#include "player/l10n/domain_formatters.h"

#include <QString>

#include <optional>

namespace tavro {

// The domain formatters and the texts of the services' own values: sign-in
// and pairing, updates, registration, navigation outcomes, playback plans and
// statistics, and the settings choices. Pure like the domain formatters, in
// the same catalogue's language.
class AppFormatters : public DomainFormatters {
public:
    explicit AppFormatters(const AppLocalizations& l10n) : DomainFormatters(l10n) {}

    // ---- failures and status messages
    QString loginFailure(const LoginFailure& failure) const;
    QString pairingStepText(PairingStep step) const;
    // `status` is the relay's HTTP status for relayHttp (0 when absent).
    QString logUploadFailure(LogUploadFailure failure, std::optional<int> status = std::nullopt) const;
    // The unpublished track first, else the stored problem, else none.
    std::optional<QString> updateErrorMessage(const std::optional<TrackNotPublished>& trackNotPublished,
                                              const std::optional<UpdateProblem>& error) const;
    QString updateProblemText(const UpdateProblem& problem) const;
    QString updateNoticeText(UpdateNotice notice) const;
    QString registrationStatusText(const RegistrationStatus& status) const;
    // None for the outcomes that show nothing.
    std::optional<QString> pushOutcomeMessage(PushOutcome outcome) const;

    // ---- playback, quality and statistics
    QString statsQualityText(const StatsQuality& quality) const;
    QString originalDeliveryText(OriginalDelivery delivery) const;
    // How Auto delivers a plan; `effective` names the rung a transcode runs at.
    std::optional<QString> autoDeliverySubtitle(const PlaybackPlan& plan,
                                                const std::optional<QualityRung>& effective = std::nullopt) const;
    QString loadingStepText(const LoadingStep& step) const;
    QString statsModeName(PlaybackMode mode) const;
    QString statsPill(PlaybackMode mode) const;
    QString statsRowLabel(StatsRowId id) const;
    QString statsValue(const StatsValue& value) const;
    QString statsWhyText(const StatsWhy& why) const;
    QString statsHdrText(const StatsHdr& hdr) const;
    QString fallbackMessage(FailureReason reason) const;
    QString connectionLabel(const ConnectionSummary& summary) const;
    QString connectionDetail(const ConnectionSummary& summary) const;
    QString subtitleNoticeText(SubtitleNotice notice) const;
    QString subtitleDelayNoticeText(const SubtitleDelayNotice& notice) const;

    // ---- settings choices
    QString updateTrackName(UpdateTrack track) const;
    QString updateTrackDescription(UpdateTrack track) const;
    QString glassMaterialName(GlassMaterial material) const;
    QString subtitleSizeName(SubtitleSize size) const;
    QString subtitleSizeShortName(SubtitleSize size) const;
    QString themePresetName(ThemePreset preset, LinuxDesktop desktop) const;
    QString videoScalingToast(VideoScaling scaling) const;

private:
    QString colourText(const ColorParams& colour) const;
    QString displayDescriptionText(const DisplayDescription& description) const;
};

}  // namespace tavro
