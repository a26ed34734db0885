#pragma once

// The download records in their boxes: tasks in "download_tasks" (type id
// 0), downloaded items in "downloaded_media" (type id 1). The only way the
// downloads code reads or writes them.
#include "player/core/downloads/download_records.h"
#include "player/foundation/boxes/box.h"
#include "player/foundation/boxes/box_store.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace tavro {

inline constexpr int kDownloadTaskBoxTypeId = 0;
inline constexpr int kDownloadedMediaBoxTypeId = 1;

BoxAdapter<DownloadTask> downloadTaskBoxAdapter();
BoxAdapter<DownloadedMedia> downloadedMediaBoxAdapter();

// Registers the four download adapters (0 to 3) that are not registered yet.
void registerDownloadAdapters(BoxAdapterRegistry& adapters);

class DownloadDatabase : public QObject {
    Q_OBJECT
public:
    static constexpr auto tasksBox = "download_tasks";
    static constexpr auto mediaBox = "downloaded_media";

    // Waits for the store root, registers the adapters and opens both boxes.
    virtual QCoro::Task<void> initialize() = 0;
    virtual QCoro::Task<void> close() = 0;
    virtual bool isOpen() const = 0;

    virtual std::optional<DownloadTask> getTask(const QString& id) const = 0;
    virtual std::optional<DownloadedMedia> getMedia(const QString& id) const = 0;
    virtual QCoro::Task<void> saveTask(DownloadTask task) = 0;
    virtual QCoro::Task<void> saveMedia(DownloadedMedia media) = 0;
    virtual QCoro::Task<void> deleteTask(QString id) = 0;
    virtual QCoro::Task<void> deleteMedia(QString id) = 0;

    // Every task in the box's key order.
    virtual std::vector<DownloadTask> getAllTasks() const = 0;
    // The tasks whose status is active.
    std::vector<DownloadTask> getActiveTasks() const;
    // Every downloaded item, the newest download first.
    virtual std::vector<DownloadedMedia> getAllMedia() const = 0;
    // The first downloaded item (box order) of the ref's source and id.
    virtual std::optional<DownloadedMedia> getMediaFor(const ItemRef& ref) const = 0;
    bool isDownloaded(const ItemRef& ref) const { return getMediaFor(ref).has_value(); }
    qint64 getTotalStorageUsed() const;

Q_SIGNALS:
    // One per committed put or deletion of a record, sent on the event loop's
    // next turn after the write (whoever wrote it).
    void tasksChanged(const tavro::BoxChange& change);
    void mediaChanged(const tavro::BoxChange& change);
};

// A new database over the application's store, not yet initialised.
std::shared_ptr<DownloadDatabase> getDownloadDatabase();
// A database over boxes that are already open (tests, tools).
std::shared_ptr<DownloadDatabase> downloadDatabaseOver(std::shared_ptr<Box> tasks, std::shared_ptr<Box> media);

}  // namespace tavro
