#pragma once

#include "player/domain/download_failure.h"
#include "player/domain/library.h"
#include "player/domain/media_filter.h"
#include "player/domain/media_segment.h"
#include "player/domain/media_track.h"
#include "player/domain/quality_rung.h"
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
// Montenegrin catalogue). The texts of the services' own values (sign-in,
// updates, playback plans, statistics, settings choices) are AppFormatters',
// which builds on this one above the services.
class DomainFormatters {
public:
    explicit DomainFormatters(const AppLocalizations& l10n) : m_l10n(l10n) {}

    // ---- failures and status messages
    // A SourceException worded by its fault, else its kind (the server's own
    // message for unsupported and server); any other error is generic.
    QString sourceError(const std::exception& error) const;
    // A fault's text; a missing detail reads as the empty text.
    QString sourceFaultText(SourceFault fault, const std::optional<QString>& detail) const;
    // sourceError for a SourceException, else the error's own text.
    QString failureDetail(const std::exception& error) const;
    QString downloadFailureText(const DownloadFailure& failure) const;
    // The task's display size, else "Unknown size".
    QString downloadTaskSize(const std::optional<QString>& fileSizeDisplay) const;
    QString subtitleIssueText(SubtitleIssue issue) const;

    // ---- playback and quality
    // "Auto" and "Original" from the catalogue, any other rung by its label.
    QString qualityName(const QualityRung& rung) const;
    QString cappedRungDeliveryText(std::optional<qint64> kbps) const;
    QString segmentSkipLabel(SegmentType type) const;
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

    // ---- sorting and filters
    QString sortFieldName(SortField field) const;
    QString sortName(SortName name) const;
    QString categoryFilterName(MediaCategoryFilter category) const;
    QString filterOptionName(const FilterOption& option) const;
    QString cleanupPolicyName(CleanupPolicy policy) const;

protected:
    const AppLocalizations& m_l10n;

private:
    QString datePattern(const QDateTime& date, const char* skeleton) const;
};

}  // namespace tavro
