#pragma once

// The last banner above the shell's content. No backend of this build
// reports an available update, so it shows nothing and takes no space; it
// still follows the update state, the active own server's compatibility,
// the dismissed prompts and how the current source is reached, so it is
// rebuilt when any of them changes.
#include "player/core/sources/compatibility/compatibility_notifier.h"
#include "player/core/update/update_state.h"
#include "player/foundation/state/async_value.h"
#include "player/foundation/state/observed_value.h"
#include "player/presentation/widgets/status/connection_status.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QSet>
#include <QtQml/qqml.h>

namespace tavro {

class UpdateBannerModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString location READ location WRITE setLocation NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)

public:
    explicit UpdateBannerModel(QObject* parent = nullptr) : QObject(parent) {}

    QString location() const { return location_; }
    void setLocation(const QString& location);
    bool shown() const { return false; }

    void classBegin() override;
    void componentComplete() override {}

Q_SIGNALS:
    void changed();

private:
    void observe();

    ProviderContainer* container_ = nullptr;
    QString location_ = QStringLiteral("/");
    ObservedValue<UpdateState> update_;
    ObservedValue<AsyncValue<CompatibilityState>> compatibility_;
    ObservedValue<AsyncValue<QSet<QString>>> dismissals_;
    ObservedValue<ConnectionDot> connection_;
};

}  // namespace tavro
