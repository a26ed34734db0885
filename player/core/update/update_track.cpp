/*
 * Reads a release track out of a version text, then uses the enum order to tell whether a chosen
 * track is more stable than that one.
 */
#include "player/core/update/update_track.h"

namespace tavro {

std::optional<UpdateTrack> impliedTrack(const QString& version) {
    const qsizetype dash = version.indexOf(QLatin1Char('-'));
    if (dash < 0) return UpdateTrack::stable;
    QString word = version.mid(dash + 1);
    if (const qsizetype dot = word.indexOf(QLatin1Char('.')); dot >= 0) word.truncate(dot);
    // Only leading ASCII letters count: "beta2" is cut to "beta", while "7beta" stays whole and
    // matches no track.
    qsizetype letters = 0;
    while (letters < word.size() && word[letters].unicode() < 128 && word[letters].isLetter()) ++letters;
    if (letters > 0) word.truncate(letters);
    word = word.toLower();
    if (word == QLatin1String("beta")) return UpdateTrack::beta;
    if (word == QLatin1String("dev") || word == QLatin1String("alpha")) return UpdateTrack::dev;
    return std::nullopt;
}

std::optional<UpdateTrack> downgradeBlockedBy(UpdateTrack chosen, const QString& version) {
    const std::optional<UpdateTrack> implied = impliedTrack(version);
    if (!implied || chosen >= *implied) return std::nullopt;
    return implied;
}

}  // namespace tavro
