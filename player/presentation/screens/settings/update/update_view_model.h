#pragma once

// The update card and the release track picker as the settings show them:
// both read the update state and pass the user's choices to the update
// notifier; the host's updater does the work.
#include "player/core/update/install_environment.h"
#include "player/core/update/update_state.h"
#include "player/foundation/state/observed_value.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqml.h>

#include <optional>

namespace tavro {

class AppLocalizations;

// "Downloading 37%" for 0.375 (truncated), "Downloading" at 0 or below.
QString updateProgressText(double progress, const AppLocalizations& l10n);
// The card's heading: restarting, else the section title without an
// update, else the available update's.
QString updateCardHeading(const UpdateState& state, const AppLocalizations& l10n);
// A restart finishes an update: the state says so, or a staged update waits.
bool updateNeedsRestart(const UpdateState& state);
// The picker's warning when the chosen track installs nothing older than the
// running build.
std::optional<QString> trackDowngradeNotice(UpdateTrack chosen, const QString& version, const AppLocalizations& l10n);
// Release pages and instructions' links open outside the app: web links only.
bool isOpenableLink(const QString& link);

// What starting the available update does here. The app may replace itself
// (in place, when the backend can) only with a release, asking first unless
// the backend installs without asking; the platform's installer (Flatpak, or
// in place without the backend's own install) is asked at once; elsewhere only
// a release's page can be opened.
enum class StartUpdateStep { nothing, confirmThenRequest, request, openReleasePage };
StartUpdateStep startUpdateStep(const UpdateState& state, InstallEnvironment environment, bool canUpdateInPlace);

class UpdateViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // The track picker: the offered tracks, stable, beta, dev in that order,
    // each {track, name, description, selected}; empty hides the picker.
    Q_PROPERTY(QVariantList trackOptions READ trackOptions NOTIFY changed)
    Q_PROPERTY(QString downgradeNotice READ downgradeNotice NOTIFY changed)
    Q_PROPERTY(QString trackNotice READ trackNotice NOTIFY changed)
    Q_PROPERTY(QString trackUrl READ trackUrl NOTIFY changed)
    // The card.
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY changed)
    Q_PROPERTY(bool restartNeeded READ restartNeeded NOTIFY changed)
    Q_PROPERTY(bool applying READ applying NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    // "Version 1.5.0" under the heading of an available update that names
    // its version, else empty.
    Q_PROPERTY(QString versionText READ versionText NOTIFY changed)
    // The problem (an unpublished track before any other), else empty.
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // Without an update or a restart: the notice, else the problem.
    Q_PROPERTY(QString lineText READ lineText NOTIFY changed)

public:
    explicit UpdateViewModel(QObject* parent = nullptr) : QObject(parent) {}

    QVariantList trackOptions() const;
    QString downgradeNotice() const;
    QString trackNotice() const { return state().trackNotice.value_or(QString()); }
    QString trackUrl() const { return state().trackUrl.value_or(QString()); }
    bool updateAvailable() const { return state().availableUpdate.has_value(); }
    bool restartNeeded() const { return updateNeedsRestart(state()); }
    bool applying() const { return state().isApplying; }
    double progress() const { return state().downloadProgress; }
    QString progressText() const;
    QString heading() const;
    QString versionText() const;
    QString errorText() const;
    QString lineText() const;

    // The track by its wire name ("stable", "beta", "dev"); also the chosen one.
    Q_INVOKABLE void selectTrack(const QString& track);
    Q_INVOKABLE void restart();
    // Opens a web link in the browser; any other link does nothing.
    Q_INVOKABLE bool openLink(const QString& link);
    Q_INVOKABLE void openReleaseNotes();
    // Starts the available update as this installation allows; asks through
    // `confirmRequested` first where needed. Nothing without an update.
    Q_INVOKABLE void startUpdate();
    // The request itself, not awaited: progress and outcome come back
    // through the state.
    Q_INVOKABLE void requestUpdate();

    void classBegin() override;
    void componentComplete() override {}

Q_SIGNALS:
    void changed();
    // The confirmation "Update Tavro"; a yes calls requestUpdate().
    void confirmRequested();

private:
    UpdateState state() const { return state_.valueOr({}); }

    ProviderContainer* container_ = nullptr;
    ObservedValue<UpdateState> state_;
};

}  // namespace tavro

namespace tavro {
// Registers the QML module "Tavro.Settings.Update".
void registerUpdateViews();
}  // namespace tavro
