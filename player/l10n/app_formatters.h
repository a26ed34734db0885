#pragma once

#include "player/core/playback/subtitle_size.h"
#include "player/core/sources/sort_field.h"
#include "player/core/theme/theme_preset.h"
#include "player/core/update/update_track.h"
#include "player/l10n/gen/app_localizations.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tavro {

// Turns domain values into text in the catalogue's language. Every operation
// is pure: it reads its input, calls catalogue messages and never fails.
// Numbers and dates follow the catalogue's locale name (sr_Latn for the
// Montenegrin catalogue).
class AppFormatters {
public:
    explicit AppFormatters(const AppLocalizations& l10n) : m_l10n(l10n) {}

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

    // ---- sorting and settings choices
    QString sortFieldName(SortField field) const;
    QString updateTrackName(UpdateTrack track) const;
    QString updateTrackDescription(UpdateTrack track) const;
    QString glassMaterialName(GlassMaterial material) const;
    QString subtitleSizeName(SubtitleSize size) const;
    QString subtitleSizeShortName(SubtitleSize size) const;
    QString themePresetName(ThemePreset preset, const LinuxDesktop& desktop) const;
    QString videoScalingToast(VideoScaling scaling) const;

private:
    QString datePattern(const QDateTime& date, const char* skeleton) const;

    const AppLocalizations& m_l10n;
};

}  // namespace tavro
