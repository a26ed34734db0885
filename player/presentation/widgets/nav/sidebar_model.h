#pragma once

// The view model of the app's own sidebar (the rail's, the drawer's, the
// menu page's and the edit sheet's content): the rows a location gets, which
// one is highlighted, the editing rows, and the editing operations.
#include "player/foundation/state/observed_value.h"
#include "player/core/sources/factories/source_status.h"
#include "player/presentation/widgets/nav/source_nav_entries.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>

namespace tavro {

class SidebarModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString location READ location WRITE setLocation NOTIFY locationChanged)
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    // Rows: {id, key, label, icon, selectedIcon, route, selected, removable,
    // filter, settings}. Top: search; middle: the rest in order; bottom:
    // downloads and settings.
    Q_PROPERTY(QVariantList topRows READ topRows NOTIFY changed)
    Q_PROPERTY(QVariantList middleRows READ middleRows NOTIFY changed)
    Q_PROPERTY(QVariantList bottomRows READ bottomRows NOTIFY changed)
    // While editing: {id, label, icon, hidden} of every unlocked destination.
    Q_PROPERTY(QVariantList editRows READ editRows NOTIFY changed)
    Q_PROPERTY(bool showNewFilter READ showNewFilter NOTIFY changed)
    Q_PROPERTY(bool allServers READ allServers NOTIFY changed)
    // {sourceId, name, route, key} of each source of All servers.
    Q_PROPERTY(QVariantList servers READ servers NOTIFY changed)
public:
    QString location() const { return location_; }
    void setLocation(const QString& location);
    bool editing() const { return editing_.valueOr(false); }
    QVariantList topRows() const { return top_; }
    QVariantList middleRows() const { return middle_; }
    QVariantList bottomRows() const { return bottom_; }
    QVariantList editRows() const { return editRows_; }
    bool showNewFilter() const { return showNewFilter_; }
    bool allServers() const { return isAllServersLocation(location_); }
    QVariantList servers() const { return servers_; }

    Q_INVOKABLE bool toggleEdit();
    Q_INVOKABLE bool exitEdit();
    Q_INVOKABLE void hide(const QString& id);
    Q_INVOKABLE void unhide(const QString& id);
    // Moves the editing row at `oldIndex` to `newIndex` and stores the order.
    Q_INVOKABLE void reorder(int newIndex, int oldIndex);
    // Deletes a saved filter; true when its page is the one shown (the caller
    // then goes to "/").
    Q_INVOKABLE bool deleteFilter(const QString& id);
    Q_INVOKABLE void resetToDefaults();
    // A server row of All servers: makes it the selected source; answers its
    // home location.
    Q_INVOKABLE QString selectServer(const QString& sourceId);

    void classBegin() override;
    void componentComplete() override {}

    // For C++ callers and tests: the container the model reads.
    void attach(ProviderContainer& container);

Q_SIGNALS:
    void locationChanged();
    void changed();

private:
    void observeLocation();
    void rebuild();
    void sourceChanged();

    ProviderContainer* container_ = nullptr;
    QString location_ = QStringLiteral("/");
    ObservedValue<bool> editing_;
    ObservedValue<AsyncValue<std::vector<NavDestination>>> destinations_;
    ObservedValue<AsyncValue<std::vector<SidebarEditRow>>> editRowsValue_;
    ObservedValue<std::vector<SourceNavEntry>> entries_;
    ObservedValue<std::optional<SourceId>> sourceId_;
    ObservedValue<std::shared_ptr<MediaSource>> source_;
    std::optional<SourceId> observedSource_;
    ObservedValue<_IdentityList> allServers_;
    QVariantList top_, middle_, bottom_, editRows_, servers_;
    bool showNewFilter_ = false;
};

}  // namespace tavro
