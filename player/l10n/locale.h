#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace tavro {

// A locale as the interface sees it: language, optional script, optional
// country. Codes read through the accessors are normalised (deprecated codes
// such as "iw" or "DD" read as their current ones); equality compares them.
class Locale {
public:
    Locale() = default;
    explicit Locale(QString language, QString country = {}, QString script = {});

    // "sr_Latn_RS", "pt-BR", "cnr": language, then a 4-letter script, then a
    // country, separated by "_" or "-".
    static Locale parse(QStringView tag);

    QString languageCode() const;
    QString scriptCode() const { return m_script; }
    QString countryCode() const;
    bool hasScript() const { return !m_script.isEmpty(); }
    bool hasCountry() const { return !m_country.isEmpty(); }

    // Language, script and country joined with `separator` ("sr_Latn", "pt_BR").
    QString toString(QChar separator = u'_') const;
    QString toLanguageTag() const { return toString(u'-'); }

    friend bool operator==(const Locale& a, const Locale& b)
    {
        return a.languageCode() == b.languageCode() && a.m_script == b.m_script
               && a.countryCode() == b.countryCode();
    }

private:
    QString m_language;
    QString m_country;
    QString m_script;
};

// Current language code for a deprecated one ("iw" -> "he"); others unchanged.
QString normalizedLanguageCode(const QString& code);
// Current country code for a deprecated one ("DD" -> "DE"); others unchanged.
QString normalizedCountryCode(const QString& code);

}  // namespace tavro
