#pragma once

// The destinations of the sidebar, for views: one map per destination with
// "id", "label", "route" and "icon".
#include "player/core/layout/sidebar_layout_store.h"
#include "player/foundation/state/observed_value.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>

namespace tavro {

class SidebarDestinationsModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QVariantList destinations READ destinations NOTIFY destinationsChanged)

public:
    explicit SidebarDestinationsModel(QObject* parent = nullptr);
    QVariantList destinations() const;

    void classBegin() override;
    void componentComplete() override {}

Q_SIGNALS:
    void destinationsChanged();

private:
    ObservedValue<AsyncValue<std::vector<NavDestination>>> destinations_;
};

}  // namespace tavro
