/*
 * Decides whether two language tags mean the same language by reducing each to one code and
 * comparing the results. A fixed table of two-letter codes and their three-letter forms is the
 * single source; a set and a reverse map are derived from it on first use and only read
 * afterwards. Since all three live in function-local statics, the table is ready whenever a
 * derived lookup is built.
 */
#include "player/domain/language_equivalents.h"

#include <QHash>
#include <QSet>

#include <array>

namespace tavro {

namespace {

struct Equivalence {
    const char* twoLetter;
    // A row with one three-letter code leaves the second pointer null, so loops over this array
    // must test for null.
    std::array<const char*, 2> threeLetter;  // terminology code first, then bibliographic (or none)
};

const std::array<Equivalence, 81>& table() {
    // The size must equal the number of rows: more rows do not compile, and fewer would leave
    // trailing rows with null codes.
    static const std::array<Equivalence, 81> rows{{
        {"af", {"afr"}}, {"am", {"amh"}}, {"ar", {"ara"}}, {"az", {"aze"}}, {"be", {"bel"}},
        {"bg", {"bul"}}, {"bn", {"ben"}}, {"bs", {"bos"}}, {"ca", {"cat"}}, {"cs", {"ces", "cze"}},
        {"cy", {"cym", "wel"}}, {"da", {"dan"}}, {"de", {"deu", "ger"}}, {"el", {"ell", "gre"}}, {"en", {"eng"}},
        {"eo", {"epo"}}, {"es", {"spa"}}, {"et", {"est"}}, {"eu", {"eus", "baq"}}, {"fa", {"fas", "per"}},
        {"fi", {"fin"}}, {"fr", {"fra", "fre"}}, {"ga", {"gle"}}, {"gl", {"glg"}}, {"gu", {"guj"}},
        {"ha", {"hau"}}, {"he", {"heb"}}, {"hi", {"hin"}}, {"hr", {"hrv"}}, {"hu", {"hun"}},
        {"hy", {"hye", "arm"}}, {"id", {"ind"}}, {"ig", {"ibo"}}, {"is", {"isl", "ice"}}, {"it", {"ita"}},
        {"ja", {"jpn"}}, {"ka", {"kat", "geo"}}, {"kk", {"kaz"}}, {"km", {"khm"}}, {"kn", {"kan"}},
        {"ko", {"kor"}}, {"la", {"lat"}}, {"lo", {"lao"}}, {"lt", {"lit"}}, {"lv", {"lav"}},
        {"mi", {"mri", "mao"}}, {"mk", {"mkd", "mac"}}, {"ml", {"mal"}}, {"mn", {"mon"}}, {"mr", {"mar"}},
        {"ms", {"msa", "may"}}, {"my", {"mya", "bur"}}, {"ne", {"nep"}}, {"nl", {"nld", "dut"}}, {"no", {"nor"}},
        {"pa", {"pan"}}, {"pl", {"pol"}}, {"pt", {"por"}}, {"ro", {"ron", "rum"}}, {"ru", {"rus"}},
        {"si", {"sin"}}, {"sk", {"slk", "slo"}}, {"sl", {"slv"}}, {"sq", {"sqi", "alb"}}, {"sr", {"srp"}},
        {"sv", {"swe"}}, {"sw", {"swa"}}, {"ta", {"tam"}}, {"te", {"tel"}}, {"th", {"tha"}},
        {"tl", {"tgl"}}, {"tr", {"tur"}}, {"uk", {"ukr"}}, {"ur", {"urd"}}, {"uz", {"uzb"}},
        {"vi", {"vie"}}, {"xh", {"xho"}}, {"yi", {"yid"}}, {"yo", {"yor"}}, {"zh", {"zho", "chi"}},
        {"zu", {"zul"}},
    }};
    return rows;
}

bool isTwoLetterCode(const QString& code) {
    static const QSet<QString> codes = [] {
        QSet<QString> set;
        for (const auto& row : table()) set.insert(QString::fromLatin1(row.twoLetter));
        return set;
    }();
    return codes.contains(code);
}

// Built on first use and only read afterwards.
const QHash<QString, QString>& reverseTable() {
    static const QHash<QString, QString> reverse = [] {
        QHash<QString, QString> map;
        for (const auto& row : table()) {
            for (const char* code : row.threeLetter) {
                // Both forms lead to the same entry, so "deu" and "ger" each map to "de".
                if (code) map.insert(QString::fromLatin1(code), QString::fromLatin1(row.twoLetter));
            }
        }
        return map;
    }();
    return reverse;
}

}  // namespace

QString canonicalLanguage(const QString& tag) {
    const QString lowered = tag.trimmed().toLower();
    // Without a separator the cut stays at the end and the whole text is the code; "en_GB" is cut
    // to "en", and "-en" to nothing.
    qsizetype cut = lowered.size();
    for (qsizetype i = 0; i < lowered.size(); ++i) {
        if (lowered[i] == u'-' || lowered[i] == u'_') {
            cut = i;
            break;
        }
    }
    const QString code = lowered.left(cut);
    if (code.isEmpty() || code == u"und") return {};
    if (isTwoLetterCode(code)) return code;
    // A code the table does not know is returned unchanged, so "fil" still equals "fil" and
    // "FIL-PH".
    return reverseTable().value(code, code);
}

bool subtitlePreferenceLanguageEquals(const QString& a, const QString& b) {
    const QString ca = canonicalLanguage(a);
    const QString cb = canonicalLanguage(b);
    // Two undetermined tags both reduce to the empty text, so without the first test "und" would
    // equal "und".
    return !ca.isEmpty() && ca == cb;
}

}  // namespace tavro
