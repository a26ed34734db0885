/*
 * Downloads a whole collection at one quality and records that choice, so a later sync can run
 * without asking. A new source or collection id, like start-up, leads to watch(), which follows
 * whether that pair is recorded. download() picks a quality from a probe item and hands it to
 * sync(), while syncNow() brings the recorded quality to the same place. The coroutines are static
 * and hold a QPointer, because the control can be destroyed during an await; the pointer must be
 * tested after a wait before the control is used again.
 */
#include "player/presentation/screens/downloads/collection_download_model.h"

#include "player/core/downloads/collection_sync.h"
#include "player/core/downloads/download_providers.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/domain/media_source.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/observed_value.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/downloads/quality_dialog_model.h"

#include <QDebug>

namespace tavro {

namespace {

// Wraps a list that is already loaded as a task, the form in which pickDownloadOption() is given
// its options. The parameter is by value so that the coroutine frame owns them.
QCoro::Task<std::vector<DownloadOption>> optionsAlreadyHere(std::vector<DownloadOption> options) {
    co_return options;
}

}  // namespace

// The first match wins, so the order matters. Failures are mentioned only when nothing was queued:
// with 0 queued, 1 failed and 2 skipped the first line answers, with 0 failed and 2 skipped the
// second. When all counts are zero the last line reports 0 movies.
QString collectionSyncResultMessage(const AppLocalizations& texts, const CollectionSyncResult& r) {
    const int queued = r.moviesQueued + r.episodesQueued;
    if (queued == 0 && r.failed > 0) return texts.collectionSyncNothingQueuedFailed(r.failed, r.skipped);
    if (queued == 0 && r.skipped > 0) return texts.collectionSyncAllSkipped(r.skipped);
    if (r.moviesQueued > 0 && r.episodesQueued > 0)
        return texts.collectionSyncQueuedBoth(r.moviesQueued, r.episodesQueued, r.skipped);
    if (r.episodesQueued > 0) return texts.collectionSyncQueuedEpisodes(r.episodesQueued, r.skipped);
    return texts.collectionSyncQueuedMovies(r.moviesQueued, r.skipped);
}

CollectionDownloadModel::CollectionDownloadModel(QObject* parent) : QObject(parent) {
    retranslateOnLocaleChange(this);
}

CollectionDownloadModel::~CollectionDownloadModel() = default;

void CollectionDownloadModel::setSourceId(const QString& id) {
    if (id == sourceId_) return;
    sourceId_ = id;
    watch();
    Q_EMIT changed();
}

void CollectionDownloadModel::setCollectionId(const QString& id) {
    if (id == collectionId_) return;
    collectionId_ = id;
    watch();
    Q_EMIT changed();
}

void CollectionDownloadModel::setItems(PosterListModel* items) {
    if (items == items_) return;
    items_ = items;
    Q_EMIT changed();
}

void CollectionDownloadModel::setName(const QString& name) {
    if (name == name_) return;
    name_ = name;
    Q_EMIT changed();
}

// QML calls this before it sets the declared properties, so the container is known by the time a
// setter reaches watch().
void CollectionDownloadModel::classBegin() {
    container_ = &ProviderScope::require(this);
}

void CollectionDownloadModel::componentComplete() {
    watch();
}

void CollectionDownloadModel::startWith(ProviderContainer& container) {
    container_ = &container;
    watch();
}

// Drops the old subscription first, so that no value for the former pair arrives, and starts again
// at not synced. While the container or either id is unset it stays idle, which lets them arrive
// in any order. The reset itself raises no signal; the id setters do that after the call.
void CollectionDownloadModel::watch() {
    syncedSub_ = {};
    synced_ = false;
    if (!container_ || sourceId_.isEmpty() || collectionId_.isEmpty()) return;
    // Loading or failed counts as not synced.
    syncedSub_ = container_->listen(
        isCollectionSyncedProvider(CollectionSyncRef{sourceId_, collectionId_}),
        [this](const auto&, const AsyncValue<bool>& value) {
            const bool synced = value.hasValue() && value.value();
            if (synced == synced_) return;
            synced_ = synced;
            Q_EMIT changed();
        },
        {.fireImmediately = true});
}

QString CollectionDownloadModel::collectionName() const {
    return name_.isEmpty() ? currentAppLocalizations()->collectionDetailTitle() : name_;
}

void CollectionDownloadModel::download() {
    if (!container_ || busy_) return;
    QPointer<CollectionDownloadModel> self(this);
    spawnGuarded(QStringLiteral("collection download"), chooseAndSync(self));
}

void CollectionDownloadModel::syncNow() {
    if (!container_ || busy_) return;
    QPointer<CollectionDownloadModel> self(this);
    spawnGuarded(QStringLiteral("collection sync"), syncStored(self));
}

void CollectionDownloadModel::stopSyncing() {
    if (!container_) return;
    QPointer<CollectionDownloadModel> self(this);
    spawnGuarded(QStringLiteral("collection stop syncing"), stop(self));
}

// Up to the first await the control is used without a test, as a QCoro task starts running inside
// the call. A source that is missing or can't download ends in a toast; with no items loaded there
// is nothing to probe and it ends silently.
QCoro::Task<void> CollectionDownloadModel::chooseAndSync(QPointer<CollectionDownloadModel> self) {
    const auto texts = currentAppLocalizations();
    const std::shared_ptr<MediaSource> source = self->container_->read(mediaSourceProvider(SourceId{self->sourceId_}));
    Downloadable* downloadable = source ? source->as<Downloadable>() : nullptr;
    if (!downloadable) {
        Q_EMIT self->toastRequested(texts->commonDownloadServerUnavailable(), QStringLiteral("error"), QString());
        co_return;
    }
    // The probe: the first film, else the first item.
    const std::vector<ItemSummary> loaded = self->items_ ? self->items_->items() : std::vector<ItemSummary>{};
    if (loaded.empty()) co_return;
    // The probe's qualities stand for the whole collection, since sync() applies the chosen
    // resolution to it all. With a show, film A and film B loaded, film A is asked; with two
    // shows, the first one.
    ItemRef probe = loaded.front().ref;
    for (const ItemSummary& item : loaded) {
        if (item.ref.kind == ItemKind::movie) {
            probe = item.ref;
            break;
        }
    }
    std::vector<DownloadOption> options;
    std::optional<QString> failure;
    try {
        options = co_await downloadable->downloadOptions(probe);
    } catch (const std::exception& e) {
        failure = AppFormatters(*texts).failureDetail(e);
    }
    if (!self) co_return;
    if (failure) {
        Q_EMIT self->toastRequested(texts->collectionDownloadOptionsFailed(*failure), QStringLiteral("error"), QString());
        co_return;
    }
    if (options.empty()) {
        Q_EMIT self->toastRequested(texts->collectionNothingDownloadable(), QStringLiteral("error"), QString());
        co_return;
    }
    std::optional<DownloadOption> chosen;
    if (options.size() == 1) {
        chosen = options.front();
    } else {
        QCoro::Task<std::vector<DownloadOption>> offered = optionsAlreadyHere(options);
        const QString title = self->collectionName();
        QObject* const page = self.data();
        chosen = co_await pickDownloadOption(page, std::move(offered), title);
    }
    if (!chosen || !self) co_return;
    const QString resolution = chosen->resolution;
    co_await sync(self, resolution);
}

QCoro::Task<void> CollectionDownloadModel::sync(QPointer<CollectionDownloadModel> self, QString resolution) {
    // Tested again because both callers awaited before this, and another sync may have begun
    // meanwhile.
    if (!self || self->busy_) co_return;
    ProviderContainer* const container = self->container_;
    const std::shared_ptr<MediaSource> source = container->read(mediaSourceProvider(SourceId{self->sourceId_}));
    if (!source) co_return;
    // Set before the first await, so that download() and syncNow() turn further presses away
    // during the run.
    self->busy_ = true;
    Q_EMIT self->changed();
    const auto texts = currentAppLocalizations();
    // Copied now because the sync carries on, and is recorded, even when the control is destroyed
    // meanwhile. A property changed during the run also can't mix two collections.
    const QString sourceId = self->sourceId_;
    const QString collectionId = self->collectionId_;
    const QString name = self->collectionName();
    std::optional<QString> failure;
    try {
        const std::shared_ptr<DownloadService> service = co_await container->future(downloadManagerProvider);
        // The listing comes from the source, as items_ holds just what the page has loaded. The
        // active tasks are read after this wait, so those queued during it are seen.
        std::vector<ItemSummary> items = co_await allCollectionItems(*source, collectionId);
        std::vector<DownloadTask> active = service->getActiveDownloads();
        const CollectionSyncResult result =
            co_await syncCollectionItems(std::move(items), *service, resolution, std::move(active), *source);
        // Recorded once the queuing went through.
        SaveCollectionSync save = container->read(saveCollectionSyncProvider);
        // An exception further up skips this and leaves an earlier record as it was. A result that
        // merely counts failed items is still recorded.
        co_await save(sourceId, collectionId, name, resolution);
        if (self) {
            const int queued = result.moviesQueued + result.episodesQueued;
            const QString message = collectionSyncResultMessage(*texts, result);
            if (queued == 0) {
                Q_EMIT self->toastRequested(message, result.failed > 0 ? QStringLiteral("error") : QStringLiteral("info"),
                                            QString());
            } else {
                Q_EMIT self->toastRequested(message, QStringLiteral("info"), QStringLiteral("download"));
            }
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Collection sync failed: ") + QString::fromUtf8(e.what());
        failure = AppFormatters(*texts).failureDetail(e);
    }
    if (!self) co_return;
    if (failure) Q_EMIT self->toastRequested(texts->collectionSyncFailed(*failure), QStringLiteral("error"), QString());
    // The toasts go out while busy_ is still true, so code waiting for the end of a sync must
    // watch busy, not the toast.
    self->busy_ = false;
    Q_EMIT self->changed();
}

// Does nothing without a record. Otherwise the recorded resolution takes the place of the dialog,
// and sync() lists the collection afresh and saves the record again.
QCoro::Task<void> CollectionDownloadModel::syncStored(QPointer<CollectionDownloadModel> self) {
    const CollectionSyncRef key{self->sourceId_, self->collectionId_};
    const std::optional<CollectionSyncEntry> entry = co_await self->container_->future(collectionSyncConfigProvider(key));
    if (!entry || !self) co_return;
    const QString resolution = entry->value(QStringLiteral("resolution"));
    co_await sync(self, resolution);
}

// Removes the record alone. synced_ is left as it is here and falls when the listener from watch()
// reports the change.
QCoro::Task<void> CollectionDownloadModel::stop(QPointer<CollectionDownloadModel> self) {
    RemoveCollectionSync remove = self->container_->read(removeCollectionSyncProvider);
    const QString sourceId = self->sourceId_;
    const QString collectionId = self->collectionId_;
    co_await remove(sourceId, collectionId);
}

}  // namespace tavro
