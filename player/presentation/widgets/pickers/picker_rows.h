#pragma once

// What the on-screen choosers list: the rows of the audio, quality, version
// and language pickers and of the subtitle sheet, built from the domain
// records in the catalogue's language.
#include "player/core/playback/playback_plan.h"
#include "player/domain/media_track.h"
#include "player/domain/quality_rung.h"
#include "player/l10n/locale.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
#include <variant>
#include <vector>

namespace tavro {

class AppFormatters;
class AppLocalizations;

struct AudioTrackRow {
    QString title;
    bool isDefault = false;
    bool selected = false;
    friend bool operator==(const AudioTrackRow&, const AudioTrackRow&) = default;
};
std::vector<AudioTrackRow> audioTrackRows(const std::vector<AudioTrack>& tracks,
                                          const std::optional<AudioTrack>& current, const AppFormatters& formatters);

struct QualityRow {
    QString title;
    QString subtitle;
    QString key;  // "quality-rung-selected-<label>" or "quality-rung-<label>"
    bool selected = false;
    friend bool operator==(const QualityRow&, const QualityRow&) = default;
};
// A rung is marked only when it equals `current` in all three fields.
std::vector<QualityRow> qualityRows(const std::vector<QualityRung>& rungs, const QualityRung& current,
                                    const QString& autoSubtitle, OriginalDelivery originalDelivery,
                                    const AppFormatters& formatters);

struct VersionRow {
    QString title;
    std::optional<QString> subtitle;
    friend bool operator==(const VersionRow&, const VersionRow&) = default;
};
// "1080p • hevc • HDR10" / "Unknown"; "4.2 Mbps • 1.50 GB • Direct Play".
VersionRow versionRow(const MediaFile& file, const AppLocalizations& l10n);

// The language picker: follow the system, or a chosen locale.
struct LanguageSystemDefault {
    friend bool operator==(const LanguageSystemDefault&, const LanguageSystemDefault&) = default;
};
struct LanguagePicked {
    Locale locale;
    friend bool operator==(const LanguagePicked&, const LanguagePicked&) = default;
};
using LanguageChoice = std::variant<LanguageSystemDefault, LanguagePicked>;

struct LanguageRow {
    QString label;
    QString key;  // "language-option-system", "language-option-pt-BR"
    bool selected = false;
    LanguageChoice choice;
    friend bool operator==(const LanguageRow&, const LanguageRow&) = default;
};
std::vector<LanguageRow> languageRows(const std::optional<Locale>& current, const AppLocalizations& l10n);

// ---- subtitle sheet

struct SubtitleTrackRow {
    QString title;
    QString subtitle;  // "Embedded" or "External"
    bool selected = false;
    friend bool operator==(const SubtitleTrackRow&, const SubtitleTrackRow&) = default;
};
// The track's title when not empty, else its language's name, else the code.
QString subtitleTrackName(const SubtitleTrack& track, const AppFormatters& formatters);
std::vector<SubtitleTrackRow> subtitleTrackRows(const std::vector<SubtitleTrack>& tracks,
                                                const std::optional<SubtitleTrack>& current,
                                                const AppFormatters& formatters, const AppLocalizations& l10n);

// "+0 ms", "+250 ms", "-300 ms".
QString subtitleDelayText(qint64 delayMs, const AppLocalizations& l10n);

// The sixteen quick languages, then every other selected code in selection
// order, each once.
const QStringList& quickSubtitleLanguages();
QStringList subtitleLanguageChips(const QStringList& selected);
// The new selection after tapping `code`, or none when the tap changes
// nothing (the only selected language stays).
std::optional<QStringList> toggleSubtitleLanguage(const QStringList& selected, const QString& code);

// The text of a subtitle issue.
QString subtitleIssueText(SubtitleIssue issue, const AppLocalizations& l10n);
// A failure as the sheet shows it: a subtitle action's issue, else its
// message, else the fallback.
QString subtitleViewerMessage(std::exception_ptr error, const QString& fallback, const AppLocalizations& l10n);

// One provider's notices above the results.
struct ProviderNotice {
    QString key;  // "quota-<name>" or "failure-<name>"
    QString text;
    bool warning = false;
    friend bool operator==(const ProviderNotice&, const ProviderNotice&) = default;
};
// Quota lines first (providers reporting both counts), then failures.
std::vector<ProviderNotice> providerNotices(const std::vector<SubtitleProviderStatus>& providers);

struct ResultRow {
    QString key;  // the candidate's token
    QString title;
    QString language;
    bool exactMatch = false;
    std::optional<QString> rating;  // one decimal
    QString provider;
    bool hearingImpaired = false;
    friend bool operator==(const ResultRow&, const ResultRow&) = default;
};
ResultRow resultRow(const SubtitleCandidate& candidate, const AppFormatters& formatters);
// "No subtitles found for English, German. Try adding another language."
QString noSubtitleResultsText(const QStringList& languages, const AppFormatters& formatters,
                              const AppLocalizations& l10n);

}  // namespace tavro
