#pragma once

// The state of the settings dialog's content: one navigator per category,
// made with the dialog and kept with it (each pane keeps its pushed pages
// while the dialog is open), the selection, closing, Escape, the connections
// pane's pushed pages and the hub sections asked for from outside. A dialog
// kept after closing gets the controller of its next opening. The dialog hands
// it down as InheritedScope "settingsDialog"; each pane hands down its own
// navigation (a SettingsNavScope over a DialogSettingsNav) as "settingsNav".
//
//   SettingsDialogScope { id: state; controller: dialog.controller }
#include "player/core/settings/settings_navigation.h"
#include "player/presentation/screens/settings/opening/settings_dialog_controller.h"
#include "player/presentation/widgets/sign_in_again/settings_nav.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QUrl>
#include <QVariantList>

#include <array>
#include <memory>

namespace tavro {

class AppRouter;
class Navigator;
class ProviderContainer;

class SettingsDialogScope : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(tavro::SettingsDialogController* controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY openChanged)
    // The six categories' navigators, in category order.
    Q_PROPERTY(QVariantList navigators READ navigators CONSTANT)
    // Each pane's navigation object, in category order.
    Q_PROPERTY(QVariantList navs READ navs NOTIFY controllerChanged)
    Q_PROPERTY(QStringList categories READ categories CONSTANT)

public:
    explicit SettingsDialogScope(QObject* parent = nullptr);
    SettingsDialogScope(ProviderContainer& container, QObject* parent = nullptr);
    ~SettingsDialogScope() override;

    SettingsDialogController* controller() const { return controller_; }
    void setController(SettingsDialogController* controller);
    bool isOpen() const;
    QVariantList navigators() const;
    QVariantList navs() const;
    QStringList categories() const;

    // Makes `category` the selected one (while the dialog is open).
    Q_INVOKABLE void select(const QString& category);
    void select(SettingsCategory category);
    // Asks the dialog to close.
    Q_INVOKABLE void close();
    // Pops the selected pane's page when it has one above its root, else closes.
    Q_INVOKABLE void escape();
    // The pane's navigator once its view is drawn; null before.
    Q_INVOKABLE tavro::Navigator* navigatorFor(const QString& category) const;
    Navigator* navigatorFor(SettingsCategory category) const;

    // The connections pane: an own server's page or an account's page over
    // the hub (false without that pane); back to the hub.
    bool pushInstance(const SourceId& sourceId);
    bool pushAccount(const QString& accountId);
    Q_INVOKABLE void popConnections();
    // Every pane back to its first page (the dialog has closed).
    Q_INVOKABLE void popAll();
    // The hub section waiting since before the hub was built; empty for none.
    Q_INVOKABLE QString takeSection();

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void controllerChanged();
    void openChanged();
    void closeRequested();
    // The keyboard should go to the selected pane.
    void focusPane();
    // The hub should reveal this section now (the connections pane shows
    // its first page).
    void sectionRevealed(const QString& name);

private:
    void sectionRequested();

    ProviderContainer* container_ = nullptr;
    QPointer<SettingsDialogController> controller_;
    std::array<Navigator*, 6> navigators_{};
    std::array<SettingsNavScope*, 6> navs_{};
    std::weak_ptr<AppRouter> router_;
};

// The navigation of the pages inside the dialog: the settings' own pages are
// selected or pushed on the connections pane; anything that leaves settings
// (adding a server, signing in again, a switched profile's home) closes the
// dialog first, then does what the router form does. The dialog's own
// operations do nothing once its scope is gone.
struct DialogSettingsNav : SettingsNav {
    DialogSettingsNav(QPointer<SettingsDialogScope> scope, std::weak_ptr<AppRouter> router);
};

// Registers the QML module "Tavro.Settings.Dialog".
void registerSettingsDialog();

}  // namespace tavro
