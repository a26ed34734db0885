/*
 * Turns tracks, rungs, files, locales and search results into plain rows of text, flags and keys
 * that a chooser can draw without further decisions. The functions share no changing state: each
 * builds its result from its arguments, and the row lists keep the order of their input. Which row
 * is selected is settled here, by comparing each record with the current one. Missing names fall
 * back step by step, from a title to a language name to the raw code. The keys double as the
 * object names by which the rows are found on screen.
 */
#include "player/presentation/widgets/pickers/picker_rows.h"

#include "player/formatters/app_formatters.h"
#include "player/l10n/localizations.h"

#include <QSet>

#include <cmath>

namespace tavro {

// Tracks are matched by id alone, so a current track whose title or language differs still marks
// its row. Without a current track, or with an id that is not in the list, no row is marked. A
// track the formatter has no name for shows its raw language value.
std::vector<AudioTrackRow> audioTrackRows(const std::vector<AudioTrack>& tracks,
                                          const std::optional<AudioTrack>& current, const AppFormatters& formatters) {
    std::vector<AudioTrackRow> rows;
    for (const auto& track : tracks)
        rows.push_back({formatters.audioTrackName(track).value_or(track.language), track.isDefault,
                        current && current->id == track.id});
    return rows;
}

std::vector<QualityRow> qualityRows(const std::vector<QualityRung>& rungs, const QualityRung& current,
                                    const QString& autoSubtitle, OriginalDelivery originalDelivery,
                                    const AppFormatters& formatters) {
    std::vector<QualityRow> rows;
    for (const auto& rung : rungs) {
        QualityRow row;
        row.title = formatters.qualityName(rung);
        // Auto and Original are sorted out first, because the last branch describes a rung by its
        // bitrate cap. That branch also takes a rung without a cap: 4000 gives "Transcodes · up to
        // 4000 kbps", no cap gives just "Transcodes".
        if (rung.isAuto())
            row.subtitle = autoSubtitle;
        else if (rung.isOriginal())
            row.subtitle = formatters.originalDeliveryText(originalDelivery);
        else
            row.subtitle = formatters.cappedRungDeliveryText(rung.maxBitrate);
        row.selected = rung == current;
        // Uses `selected`, so it must come after the comparison. A row's key changes when it
        // becomes the current one: "quality-rung-720p" turns into "quality-rung-selected-720p".
        row.key = (row.selected ? QStringLiteral("quality-rung-selected-") : QStringLiteral("quality-rung-")) + rung.label;
        rows.push_back(row);
    }
    return rows;
}

VersionRow versionRow(const MediaFile& file, const AppLocalizations& l10n) {
    VersionRow row;
    row.title = file.displayQuality().value_or(l10n.commonUnknown());
    QStringList parts;
    // Decimal megabits: 4'200'000 gives "4.2 Mbps". QString::number ignores the locale, so the
    // decimal sign is a point in every language. The test is for presence, so a bitrate of zero
    // would still be listed.
    if (file.bitrate) parts << QString::number(double(*file.bitrate) / 1'000'000.0, 'f', 1) + QStringLiteral(" Mbps");
    // Sizes are divided by 1024 cubed, unlike the bitrate above: 1'610'612'736 / 1'073'741'824
    // gives "1.50 GB".
    if (file.sizeBytes)
        parts << QString::number(double(*file.sizeBytes) / 1'073'741'824.0, 'f', 2) + QStringLiteral(" GB");
    if (file.directPlaySupported) parts << l10n.qualityDirectPlay();
    // Joining only the parts that are present avoids stray separators. With none, the subtitle
    // stays unset, which is not equal to an empty string.
    if (!parts.isEmpty()) row.subtitle = parts.join(QStringLiteral(" • "));
    return row;
}

// The system row comes first and is marked when no locale has been chosen. If the current locale
// is not among the pickable ones, no row is marked, not even the system row.
std::vector<LanguageRow> languageRows(const std::optional<Locale>& current, const AppLocalizations& l10n) {
    std::vector<LanguageRow> rows;
    rows.push_back({l10n.settingsLanguageSystemDefault(), QStringLiteral("language-option-system"), !current,
                    LanguageSystemDefault{}});
    for (const auto& locale : pickableLocales()) {
        // The tag serves both as the key's ending and for the comparison, so "pt-BR" matches only
        // a current locale with that same full tag.
        const QString tag = locale.toLanguageTag();
        rows.push_back({localeDisplayName(locale), QStringLiteral("language-option-") + tag,
                        current && current->toLanguageTag() == tag, LanguagePicked{locale}});
    }
    return rows;
}

QString subtitleTrackName(const SubtitleTrack& track, const AppFormatters& formatters) {
    // An empty title counts as missing. A track with neither title nor language ends up with an
    // empty name.
    if (track.title && !track.title->isEmpty()) return *track.title;
    if (auto name = formatters.languageName(track.language)) return *name;
    return track.language.value_or(QString());
}

std::vector<SubtitleTrackRow> subtitleTrackRows(const std::vector<SubtitleTrack>& tracks,
                                                const std::optional<SubtitleTrack>& current,
                                                const AppFormatters& formatters, const AppLocalizations& l10n) {
    std::vector<SubtitleTrackRow> rows;
    for (const auto& track : tracks)
        rows.push_back({subtitleTrackName(track, formatters),
                        track.embedded ? l10n.subtitleTrackEmbedded() : l10n.subtitleTrackExternal(),
                        current && current->trackId == track.trackId});
    return rows;
}

QString subtitleDelayText(qint64 delayMs, const AppLocalizations& l10n) {
    // QString::number writes a sign only for negative values, so the plus is added by hand, for
    // zero too: 0 gives "+0", -300 stays "-300".
    return l10n.subtitleDelayAmount((delayMs >= 0 ? QStringLiteral("+") : QString()) + QString::number(delayMs));
}

const QStringList& quickSubtitleLanguages() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid. The order here is the order of the chips.
    static const QStringList codes{"en", "es", "fr", "de", "it", "pt", "ru", "ja",
                                   "ko", "zh", "ar", "hi", "nl", "pl", "sv", "tr"};
    return codes;
}

QStringList subtitleLanguageChips(const QStringList& selected) {
    QStringList chips = quickSubtitleLanguages();
    // Each code is checked against the growing list, so a code selected twice is added once.
    // {"da", "en"} adds only "da", which makes 17 chips.
    for (const auto& code : selected)
        if (!chips.contains(code)) chips << code;
    return chips;
}

std::optional<QStringList> toggleSubtitleLanguage(const QStringList& selected, const QString& code) {
    if (selected.contains(code)) {
        // Refusing here keeps a search from being left without a language. An empty optional tells
        // the caller that there is nothing to change or save.
        if (selected.size() == 1) return std::nullopt;
        QStringList next = selected;
        next.removeAll(code);
        return next;
    }
    // A new code goes to the end: {"en"} with "de" becomes {"en", "de"}.
    return selected + QStringList{code};
}

QString subtitleIssueText(SubtitleIssue issue, const AppLocalizations& l10n) {
    // There is no default branch, so compiler warnings can point at an issue added without a text.
    // A value outside the enumerators falls through to the empty string below.
    switch (issue) {
    case SubtitleIssue::searchTavroOnly: return l10n.subtitleIssueSearchTavroOnly();
    case SubtitleIssue::downloadTavroOnly: return l10n.subtitleIssueDownloadTavroOnly();
    case SubtitleIssue::searchOffline: return l10n.subtitleIssueSearchOffline();
    case SubtitleIssue::downloadOffline: return l10n.subtitleIssueDownloadOffline();
    case SubtitleIssue::searchUnreachable: return l10n.subtitleIssueSearchUnreachable();
    case SubtitleIssue::searchFailed: return l10n.subtitleSearchFailed();
    case SubtitleIssue::downloadFailed: return l10n.subtitleDownloadFailed();
    }
    return {};
}

QString subtitleViewerMessage(std::exception_ptr error, const QString& fallback, const AppLocalizations& l10n) {
    try {
        // Rethrowing is how the type of a stored exception can be examined. A null pointer must
        // not be rethrown, so it is skipped and ends at the fallback.
        if (error) std::rethrow_exception(error);
    } catch (const SubtitleActionException& e) {
        // The issue goes before the message because its text comes from the catalogue. An
        // exception with neither falls out of the handler to the fallback, like errors of other
        // types.
        if (e.issue()) return subtitleIssueText(*e.issue(), l10n);
        if (e.message()) return *e.message();
    } catch (...) {
    }
    return fallback;
}

std::vector<ProviderNotice> providerNotices(const std::vector<SubtitleProviderStatus>& providers) {
    std::vector<ProviderNotice> notices;
    // Both counts are needed for a quota line; a provider reporting 5 left but no total gets none.
    for (const auto& p : providers)
        if (p.quotaRemaining && p.quotaTotal)
            notices.push_back({QStringLiteral("quota-") + p.name,
                               p.name + QStringLiteral(": ") + QString::number(*p.quotaRemaining) +
                                   QStringLiteral(" of ") + QString::number(*p.quotaTotal) +
                                   QStringLiteral(" left today"),
                               false});
    // A second pass, so that failures follow all quota lines whatever the order of the providers.
    // A provider with both counts and an error appears twice, under different keys.
    for (const auto& p : providers)
        if (p.error)
            notices.push_back({QStringLiteral("failure-") + p.name, p.name + QStringLiteral(": ") + *p.error, true});
    return notices;
}

ResultRow resultRow(const SubtitleCandidate& c, const AppFormatters& formatters) {
    ResultRow row;
    row.key = c.token;
    const auto language = formatters.languageName(c.language);
    // An empty release name counts as missing. The title then repeats the language: its name, else
    // its code, else an empty string.
    row.title = c.releaseName && !c.releaseName->isEmpty() ? *c.releaseName : language.value_or(c.language.value_or(QString()));
    row.language = language.value_or(c.language.value_or(QString()));
    row.exactMatch = c.hashMatch;
    // A missing rating stays unset, so a row can tell "not rated" from a rating of "0.0".
    if (c.rating) row.rating = QString::number(*c.rating, 'f', 1);
    row.provider = c.providerName.value_or(QString());
    row.hearingImpaired = c.hearingImpaired;
    return row;
}

QString noSubtitleResultsText(const QStringList& languages, const AppFormatters& formatters,
                              const AppLocalizations& l10n) {
    QStringList names;
    // A code without a known name is listed as it stands, so no searched language drops out of the
    // sentence.
    for (const auto& code : languages) names << formatters.languageName(code).value_or(code);
    return l10n.subtitleSearchNoResults(names.join(QStringLiteral(", ")));
}

}  // namespace tavro
