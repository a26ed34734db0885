#pragma once

// The download control of a collection's page: downloads the whole
// collection at one quality and records it for automatic sync; once synced
// it offers "Sync Now" and "Stop Syncing".
//
//   CollectionDownloadModel { sourceId: ...; collectionId: ...; items: listing.posters }
//   // busy: a sync runs; synced: the collection is recorded for sync
#include "player/domain/download_request.h"
#include "player/foundation/state/async_value.h"
#include "player/foundation/state/provider_container.h"
#include "player/presentation/widgets/browse/poster_list_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>

#include <memory>

namespace tavro {

class AppLocalizations;

// The message after one sync.
QString collectionSyncResultMessage(const AppLocalizations& texts, const CollectionSyncResult& result);

class CollectionDownloadModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString sourceId READ sourceId WRITE setSourceId NOTIFY changed)
    Q_PROPERTY(QString collectionId READ collectionId WRITE setCollectionId NOTIFY changed)
    // The collection's items loaded so far.
    Q_PROPERTY(tavro::PosterListModel* items READ items WRITE setItems NOTIFY changed)
    // The collection's name as the page knows it ("Collection" when empty).
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool synced READ synced NOTIFY changed)

public:
    explicit CollectionDownloadModel(QObject* parent = nullptr);
    ~CollectionDownloadModel() override;

    QString sourceId() const { return sourceId_; }
    void setSourceId(const QString& id);
    QString collectionId() const { return collectionId_; }
    void setCollectionId(const QString& id);
    PosterListModel* items() const { return items_; }
    void setItems(PosterListModel* items);
    QString name() const { return name_; }
    void setName(const QString& name);
    bool busy() const { return busy_; }
    bool synced() const { return synced_; }

    // The quality (a dialog only with several), then the sync.
    Q_INVOKABLE void download();
    Q_INVOKABLE void syncNow();
    // Downloads made or queued stay.
    Q_INVOKABLE void stopSyncing();

    void classBegin() override;
    void componentComplete() override;
    // A model made in C++ (tests).
    void startWith(ProviderContainer& container);

Q_SIGNALS:
    void changed();
    // kind: "info" or "error"; icon: a glyph name or empty.
    void toastRequested(const QString& text, const QString& kind, const QString& icon);

private:
    void watch();
    QString collectionName() const;
    static QCoro::Task<void> chooseAndSync(QPointer<CollectionDownloadModel> self);
    static QCoro::Task<void> sync(QPointer<CollectionDownloadModel> self, QString resolution);
    static QCoro::Task<void> syncStored(QPointer<CollectionDownloadModel> self);
    static QCoro::Task<void> stop(QPointer<CollectionDownloadModel> self);

    ProviderContainer* container_ = nullptr;
    QString sourceId_;
    QString collectionId_;
    QPointer<PosterListModel> items_;
    QString name_;
    bool busy_ = false;
    bool synced_ = false;
    ProviderSubscription<AsyncValue<bool>> syncedSub_;
};

}  // namespace tavro
