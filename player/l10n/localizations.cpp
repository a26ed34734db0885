/*
 * Decides which language the interface speaks and builds its catalogue. currentAppLocalizations
 * takes the chosen locale or, without one, resolves the system's list against supportedLocales,
 * and hands the result to appLocalizationsFor. The chosen locale is the one piece of changing
 * state; setChosenAppLocale writes it and then notifies. Montenegrin is a special case throughout:
 * it has its own catalogue but goes by the locale Serbian in Latin script towards the toolkit.
 */
#include "player/l10n/localizations.h"

#include "player/l10n/app_locale_notifier.h"

#include <QHash>
#include <QLocale>

#include <functional>

namespace tavro {

namespace {

bool isBarePortuguese(const Locale& l)
{
    return l.languageCode() == u"pt" && !l.hasCountry() && !l.hasScript();
}

using CatalogueMaker = std::function<std::unique_ptr<AppLocalizations>(const QString&)>;

// Catalogue constructors of the aliased languages, built on first use.
const QHash<QString, CatalogueMaker>& aliasedMessages()
{
    // Keys are normalised language codes. The name passed to a maker becomes the catalogue's
    // locale name, which may differ from the key.
    static const QHash<QString, CatalogueMaker> makers = {
        {QStringLiteral("cnr"),
         [](const QString& name) { return std::make_unique<AppLocalizationsCnr>(name); }},
    };
    return makers;
}

// Returns a reference to the stored value itself, so writing through it skips the notification;
// setChosenAppLocale is the place to change it. Being local to the function, the value exists
// before its first use, whatever the order of static initialisation.
std::optional<Locale>& chosenLocaleSlot()
{
    static std::optional<Locale> chosen;
    return chosen;
}

}  // namespace

// Builds a new catalogue on each call, and the caller owns it. Countries matter for Portuguese
// alone: "es_MX" gets the Spanish catalogue. The test for Brazil must stay ahead of the one for
// plain "pt", which would otherwise catch it.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const Locale& locale)
{
    const QString language = locale.languageCode();
    if (language == u"pt" && locale.countryCode() == u"BR")
        return std::make_unique<AppLocalizationsPtBr>(QStringLiteral("pt_BR"));
    if (language == u"cnr")
        return std::make_unique<AppLocalizationsCnr>(QStringLiteral("cnr"));
    if (language == u"en")
        return std::make_unique<AppLocalizationsEn>(QStringLiteral("en"));
    if (language == u"es")
        return std::make_unique<AppLocalizationsEs>(QStringLiteral("es"));
    if (language == u"pt")
        return std::make_unique<AppLocalizationsPt>(QStringLiteral("pt"));
    if (language == u"sr")
        return std::make_unique<AppLocalizationsSr>(QStringLiteral("sr"));
    // Throws rather than falling back to English; hasCatalogueFor tells beforehand whether a
    // language would end here.
    throw UnsupportedLocaleError(
        QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\". "
                       "This is likely an issue with the localizations setup: only the "
                       "languages of supportedLocales have a catalogue.")
            .arg(locale.toString())
            .toStdString());
}

std::optional<Locale> localeAliasTarget(const QString& languageCode)
{
    if (normalizedLanguageCode(languageCode) == u"cnr")
        return Locale(QStringLiteral("sr"), {}, QStringLiteral("Latn"));
    return std::nullopt;
}

// Gives a locale that Serbian formatting can serve: "cnr" becomes "sr_Latn", and any other locale
// comes back as it was.
Locale toolkitLocaleFor(const Locale& locale)
{
    return localeAliasTarget(locale.languageCode()).value_or(locale);
}

std::unique_ptr<AppLocalizations> appLocalizationsFor(const Locale& locale)
{
    const QString language = locale.languageCode();
    const auto target = localeAliasTarget(language);
    const auto maker = aliasedMessages().find(language);
    // An alias needs both a target and a maker. For "cnr" the maker builds the Montenegrin
    // catalogue under the name "sr_Latn", so words are Montenegrin while patterns that follow the
    // name are Serbian. lookupAppLocalizations would give the same texts under the name "cnr".
    // Other languages go there directly.
    if (target && maker != aliasedMessages().end())
        return maker.value()(target->toString(u'_'));
    return lookupAppLocalizations(locale);
}

std::optional<Locale> chosenAppLocale()
{
    return chosenLocaleSlot();
}

void setChosenAppLocale(std::optional<Locale> locale)
{
    // Comparison uses normalised codes, so changing "iw" to "he" counts as no change and notifies
    // nobody. Passing nullopt clears the choice and returns to the system's languages.
    if (chosenLocaleSlot() == locale)
        return;
    // Stored before the notification, so a listener that reads chosenAppLocale sees the new value.
    chosenLocaleSlot() = std::move(locale);
    AppLocaleNotifier::instance().notify();
}

QList<Locale> systemPreferredLocales()
{
    QList<Locale> out;
    for (const QString& tag : QLocale::system().uiLanguages())
        out.append(Locale::parse(tag));
    return out;
}

std::unique_ptr<AppLocalizations> currentAppLocalizations()
{
    if (const auto chosen = chosenAppLocale())
        return appLocalizationsFor(*chosen);
    // The resolver returns a locale that matches one of supportedLocales, and each of those has a
    // catalogue, so this path does not throw for an unknown system language.
    return appLocalizationsFor(resolveLocaleList(systemPreferredLocales(), supportedLocales()));
}

const QList<Locale>& supportedLocales()
{
    static const QList<Locale> locales = {
        Locale(QStringLiteral("cnr")), Locale(QStringLiteral("en")),
        Locale(QStringLiteral("es")),  Locale(QStringLiteral("pt")),
        Locale(QStringLiteral("pt"), QStringLiteral("BR")), Locale(QStringLiteral("sr")),
    };
    return locales;
}

// Leaves out Portuguese without a country, so "pt_BR" is the one Portuguese entry offered.
QList<Locale> pickableLocales()
{
    QList<Locale> out;
    for (const Locale& l : supportedLocales()) {
        if (!isBarePortuguese(l))
            out.append(l);
    }
    return out;
}

std::optional<Locale> pickableLocaleForTag(const QString& tag)
{
    for (const Locale& l : pickableLocales()) {
        // The tag must have the hyphenated form toLanguageTag writes: "pt-BR" is found, "pt_BR" is
        // not, and neither is plain "pt".
        if (l.toLanguageTag() == tag)
            return l;
    }
    return std::nullopt;
}

// Looks at the language alone, so "pt_PT" counts. The list has to match the branches of
// lookupAppLocalizations, or that function throws for a language approved here.
bool hasCatalogueFor(const Locale& locale)
{
    const QString language = locale.languageCode();
    return language == u"cnr" || language == u"en" || language == u"es" || language == u"pt"
           || language == u"sr";
}

// Walks the wanted locales in order and tries ever looser matches: exact, language and script,
// language and country, language alone. A match on country alone is kept as a last resort. Without
// any match the first candidate wins, which is English if it is supported.
Locale resolveLocaleList(const std::optional<QList<Locale>>& preferred,
                         const QList<Locale>& supported)
{
    QList<Locale> english;
    QList<Locale> others;
    for (const Locale& l : supported) {
        if (isBarePortuguese(l))
            continue;
        (l.languageCode() == u"en" ? english : others).append(l);
    }
    // English goes first because the first candidate is the default; the others keep their order.
    // With supportedLocales this gives en, cnr, es, pt_BR, sr.
    const QList<Locale> candidates = english + others;
    if (candidates.isEmpty())
        return Locale(QStringLiteral("en"));
    if (!preferred || preferred->isEmpty())
        return candidates.first();

    auto firstWhere = [&](auto&& pred) -> std::optional<Locale> {
        for (const Locale& c : candidates) {
            if (pred(c))
                return c;
        }
        return std::nullopt;
    };

    std::optional<Locale> languageMatch;
    std::optional<Locale> countryMatch;
    const QList<Locale>& wanted = *preferred;
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        const Locale& p = wanted[i];
        if (firstWhere([&](const Locale& c) { return c == p; }))
            return p;
        if (p.hasScript()) {
            if (auto m = firstWhere([&](const Locale& c) {
                    return c.languageCode() == p.languageCode() && c.scriptCode() == p.scriptCode();
                }))
                return *m;
        }
        if (p.hasCountry()) {
            if (auto m = firstWhere([&](const Locale& c) {
                    return c.languageCode() == p.languageCode() && c.countryCode() == p.countryCode();
                }))
                return *m;
        }
        // A looser match from an earlier entry waits one round, to let the next entry offer a
        // closer one. If that entry had none, the earlier match wins over anything further down
        // the list.
        if (languageMatch)
            return *languageMatch;
        languageMatch =
            firstWhere([&](const Locale& c) { return c.languageCode() == p.languageCode(); });
        // The top wish is settled at once unless the next entry has the same language and might
        // match better. For sr_RS, en this returns sr; without it the exact match on en in the
        // next round would win.
        if (languageMatch && i == 0
            && (i + 1 >= wanted.size() || wanted[i + 1].languageCode() != p.languageCode()))
            return *languageMatch;
        // Keeps the earliest country match. A list with just gn_BR has no language match and ends
        // at pt_BR, but gn_BR followed by es_MX gives es, as language is checked first after the
        // loop.
        if (!countryMatch && p.hasCountry())
            countryMatch =
                firstWhere([&](const Locale& c) { return c.countryCode() == p.countryCode(); });
    }
    if (languageMatch)
        return *languageMatch;
    if (countryMatch)
        return *countryMatch;
    return candidates.first();
}

QString localeDisplayName(const Locale& locale)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("cnr"), QStringLiteral("Crnogorski")},
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("es"), QStringLiteral("Español")},
        {QStringLiteral("pt"), QStringLiteral("Português")},
        {QStringLiteral("pt_BR"), QStringLiteral("Português (Brasil)")},
        {QStringLiteral("sr"), QStringLiteral("Српски")},
    };
    // The full form is tried before the language, or "pt_BR" would lose its "(Brasil)". "pt_PT"
    // has no entry of its own and reads "Português"; a language not in the table shows its tag,
    // such as "fr-CA".
    if (const auto it = names.find(locale.toString(u'_')); it != names.end())
        return it.value();
    if (const auto it = names.find(locale.languageCode()); it != names.end())
        return it.value();
    return locale.toLanguageTag();
}

}  // namespace tavro
