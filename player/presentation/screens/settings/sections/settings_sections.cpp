/*
 * Derives display values from the arguments alone and keeps no state between calls.
 * updateCheckRow() takes its subtitle from updateCheckSubtitle(), and the Auto rung that heads the
 * quality choices is also the fallback for unknown keys.
 */
#include "player/presentation/screens/settings/sections/settings_sections.h"

#include "player/l10n/localizations.h"

namespace tavro {

QString updateCheckSubtitle(const AppLocalizations& l10n, ManualCheckBehaviour manualCheck, bool availableUpdate) {
    if (manualCheck == ManualCheckBehaviour::delegatesToHost) return l10n.settingsUpdateCheckHost();
    if (availableUpdate) return l10n.settingsUpdateCheckAvailable();
    if (manualCheck == ManualCheckBehaviour::checksAndInstalls || manualCheck == ManualCheckBehaviour::installsWithoutAsking)
        return l10n.settingsUpdateCheckInstallsNewest();
    // updateCheckRow() does not get here with unavailable, because it returns before asking for a
    // subtitle.
    return QString();
}

UpdateCheckRow updateCheckRow(const UpdateState& state, const AppLocalizations& l10n) {
    UpdateCheckRow row;
    // The other fields keep their defaults, so two hidden rows compare equal even if one state is
    // checking.
    if (state.manualCheck == ManualCheckBehaviour::unavailable) return row;
    row.shown = true;
    row.title = state.manualCheck == ManualCheckBehaviour::delegatesToHost ? l10n.settingsCheckForUpdates()
                                                                           : l10n.settingsCheckAndInstallUpdates();
    row.subtitle = updateCheckSubtitle(l10n, state.manualCheck, state.availableUpdate.has_value());
    row.busy = state.isChecking || state.isApplying;
    row.confirmFirst = state.manualCheck == ManualCheckBehaviour::checksAndInstalls;
    return row;
}

std::vector<QualityRung> defaultQualityChoices() {
    std::vector<QualityRung> rungs{QualityRung::autoRung()};
    // For 2160 the ladder gives original, 1080p, 720p, 480p and 360p; Auto is not among them and
    // is added first.
    for (const QualityRung& rung : deriveQualityLadder(2160)) rungs.push_back(rung);
    return rungs;
}

QualityRung defaultQualityRung(const QString& key) {
    return QualityRung::fromStorageKey(key).value_or(QualityRung::autoRung());
}

QString aboutAppName(BuildChannel channel, const QString& version) {
    const QString product = applicationTitle(channel);
    return version.isEmpty() ? product : product + u' ' + version;
}

}  // namespace tavro
