#pragma once

// The page of "/player/queue": decodes its "items" once, then shows the
// player page of the current entry (on the own server the app signed in to
// first), a counter, previous and next, and the list of entries.
#include "player/presentation/screens/player/queue/queue_player.h"

#include "player/foundation/state/provider_container.h"

#include <QQuickItem>
#include <QVariantList>

namespace tavro {

class QueuePlayerHost : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QString items READ items WRITE setItems NOTIFY itemsChanged)
    // "Failed to decode queue: " + the reason, empty when it decoded.
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    // No own-server source to play the entry from.
    Q_PROPERTY(bool unavailable READ unavailable NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(int index READ index NOTIFY changed)
    Q_PROPERTY(QString counterText READ counterText NOTIFY changed)
    Q_PROPERTY(bool hasPrevious READ hasPrevious NOTIFY changed)
    Q_PROPERTY(bool hasNext READ hasNext NOTIFY changed)
    Q_PROPERTY(bool listOpen READ listOpen NOTIFY changed)
    // The current entry's player page: its key and location.
    Q_PROPERTY(QString playerKey READ playerKey NOTIFY changed)
    Q_PROPERTY(QString playerLocation READ playerLocation NOTIFY changed)
    // The list: {marker, title, kind, current} per entry, in order.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)

public:
    explicit QueuePlayerHost(QQuickItem* parent = nullptr);
    ~QueuePlayerHost() override;

    QString items() const { return items_; }
    void setItems(const QString& items);
    QString errorText() const;
    bool empty() const { return !error_ && navigation_.count() == 0; }
    bool unavailable() const;
    int count() const { return navigation_.count(); }
    int index() const { return navigation_.index(); }
    QString counterText() const { return navigation_.counterText(); }
    bool hasPrevious() const { return navigation_.hasPrevious(); }
    bool hasNext() const { return navigation_.hasNext(); }
    bool listOpen() const { return navigation_.listOpen(); }
    QString playerKey() const;
    QString playerLocation() const;
    QVariantList rows() const;

    Q_INVOKABLE void playAtIndex(int index);
    Q_INVOKABLE void playNext();
    Q_INVOKABLE void playPrevious();
    Q_INVOKABLE void toggleQueueOverlay();

    // The container when the item is made outside an engine (tests).
    void setContainer(ProviderContainer* container);

Q_SIGNALS:
    void itemsChanged();
    void changed();

protected:
    void componentComplete() override;

private:
    void decodeQueue();
    void refreshSource();
    ProviderContainer* container() const;

    QString items_;
    bool decoded_ = false;
    std::optional<QString> error_;
    QueueNavigation navigation_;
    std::optional<SourceId> source_;
    ProviderContainer* container_ = nullptr;
    ProviderSubscription<std::optional<SourceId>> sourceSubscription_;
};

void registerQueuePlayer();

}  // namespace tavro
