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
#include "player/domain/download_failure.h"
#include "player/domain/library.h"
#include "player/domain/media_segment.h"
#include "player/domain/media_track.h"
#include "player/domain/sidebar_layout.h"
#include "player/domain/source_exception.h"
#include "player/domain/source_navigation.h"
#include "player/domain/storage_settings.h"
#include "player/l10n/gen/app_localizations.h"

#include <QDateTime>
#include <QString>

#include <exception>
#include <optional>

namespace tavro {

// Turns domain values into text in the catalogue's language. Every operation
// is pure: it reads its input, calls catalogue messages and never fails.
// Numbers and dates follow the catalogue's locale name (sr_Latn for the
// Montenegrin catalogue).
class AppFormatters {
public:
    explicit AppFormatters(const AppLocalizations& l10n) : m_l10n(l10n) {}

    // ---- failures and status messages
    // A SourceException worded by its fault, else its kind (the server's own
    // message for unsupported and server); any other error is generic.
    QString sourceError(const std::exception& error) const;
    // A fault's text; a missing detail reads as the empty text.
    QString sourceFaultText(SourceFault fault, const std::optional<QString>& detail) const;
    // sourceError for a SourceException, else the error's own text.
    QString failureDetail(const std::exception& error) const;
    QString loginFailure(const LoginFailure& failure) const;
    QString pairingStepText(PairingStep step) const;
    QString downloadFailureText(const DownloadFailure& failure) const;
    // The task's display size, else "Unknown size".
    QString downloadTaskSize(const std::optional<QString>& fileSizeDisplay) const;
    // `status` is the relay's HTTP status for relayHttp (0 when absent).
    QString logUploadFailure(LogUploadFailure failure, std::optional<int> status = std::nullopt) const;
    QString subtitleIssueText(SubtitleIssue issue) const;
    // The unpublished track first, else the stored problem, else none.
    std::optional<QString> updateErrorMessage(const std::optional<TrackNotPublished>& trackNotPublished,
                                              const std::optional<UpdateProblem>& error) const;
    QString updateProblemText(const UpdateProblem& problem) const;
    QString updateNoticeText(UpdateNotice notice) const;
    QString registrationStatusText(const RegistrationStatus& status) const;
    // None for the outcomes that show nothing.
    std::optional<QString> pushOutcomeMessage(PushOutcome outcome) const;

    // ---- playback, quality and statistics
    // "Auto" and "Original" from the catalogue, any other rung by its label.
    QString qualityName(const QualityRung& rung) const;
    QString statsQualityText(const StatsQuality& quality) const;
    QString cappedRungDeliveryText(std::optional<qint64> kbps) const;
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
    QString segmentSkipLabel(SegmentType type) const;
    QString subtitleNoticeText(SubtitleNotice notice) const;
    QString subtitleDelayNoticeText(const SubtitleDelayNotice& notice) const;
    // The track's title, else its language's name, else its language code.
    std::optional<QString> audioTrackName(const AudioTrack& track) const;
    // A language's name from a two- or three-letter code; unknown codes in
    // capitals; none for none or the empty text.
    std::optional<QString> languageName(const std::optional<QString>& code) const;

    // ---- numbers
    // Pattern "0.0" (one decimal, halves away from zero) and "0" (whole),
    // with the locale's decimal mark and no grouping.
    QString decimal1(double value) const;
    QString decimal0(double value) const;

    // ---- dates and durations
    // "Just now", then minutes, hours, days, months (30-day) and years (365-day)
    // ago; all divisions truncate.
    QString relativeTime(const QDateTime& date,
                         const QDateTime& now = QDateTime::currentDateTime()) const;
    QString monthName(const QDateTime& date) const;
    QString monthYear(const QDateTime& date) const;
    // The month alone when both dates have the same year, else month and year.
    QString monthLabel(const QDateTime& date, const QDateTime& reference) const;
    QString weekdayShort(const QDateTime& date) const;
    QString weekdayNarrow(const QDateTime& date) const;
    // Month and day in the year of `now`, else with the year.
    QString watchedDate(const QDateTime& date, const QDateTime& now) const;
    // A duration in microseconds as "2h 5m", "2h" or "45m".
    QString runtime(qint64 microseconds) const;

    // ---- calendar entries (episode code "S01E02", none for films)
    QString calendarNumbering(const std::optional<QString>& episodeCode) const;
    QString calendarSubtitle(const QString& title, const std::optional<QString>& episodeCode) const;

    // ---- navigation
    // The built-in name of a destination id ("home" -> "Home"); other ids as
    // they are.
    QString builtinDestinationName(const QString& id) const;

    // ---- libraries and navigation entries
    QString libraryKindTitle(LibraryKind kind, bool scenes) const;
    // Its own title, else the kind's.
    QString libraryTitle(const Library& library) const;
    // A navigation entry: its custom label, else its library kind's title,
    // else the built-in name of its destination id.
    QString navEntryLabel(const SourceNavEntry& entry) const;
    // The short form where space is short: "Shows" for the built-in shows entry.
    QString navEntryTabLabel(const SourceNavEntry& entry) const;
    // A saved filter by its label, a built-in destination by its name.
    QString navDestinationLabel(const NavDestination& destination) const;

    // ---- sorting, filters and settings choices
    QString sortFieldName(SortField field) const;
    QString sortName(SortName name) const;
    QString categoryFilterName(MediaCategoryFilter category) const;
    QString filterOptionName(const FilterOption& option) const;
    QString cleanupPolicyName(CleanupPolicy policy) const;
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
    QString datePattern(const QDateTime& date, const char* skeleton) const;

    const AppLocalizations& m_l10n;
};

}  // namespace tavro
