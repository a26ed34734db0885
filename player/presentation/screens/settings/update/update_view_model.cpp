/*
 * Turns the update state into the texts and choices of the card and the track picker, and the
 * user's actions into calls on the update notifier. The free functions decide from their arguments
 * alone; the model feeds them its current state and texts. Actions run as spawned coroutines that
 * nobody here awaits: their outcome changes the state, which emits `changed` and makes QML read
 * the properties again. Until classBegin has found the container, the getters see a default state
 * and the notifier actions do nothing.
 */
#include "player/presentation/screens/settings/update/update_view_model.h"

#include "player/core/update/update_notifier.h"
#include "player/foundation/async/spawn.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/widgets/app_shell/shell_qml_types.h"

#include <QDesktopServices>

namespace tavro {

QString updateProgressText(double progress, const AppLocalizations& l10n) {
    // Written as a negation so that NaN, which fails every ordered comparison, ends here too
    // instead of reaching the integer cast.
    if (!(progress > 0)) return l10n.settingsUpdateDownloading();
    return l10n.settingsUpdateDownloadingPercent(static_cast<qint64>(progress * 100));
}

bool updateNeedsRestart(const UpdateState& state) {
    return state.restartRequired || (state.availableUpdate && state.availableUpdate->stagedNeedsRestart);
}

QString updateCardHeading(const UpdateState& state, const AppLocalizations& l10n) {
    // Tested first, because a staged update is also an available one and would otherwise be
    // announced as new.
    if (updateNeedsRestart(state)) return l10n.settingsUpdateRestartToFinish();
    if (!state.availableUpdate) return l10n.settingsUpdatesSection();
    return l10n.settingsUpdateAvailableNoVersion();
}

std::optional<QString> trackDowngradeNotice(UpdateTrack chosen, const QString& version, const AppLocalizations& l10n) {
    if (!downgradeBlockedBy(chosen, version)) return std::nullopt;
    return l10n.settingsReleaseTrackDowngradeNotice(version, AppFormatters(l10n).updateTrackName(chosen));
}

bool isOpenableLink(const QString& link) {
    // Strict mode rejects malformed text, where the default mode would try to correct it.
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

StartUpdateStep startUpdateStep(const UpdateState& state, InstallEnvironment environment, bool canUpdateInPlace) {
    if (!state.availableUpdate) return StartUpdateStep::nothing;
    const bool release = !state.availableUpdate->stagedNeedsRestart;
    switch (environment) {
    case InstallEnvironment::inPlace:
        // Comes before the staged check, so an update that the backend cannot install itself is
        // requested even when staged.
        if (!canUpdateInPlace) return StartUpdateStep::request;
        if (!release) return StartUpdateStep::nothing;
        return state.manualCheck == ManualCheckBehaviour::installsWithoutAsking ? StartUpdateStep::request
                                                                                : StartUpdateStep::confirmThenRequest;
    case InstallEnvironment::flatpak: return StartUpdateStep::request;
    case InstallEnvironment::appImage:
    // A staged update has already been fetched, so its page would offer nothing to do.
    case InstallEnvironment::packaged: return release ? StartUpdateStep::openReleasePage : StartUpdateStep::nothing;
    }
    return StartUpdateStep::nothing;
}

// QML calls this before it sets properties, so bindings already read the observed state.
void UpdateViewModel::classBegin() {
    retranslateOnLocaleChange(this);
    container_ = &ProviderScope::require(this);
    state_.observe(*container_, updateProvider, this, &UpdateViewModel::changed);
}

QVariantList UpdateViewModel::trackOptions() const {
    const UpdateState s = state();
    const auto l10n = currentAppLocalizations();
    const AppFormatters formatters(*l10n);
    QVariantList options;
    // This list fixes the order, whatever order the host named its tracks in. With no tracks
    // offered the result is empty.
    for (UpdateTrack track : {UpdateTrack::stable, UpdateTrack::beta, UpdateTrack::dev}) {
        if (!s.availableTracks.contains(track)) continue;
        options << QVariantMap{{QStringLiteral("track"), wireName(track)},
                               {QStringLiteral("name"), formatters.updateTrackName(track)},
                               {QStringLiteral("description"), formatters.updateTrackDescription(track)},
                               {QStringLiteral("selected"), track == s.currentTrack}};
    }
    return options;
}

QString UpdateViewModel::downgradeNotice() const {
    const UpdateState s = state();
    return trackDowngradeNotice(s.currentTrack, s.currentVersion, *currentAppLocalizations()).value_or(QString());
}

QString UpdateViewModel::progressText() const { return updateProgressText(progress(), *currentAppLocalizations()); }

QString UpdateViewModel::heading() const { return updateCardHeading(state(), *currentAppLocalizations()); }

QString UpdateViewModel::versionText() const {
    const UpdateState s = state();
    // While a restart is due the heading asks for it, and the version line stays empty.
    if (!s.availableUpdate || s.availableUpdate->version.isEmpty() || updateNeedsRestart(s)) return {};
    return currentAppLocalizations()->settingsUpdateAvailableVersion(s.availableUpdate->version);
}

QString UpdateViewModel::errorText() const {
    const UpdateState s = state();
    return AppFormatters(*currentAppLocalizations()).updateErrorMessage(s.trackNotPublished, s.error).value_or(QString());
}

QString UpdateViewModel::lineText() const {
    const UpdateState s = state();
    if (s.notice) return AppFormatters(*currentAppLocalizations()).updateNoticeText(*s.notice);
    return errorText();
}

void UpdateViewModel::selectTrack(const QString& name) {
    const auto track = updateTrackFromWireName(name);
    // An unknown name is dropped here and never reaches the host.
    if (!track || !container_) return;
    auto notifier = container_->notifier(updateProvider);
    // Its outcome comes back through the state.
    spawnGuarded(QStringLiteral("select update track"),
                 [notifier, track = *track]() -> QCoro::Task<void> { co_await notifier->selectTrack(track); });
}

void UpdateViewModel::restart() {
    if (!container_) return;
    // The coroutine captures the notifier and not `this`, so it does not touch the model if the
    // view closes meanwhile.
    auto notifier = container_->notifier(updateProvider);
    spawnGuarded(QStringLiteral("update restart"), [notifier]() -> QCoro::Task<void> { co_await notifier->restart(); });
}

bool UpdateViewModel::openLink(const QString& link) {
    // Links come from outside the app, so the check stands before the desktop is asked to open
    // one. False means refused or not opened.
    if (!isOpenableLink(link)) return false;
    return QDesktopServices::openUrl(QUrl(link));
}

void UpdateViewModel::startUpdate() {
    if (!container_ || !state().availableUpdate) return;
    auto notifier = container_->notifier(updateProvider);
    switch (startUpdateStep(state(), install_environment::detect(), notifier->canUpdateInPlace())) {
    case StartUpdateStep::nothing: return;
    // Nothing is requested yet: the view asks, and its yes calls requestUpdate().
    case StartUpdateStep::confirmThenRequest: Q_EMIT confirmRequested(); return;
    case StartUpdateStep::request: requestUpdate(); return;
    case StartUpdateStep::openReleasePage: openLink(state().availableUpdate->releasePage); return;
    }
}

void UpdateViewModel::requestUpdate() {
    if (!container_) return;
    auto notifier = container_->notifier(updateProvider);
    spawnGuarded(QStringLiteral("update request"), [notifier]() -> QCoro::Task<void> { co_await notifier->requestUpdate(); });
}

void UpdateViewModel::openReleaseNotes() {
    // The reference to a member of the returned temporary keeps the whole state alive until the if
    // statement ends.
    if (const auto& update = state().availableUpdate) openLink(update->releaseNotes);
}

}  // namespace tavro

// Declared outside the namespace, because inside it the name would mean a different function.
void qml_register_types_Tavro_Settings_Update();

namespace tavro {
void registerUpdateViews() {
    // A local static is initialised once, so repeated calls, such as one from each test's start(),
    // register the module and the banner a single time.
    static const bool registered = [] {
        qml_register_types_Tavro_Settings_Update();
        ShellBanners::setBanner(ShellBanners::Slot::update,
                                QUrl(QStringLiteral("qrc:/qt/qml/Tavro/Settings/Update/UpdateBanner.qml")));
        return true;
    }();
    (void)registered;
}
}  // namespace tavro
