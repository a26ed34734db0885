#pragma once

#include "player/l10n/gen/app_messages_object.h"
#include "player/l10n/locale.h"

#include <QObject>
#include <QPointer>

#include <optional>

class QQmlEngine;

namespace tavro {

// The catalogue that the views read. Holds the user's chosen locale and the
// system's preferred locales, resolves them (resolveAppLocale) and loads the
// catalogue with appLocalizationsFor. A new catalogue is loaded only when the
// resolved locale changes; QML then sees a new `messages` object, so every
// binding that reads a text re-evaluates:
//
//     Text { text: l10n.messages.commonCancel }
//     Text { text: l10n.messages.timeMinutesAgo(5) }
class AppTexts : public QObject {
    Q_OBJECT
    Q_PROPERTY(tavro::AppMessagesObject* messages READ messages NOTIFY messagesChanged)
    Q_PROPERTY(QString localeName READ localeName NOTIFY messagesChanged)
    Q_PROPERTY(QString toolkitLocaleName READ toolkitLocaleName NOTIFY messagesChanged)

public:
    explicit AppTexts(QObject* parent = nullptr);

    AppMessagesObject* messages() const { return m_messages; }
    const AppLocalizations& catalogue() const { return m_messages->catalogue(); }
    Locale resolvedLocale() const { return m_resolved; }
    QString localeName() const { return m_messages->localeName(); }
    // The locale for the toolkit's own texts and formats (sr_Latn for cnr).
    QString toolkitLocaleName() const;

    // None: the system's preferred locales decide.
    void setChosenLocale(std::optional<Locale> locale);
    void setSystemLocales(QList<Locale> locales);

    // Puts a shared instance into the engine's root context as "l10n" and
    // keeps the engine's UI language on the toolkit locale.
    static AppTexts* install(QQmlEngine& engine);

Q_SIGNALS:
    void messagesChanged();

private:
    void reload();

    std::optional<Locale> m_chosen;
    QList<Locale> m_system;
    Locale m_resolved;
    QPointer<AppMessagesObject> m_messages;
};

}  // namespace tavro
