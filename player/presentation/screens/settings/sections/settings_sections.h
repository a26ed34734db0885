#pragma once

// What the settings sections show, as plain functions the views and the
// tests share: the check-for-updates row, the default-quality choices and
// the about line.
#include "player/core/startup/build_channel.h"
#include "player/core/update/update_state.h"
#include "player/domain/quality_rung.h"

#include <QString>

#include <vector>

namespace tavro {

class AppLocalizations;

// The subtitle of the check row: the host's sentence when the host checks,
// else "An update is available" while there is one, else what a check does.
QString updateCheckSubtitle(const AppLocalizations& l10n, ManualCheckBehaviour manualCheck, bool availableUpdate);

struct UpdateCheckRow {
    // No row where no manual check exists.
    bool shown = false;
    QString title;
    QString subtitle;
    // A check or an install runs: a spinner, and taps do nothing.
    bool busy = false;
    // Checking also installs: the user confirms first.
    bool confirmFirst = false;

    friend bool operator==(const UpdateCheckRow&, const UpdateCheckRow&) = default;
};
UpdateCheckRow updateCheckRow(const UpdateState& state, const AppLocalizations& l10n);

// The default-quality picker's choices: Auto, Original, then the ladder.
std::vector<QualityRung> defaultQualityChoices();
// The rung a stored key names; Auto for a key that names none.
QualityRung defaultQualityRung(const QString& key);

// The about line: the product line of the channel, then the version if any.
QString aboutAppName(BuildChannel channel, const QString& version);

}  // namespace tavro
