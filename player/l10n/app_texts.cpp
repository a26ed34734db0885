/*
 * Keeps one message catalogue in step with the chosen or system locales and offers it to QML. Both
 * setters store their input and go through reload, which replaces the catalogue object only when
 * the resolved locale differs; messagesChanged then also moves the engine's UI language.
 */
#include "player/l10n/app_texts.h"

#include "player/l10n/localizations.h"

#include <QQmlContext>
#include <QQmlEngine>

namespace tavro {

AppTexts::AppTexts(QObject* parent) : QObject(parent), m_system(systemPreferredLocales())
{
    reload();
}

QString AppTexts::toolkitLocaleName() const
{
    return toolkitLocaleFor(m_resolved).toString(u'_');
}

void AppTexts::setChosenLocale(std::optional<Locale> locale)
{
    m_chosen = std::move(locale);
    reload();
}

void AppTexts::setSystemLocales(QList<Locale> locales)
{
    m_system = std::move(locales);
    reload();
}

void AppTexts::reload()
{
    // A chosen locale is resolved alone, so the system's list is no fallback for it.
    const Locale resolved = m_chosen ? resolveAppLocale(QList<Locale>{*m_chosen}, supportedLocales())
                                     : resolveAppLocale(m_system, supportedLocales());
    if (m_messages && resolved == m_resolved)
        return;
    m_resolved = resolved;
    AppMessagesObject* old = m_messages;
    m_messages = new AppMessagesObject(
        std::shared_ptr<const AppLocalizations>(appLocalizationsFor(resolved)), this);
    QQmlEngine::setObjectOwnership(m_messages, QQmlEngine::CppOwnership);
    // The old catalogue outlives the signal, so bindings can move to the new one before it is
    // deleted.
    if (old) {
        Q_EMIT messagesChanged();
        old->deleteLater();
    }
}

AppTexts* AppTexts::install(QQmlEngine& engine)
{
    auto* texts = new AppTexts(&engine);
    engine.rootContext()->setContextProperty(QStringLiteral("l10n"), texts);
    // Qt's own texts and formats follow the toolkit locale (sr_Latn while the
    // application speaks Montenegrin).
    engine.setUiLanguage(texts->toolkitLocaleName());
    // Covers later changes only; the first language is set directly above, because the load in the
    // constructor emits nothing.
    QObject::connect(texts, &AppTexts::messagesChanged, &engine,
                     [texts, &engine] { engine.setUiLanguage(texts->toolkitLocaleName()); });
    return texts;
}

}  // namespace tavro
