#pragma once

// The strip across the top of the shell when this player and the active own
// server do not suit each other: orange when an update is required, blue
// when one is only recommended, with "Details" (the version dialog), an
// update button when the player is behind, and a close button for the
// recommendations. CompatibilityBanner.qml draws it over this model.
#include "player/core/sources/compatibility/compatibility_notifier.h"
#include "player/foundation/state/observed_value.h"

#include <QColor>
#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>

namespace tavro {

class AppLocalizations;

// The banner's line for a state; empty for verdicts that show no banner.
QString compatibilityMessage(const AppLocalizations& texts, const CompatibilityState& state);
// Orange for the required updates, else blue.
QColor compatibilityColor(CompatibilityVerdict verdict);
bool playerIsBehind(CompatibilityVerdict verdict);
// The dialog's version rows, each {"label", "value", "highlight"}: player,
// server (unknown without one), and the required version when there is one.
QVariantList compatibilityVersionRows(const AppLocalizations& texts, const CompatibilityState& state);

class CompatibilityBannerModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QColor color READ color NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool canUpdate READ canUpdate NOTIFY changed)
    Q_PROPERTY(bool canDismiss READ canDismiss NOTIFY changed)
    Q_PROPERTY(QString explanation READ explanation NOTIFY changed)
    Q_PROPERTY(QVariantList versionRows READ versionRows NOTIFY changed)

public:
    explicit CompatibilityBannerModel(QObject* parent = nullptr) : QObject(parent) {}
    // A model made in C++ (tests).
    explicit CompatibilityBannerModel(ProviderContainer& container, QObject* parent = nullptr);

    bool shown() const;
    QColor color() const;
    QString message() const;
    bool canUpdate() const;
    bool canDismiss() const;
    QString explanation() const;
    QVariantList versionRows() const;

    // Hides a recommendation for these versions, for good.
    Q_INVOKABLE void dismiss();
    // Starts the available update (`startUpdateRequested`, which the view
    // hands to its update starter); without one, the settings' about page,
    // where the player's version is.
    Q_INVOKABLE void update();

    void classBegin() override;
    void componentComplete() override {}

Q_SIGNALS:
    void changed();
    void startUpdateRequested();

private:
    void attach();
    std::optional<CompatibilityState> state() const;

    ProviderContainer* container_ = nullptr;
    ObservedValue<AsyncValue<CompatibilityState>> state_;
};

// Registers the model ("Tavro.Compatibility") and puts the banner in the
// shell's compatibility slot; called once at start-up.
void registerCompatibilityBanner();

}  // namespace tavro
