#pragma once

// What "Restore from iCloud" follows: whether iCloud holds a backup this
// device could restore (never on Linux, where there is no iCloud).
//
//   ICloudRestoreAvailability { id: icloud }
//   Button { visible: icloud.available }
#include "player/foundation/state/async_value.h"
#include "player/foundation/state/observed_value.h"

#include <QObject>
#include <QQmlParserStatus>

namespace tavro {

class ICloudRestoreAvailability : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    // True once the probe found a backup; false while it runs and otherwise.
    Q_PROPERTY(bool available READ available NOTIFY changed)
public:
    explicit ICloudRestoreAvailability(QObject* parent = nullptr);
    explicit ICloudRestoreAvailability(ProviderContainer& container, QObject* parent = nullptr);

    bool available() const;

    void classBegin() override;
    void componentComplete() override {}

Q_SIGNALS:
    void changed();

private:
    ObservedValue<AsyncValue<bool>> value_;
};

}  // namespace tavro
