#pragma once

// What the connections hub and the constellation card show, as QML reads it:
// the overview turned into rows of plain values (cards, chips, devices, the
// this-device line, the footer), the diagram's nodes and lines for a drawing
// size, and the hub's actions (add, open, revoke, sync, leave, lock).
#include "player/foundation/state/observed_value.h"
#include "player/presentation/screens/connections/connections_overview.h"

#include <QColor>
#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace tavro {

class ConnectionsHubModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(bool inGroup READ inGroup NOTIFY changed)
    Q_PROPERTY(bool unlocked READ unlocked NOTIFY changed)
    Q_PROPERTY(QString thisDeviceName READ thisDeviceName NOTIFY changed)
    Q_PROPERTY(QString thisDeviceIcon READ thisDeviceIcon CONSTANT)
    // "Reaching 2 of 3 servers · synced 5 minutes ago" and its shorter forms;
    // empty when there is nothing to say.
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    // Cards: {accountId, name, kind, secondLine, status, direct, chips: [{label, dot, icon}]}.
    Q_PROPERTY(QVariantList tavroServers READ tavroServers NOTIFY changed)
    Q_PROPERTY(QVariantList otherServers READ otherServers NOTIFY changed)
    // {nodeId, name, icon, meta}.
    Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)
    // The constellation's footer: {empty, serversLine, dot, syncLine, spoken}.
    Q_PROPERTY(QVariantMap footer READ footer NOTIFY changed)
    // Grows with every change: bindings that call constellation() read it.
    Q_PROPERTY(int revision READ revision NOTIFY changed)

public:
    explicit ConnectionsHubModel(QObject* parent = nullptr);
    ConnectionsHubModel(ProviderContainer& container, QObject* parent = nullptr);

    bool loading() const { return overview().sourcesLoading; }
    bool failed() const { return overview().sourcesFailed; }
    bool inGroup() const { return overview().inGroup; }
    bool unlocked() const { return unlocked_.valueOr(false); }
    QString thisDeviceName() const;
    QString thisDeviceIcon() const;
    QString statusLine() const;
    QVariantList tavroServers() const { return cards(true); }
    QVariantList otherServers() const { return cards(false); }
    QVariantList devices() const;
    QVariantMap footer() const;
    int revision() const { return revision_; }

    // The diagram in a drawing of `width` by `height`: {centre: {x, y},
    // nodes: [{x, y, size, kind, label, ghost, letter, icon, status}],
    // lines: [{x1, y1, x2, y2, color}]}. `colours` holds the palette's
    // "tertiary", "surfaceBright" and "primary".
    Q_INVOKABLE QVariantMap constellation(double width, double height, bool includeServers, bool showGhosts,
                                          const QVariantMap& colours) const;

    // How the diagram fits `availableWidth` (negative: unbounded):
    // {drawingWidth, drawingHeight, scale, boxWidth, boxHeight}.
    Q_INVOKABLE QVariantMap diagramFit(double availableWidth, bool wide) const;

    Q_INVOKABLE void addServer(const QString& kind = {});
    Q_INVOKABLE void openAccount(const QString& accountId);
    Q_INVOKABLE void openConnections();
    Q_INVOKABLE void revokePeer(const QString& nodeId);
    Q_INVOKABLE void syncNow();
    Q_INVOKABLE void leaveGroup();
    // The hidden-sources row: unlocked, locks again; locked, the unlock page.
    Q_INVOKABLE void toggleHidden();

    void classBegin() override;
    void componentComplete() override {}

Q_SIGNALS:
    void changed();

private:
    void start();
    const ConnectionsOverview& overview() const;
    QVariantList cards(bool ownServers) const;
    std::optional<QDateTime> latestSync() const;

    ProviderContainer* container_ = nullptr;
    ObservedValue<ConnectionsOverview> overview_;
    ObservedValue<std::optional<SourceId>> direct_;
    ObservedValue<bool> unlocked_;
    int revision_ = 0;
};

// The letter a server's monogram shows; empty for file sources (a folder).
QString serverMonogramLetter(SourceKind kind);

}  // namespace tavro
