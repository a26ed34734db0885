#pragma once

#include "player/l10n/gen/app_localizations.h"
#include "player/l10n/locale.h"

#include <QList>

#include <memory>
#include <optional>
#include <stdexcept>

namespace tavro {

// Thrown by lookupAppLocalizations for a language without a catalogue.
class UnsupportedLocaleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The catalogue for a locale, with no aliasing: pt_BR gives Brazilian
// Portuguese; otherwise by language alone (cnr, en, es, pt, sr). A new object
// on every call.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const Locale& locale);

// The catalogue for a resolved locale, aliases applied: cnr gives the
// Montenegrin catalogue named "sr_Latn".
std::unique_ptr<AppLocalizations> appLocalizationsFor(const Locale& locale);

// The catalogue for code without a view: the chosen locale when one is set,
// else the system's preferred locales resolved against supportedLocales().
std::unique_ptr<AppLocalizations> currentAppLocalizations();

// The user's interface-locale choice, mirrored for code outside the views;
// none means the system's preference applies. Setting another locale tells
// AppLocaleNotifier (app_locale_notifier.h), so models holding built texts
// rebuild them.
std::optional<Locale> chosenAppLocale();
void setChosenAppLocale(std::optional<Locale> locale);

// The system's preferred locales, most preferred first.
QList<Locale> systemPreferredLocales();

// cnr, en, es, pt, pt_BR, sr (order matters to resolution).
const QList<Locale>& supportedLocales();
// supportedLocales() without bare pt: cnr, en, es, pt_BR, sr.
QList<Locale> pickableLocales();
// The pickable locale whose language tag ("pt-BR") equals `tag`, if any.
std::optional<Locale> pickableLocaleForTag(const QString& tag);

// True when a catalogue serves the locale's language (cnr, en, es, pt, sr).
bool hasCatalogueFor(const Locale& locale);

// The locale that the UI toolkit and the platform use for a language they do
// not know: cnr -> sr_Latn. None for every other language.
std::optional<Locale> localeAliasTarget(const QString& languageCode);
// The locale for toolkit texts and platform formats: the alias target when
// there is one, else the locale itself.
Locale toolkitLocaleFor(const Locale& locale);

// Resolves preferred locales against supported ones (bare pt left out, en
// first, then the toolkit's standard list matching).
Locale resolveLocaleList(const std::optional<QList<Locale>>& preferred,
                         const QList<Locale>& supported);
// The same function under the name the view layer hands to its locale hook.
inline Locale resolveAppLocale(const std::optional<QList<Locale>>& preferred,
                               const QList<Locale>& supported)
{
    return resolveLocaleList(preferred, supported);
}

// Native name of a locale for the language picker ("Português (Brasil)").
QString localeDisplayName(const Locale& locale);

}  // namespace tavro
