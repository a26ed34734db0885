/*
 * Splits a locale tag into language, script and country and reads them back in current form. The
 * parts are kept as they were given; deprecated codes are replaced each time an accessor reads
 * them, through the two normalising functions. toString uses the same accessors, so comparing,
 * looking up and printing a locale all see the same codes.
 */
#include "player/l10n/locale.h"

#include <QHash>

namespace tavro {

QString normalizedLanguageCode(const QString& code)
{
    static const QHash<QString, QString> replaced = {
        {QStringLiteral("in"), QStringLiteral("id")},   {QStringLiteral("iw"), QStringLiteral("he")},
        {QStringLiteral("ji"), QStringLiteral("yi")},   {QStringLiteral("jw"), QStringLiteral("jv")},
        {QStringLiteral("mo"), QStringLiteral("ro")},   {QStringLiteral("aam"), QStringLiteral("aas")},
        {QStringLiteral("adp"), QStringLiteral("dz")},  {QStringLiteral("aue"), QStringLiteral("ktz")},
        {QStringLiteral("ayx"), QStringLiteral("nun")}, {QStringLiteral("bjd"), QStringLiteral("drl")},
        {QStringLiteral("ccq"), QStringLiteral("rki")}, {QStringLiteral("cjr"), QStringLiteral("mom")},
        {QStringLiteral("cka"), QStringLiteral("cmr")}, {QStringLiteral("cmk"), QStringLiteral("xch")},
        {QStringLiteral("drh"), QStringLiteral("khk")}, {QStringLiteral("drw"), QStringLiteral("prs")},
        {QStringLiteral("gav"), QStringLiteral("dev")}, {QStringLiteral("hrr"), QStringLiteral("jal")},
        {QStringLiteral("ibi"), QStringLiteral("opa")}, {QStringLiteral("kgh"), QStringLiteral("kml")},
        {QStringLiteral("lcq"), QStringLiteral("ppr")}, {QStringLiteral("mst"), QStringLiteral("mry")},
        {QStringLiteral("myt"), QStringLiteral("mry")}, {QStringLiteral("sca"), QStringLiteral("hle")},
        {QStringLiteral("tie"), QStringLiteral("ras")}, {QStringLiteral("tkk"), QStringLiteral("twm")},
        {QStringLiteral("tlw"), QStringLiteral("weo")}, {QStringLiteral("tnf"), QStringLiteral("prs")},
        {QStringLiteral("ybd"), QStringLiteral("rki")}, {QStringLiteral("yma"), QStringLiteral("lrr")},
    };
    // Falls back to the code itself. The match is exact and in lower case, so "IW" passes through
    // unchanged.
    return replaced.value(code, code);
}

QString normalizedCountryCode(const QString& code)
{
    static const QHash<QString, QString> replaced = {
        {QStringLiteral("BU"), QStringLiteral("MM")}, {QStringLiteral("DD"), QStringLiteral("DE")},
        {QStringLiteral("FX"), QStringLiteral("FR")}, {QStringLiteral("TP"), QStringLiteral("TL")},
        {QStringLiteral("YD"), QStringLiteral("YE")}, {QStringLiteral("ZR"), QStringLiteral("CD")},
    };
    // The keys are in capitals: "DD" becomes "DE", while "dd" stays as it is.
    return replaced.value(code, code);
}

Locale::Locale(QString language, QString country, QString script)
    : m_language(std::move(language)), m_country(std::move(country)), m_script(std::move(script))
{
}

Locale Locale::parse(QStringView tag)
{
    QList<QStringView> parts;
    qsizetype start = 0;
    // Runs one step past the last character so that the final part is closed too. The size test
    // comes first, which keeps tag[i] from being read at that step. An empty tag gives one empty
    // part and so an empty language.
    for (qsizetype i = 0; i <= tag.size(); ++i) {
        if (i == tag.size() || tag[i] == u'_' || tag[i] == u'-') {
            parts.append(tag.mid(start, i - start));
            start = i + 1;
        }
    }
    Locale locale;
    if (parts.isEmpty())
        return locale;
    locale.m_language = parts[0].toString();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QStringView part = parts[i];
        // Four characters mean a script only while neither script nor country is set; the first
        // other part that is not empty is the country, and later ones are dropped. "sr_LATN_RS"
        // gives "Latn" and "RS", and in "en__US" the empty middle part is skipped. The script's
        // case is put right, but language and country keep theirs.
        if (part.size() == 4 && locale.m_script.isEmpty() && locale.m_country.isEmpty())
            locale.m_script = part.left(1).toString().toUpper() + part.mid(1).toString().toLower();
        else if (locale.m_country.isEmpty() && !part.isEmpty())
            locale.m_country = part.toString();
    }
    return locale;
}

QString Locale::languageCode() const
{
    return normalizedLanguageCode(m_language);
}

QString Locale::countryCode() const
{
    return normalizedCountryCode(m_country);
}

// Parts that are missing take their separator with them, so a bare language has none at the end.
// The result may differ from the parsed tag: "iw_IL" prints as "he_IL".
QString Locale::toString(QChar separator) const
{
    QString out = languageCode();
    if (!m_script.isEmpty())
        out += separator + m_script;
    if (!m_country.isEmpty())
        out += separator + countryCode();
    return out;
}

}  // namespace tavro
