/*
 * Turns playback values into display text: quality rungs, skip labels, audio tracks and language
 * codes. The methods either pick a string from the catalogue in m_l10n or pass on text the value
 * already carries, and they change no state of the formatter. audioTrackName relies on
 * languageName, which folds two- and three-letter codes into one key before it asks the catalogue.
 */
#include "player/l10n/domain_formatters.h"

#include <QHash>

namespace tavro {

QString DomainFormatters::qualityName(const QualityRung& rung) const
{
    if (rung.isAuto())
        return m_l10n.qualityAuto();
    if (rung.isOriginal())
        return m_l10n.qualityOriginal();
    return rung.label;
}

QString DomainFormatters::cappedRungDeliveryText(std::optional<qint64> kbps) const
{
    return kbps ? m_l10n.qualityTranscodesUpTo(*kbps) : m_l10n.qualityTranscodes();
}

QString DomainFormatters::segmentSkipLabel(SegmentType type) const
{
    switch (type) {
    case SegmentType::intro: return m_l10n.segmentSkipIntro();
    case SegmentType::credits: return m_l10n.segmentSkipCredits();
    case SegmentType::commercial: return m_l10n.segmentSkipCommercial();
    case SegmentType::unknown: return m_l10n.segmentSkip();
    }
    // Reached only by a value outside the enumerators, because each case returns.
    return m_l10n.segmentSkip();
}

// The title wins if it is not empty, then the language name, then the raw code. languageName gives
// nothing just for a missing or empty code, so the last step returns either nullopt or an empty
// string.
std::optional<QString> DomainFormatters::audioTrackName(const AudioTrack& track) const
{
    if (track.title && !track.title->isEmpty())
        return *track.title;
    if (auto name = languageName(track.language))
        return name;
    return track.language;
}

std::optional<QString> DomainFormatters::languageName(const std::optional<QString>& code) const
{
    if (!code || code->isEmpty())
        return std::nullopt;
    // "und": the file says its language is undetermined.
    if (code->compare(QLatin1String("und"), Qt::CaseInsensitive) == 0)
        return m_l10n.commonUnknown();
    static const QHash<QString, QString> codes = [] {
        const char* table[][4] = {
            {"en", "eng", nullptr, nullptr}, {"es", "spa", nullptr, nullptr},
            {"fr", "fre", "fra", nullptr},   {"de", "ger", "deu", nullptr},
            {"it", "ita", nullptr, nullptr}, {"pt", "por", nullptr, nullptr},
            {"ru", "rus", nullptr, nullptr}, {"ja", "jpn", nullptr, nullptr},
            {"ko", "kor", nullptr, nullptr}, {"zh", "chi", "zho", nullptr},
            {"ar", "ara", nullptr, nullptr}, {"hi", "hin", nullptr, nullptr},
            {"nl", "nld", "dut", nullptr},   {"sv", "swe", nullptr, nullptr},
            {"no", "nor", nullptr, nullptr}, {"da", "dan", nullptr, nullptr},
            {"fi", "fin", nullptr, nullptr}, {"pl", "pol", nullptr, nullptr},
            {"tr", "tur", nullptr, nullptr},
        };
        // The first column is the key the catalogue is asked for: "zh", "chi" and "zho" all map to
        // "zh".
        QHash<QString, QString> out;
        for (const auto& row : table) {
            for (const char* accepted : row) {
                if (accepted)
                    out.insert(QString::fromLatin1(accepted), QString::fromLatin1(row[0]));
            }
        }
        return out;
    }();
    // The table is in lower case, so "GER" is looked up as "ger" and gives "de". A code outside it
    // is shown in capitals, "cze" as "CZE".
    const auto it = codes.find(code->toLower());
    if (it == codes.end())
        return code->toUpper();
    return m_l10n.languageNameByCode(it.value());
}

}  // namespace tavro
