#pragma once

// The figures of the routed settings screen beyond its sections: whether the
// identity header shows (not with several own-server accounts), how the
// active source is reached (the Diagnostics row), the running version (the
// footer) and whether the backup section exists on this platform.
#include "player/core/update/update_state.h"
#include "player/presentation/screens/settings/sections/settings_row_models.h"
#include "player/presentation/widgets/status/connection_status.h"

#include <QColor>

namespace tavro {

class SettingsScreenModel : public SettingsViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool identityShown READ identityShown NOTIFY changed)
    Q_PROPERTY(QString connectionLabel READ connectionLabel NOTIFY changed)
    Q_PROPERTY(QColor connectionColor READ connectionColor NOTIFY changed)
    Q_PROPERTY(QString version READ version NOTIFY changed)
    Q_PROPERTY(bool backupShown READ backupShown NOTIFY changed)
public:
    using SettingsViewModel::SettingsViewModel;
    bool identityShown() const { return accounts_.valueOr(0) <= 1; }
    QString connectionLabel() const;
    QColor connectionColor() const;
    QString version() const { return update_.hasValue() ? update_.value().currentVersion : QString(); }
    bool backupShown() const { return !web_.valueOr(false); }

protected:
    void observe() override;

private:
    ObservedValue<int> accounts_;
    ObservedValue<ConnectionDot> dot_;
    ObservedValue<UpdateState> update_;
    ObservedValue<bool> web_;
};

}  // namespace tavro
