/*
 * Stores download tasks and finished media in two boxes and presents them as one database. Each
 * record type has a pair of functions that turn it into numbered fields and back, and the box
 * adapters pass those through the record encoder. The adapters must be registered before the boxes
 * are opened, which initialize() sees to. Reads and writes go through accessors that throw while
 * the database is closed, and changes in the boxes are passed on as signals.
 */
#include "player/core/downloads/download_database.h"

#include "player/core/downloads/settings_box_adapters.h"
#include "player/core/downloads/stored_fields.h"
#include "player/core/storage/app_store.h"

#include <algorithm>

namespace tavro {

namespace {

// The numbers are the stored format and must agree with taskOf(). Existing records are read by
// number, so give a new field a new number and do not reuse or shift one: swapping 7 and 10, for
// instance, would load old file paths as poster addresses.
StoredRecord taskFields(const DownloadTask& t) {
    return {
        {0, t.id},
        {1, t.itemId},
        {2, t.title},
        {3, t.resolution},
        {4, t.progress},
        {5, t.status},
        {6, t.mediaType},
        {7, storedOptional(t.filePath)},
        {8, storedOptional(t.fileSize)},
        {9, storedOptional(t.reservedText)},
        {10, storedOptional(t.posterUrl)},
        {11, storedOptional(t.error)},
        {12, t.createdAt},
        {13, storedOptional(t.completedAt)},
        {14, storedOptional(t.transcodeJobId)},
        {15, t.transcodeProgress},
        {16, t.downloadProgress},
        {17, t.isProgressive},
        {18, storedOptional(t.downloadedBytes)},
        {19, storedOptional(t.overview)},
        {20, storedOptional(t.durationMinutes)},
        {21, storedOptional(t.genres)},
        {22, storedOptional(t.rating)},
        {23, storedOptional(t.backdropUrl)},
        {24, storedOptional(t.year)},
        {25, storedOptional(t.contentRating)},
        {26, storedOptional(t.seasonNumber)},
        {27, storedOptional(t.episodeNumber)},
        {28, storedOptional(t.showId)},
        {29, storedOptional(t.showTitle)},
        {30, storedOptional(t.showPosterUrl)},
        {31, storedOptional(t.thumbnailUrl)},
        {32, storedOptional(t.airDate)},
        {33, storedOptional(t.lastProgressAt)},
        {34, t.recoveryAttempts},
        {35, storedOptional(t.sourceId)},
        {36, storedOptional(t.itemKind)},
        {37, storedOptional(t.posterPath)},
        {38, storedOptional(t.backdropPath)},
        {39, storedOptional(t.thumbnailPath)},
    };
}

// The inverse of taskFields(). The id, item id, title, resolution and creation time must be
// present; other fields fall back to a default or stay unset, so that records lacking them still
// load.
DownloadTask taskOf(const StoredRecordMap& fields) {
    const StoredRecordReader r(fields, "DownloadTask");
    DownloadTask t;
    t.id = r.requiredText(0, "id");
    t.itemId = r.requiredText(1, "itemId");
    t.title = r.requiredText(2, "title");
    t.resolution = r.requiredText(3, "resolution");
    t.progress = r.real(4, "progress").value_or(0.0);
    // A record without a status loads as pending, and without a media type as a movie.
    t.status = r.text(5, "status").value_or(download_status::pending);
    t.mediaType = r.text(6, "mediaType").value_or(QStringLiteral("movie"));
    t.filePath = r.text(7, "filePath");
    t.fileSize = r.integer(8, "fileSize");
    t.reservedText = r.text(9, "reservedText");
    t.posterUrl = r.text(10, "posterUrl");
    t.error = r.text(11, "error");
    t.createdAt = r.requiredDateTime(12, "createdAt");
    t.completedAt = r.dateTime(13, "completedAt");
    t.transcodeJobId = r.text(14, "transcodeJobId");
    t.transcodeProgress = r.real(15, "transcodeProgress").value_or(0.0);
    t.downloadProgress = r.real(16, "downloadProgress").value_or(0.0);
    // Without the flag the task counts as not progressive.
    t.isProgressive = r.boolean(17, "isProgressive").value_or(false);
    t.downloadedBytes = r.integer(18, "downloadedBytes");
    t.overview = r.text(19, "overview");
    t.durationMinutes = r.integer(20, "durationMinutes");
    t.genres = r.textList(21, "genres");
    t.rating = r.real(22, "rating");
    t.backdropUrl = r.text(23, "backdropUrl");
    t.year = r.integer(24, "year");
    t.contentRating = r.text(25, "contentRating");
    t.seasonNumber = r.integer(26, "seasonNumber");
    t.episodeNumber = r.integer(27, "episodeNumber");
    t.showId = r.text(28, "showId");
    t.showTitle = r.text(29, "showTitle");
    t.showPosterUrl = r.text(30, "showPosterUrl");
    t.thumbnailUrl = r.text(31, "thumbnailUrl");
    t.airDate = r.text(32, "airDate");
    t.lastProgressAt = r.dateTime(33, "lastProgressAt");
    // A missing counter starts at zero, so the task has its recovery attempts still ahead of it.
    t.recoveryAttempts = r.integer(34, "recoveryAttempts").value_or(0);
    t.sourceId = r.text(35, "sourceId");
    t.itemKind = r.text(36, "itemKind");
    t.posterPath = r.text(37, "posterPath");
    t.backdropPath = r.text(38, "backdropPath");
    t.thumbnailPath = r.text(39, "thumbnailPath");
    return t;
}

// Media records have a numbering of their own, to be matched by mediaOf(). The year is field 14
// here but 24 in a task, so numbers cannot be carried over from one to the other.
StoredRecord mediaFields(const DownloadedMedia& m) {
    return {
        {0, m.id},
        {1, m.itemId},
        {2, m.title},
        {3, m.resolution},
        {4, m.filePath},
        {5, m.fileSize},
        {6, m.mediaType},
        {7, storedOptional(m.posterUrl)},
        {8, m.downloadedAt},
        {9, storedOptional(m.overview)},
        {10, storedOptional(m.durationMinutes)},
        {11, m.genres},
        {12, storedOptional(m.rating)},
        {13, storedOptional(m.backdropUrl)},
        {14, storedOptional(m.year)},
        {15, storedOptional(m.contentRating)},
        {16, storedOptional(m.seasonNumber)},
        {17, storedOptional(m.episodeNumber)},
        {18, storedOptional(m.showId)},
        {19, storedOptional(m.showTitle)},
        {20, storedOptional(m.showPosterUrl)},
        {21, storedOptional(m.thumbnailUrl)},
        {22, storedOptional(m.airDate)},
        {23, storedOptional(m.sourceId)},
        {24, storedOptional(m.itemKind)},
        {25, storedOptional(m.posterPath)},
        {26, storedOptional(m.backdropPath)},
        {27, storedOptional(m.thumbnailPath)},
    };
}

// The inverse of mediaFields(). It demands more than a task does: a finished download must also
// have its file path, size and download time.
DownloadedMedia mediaOf(const StoredRecordMap& fields) {
    const StoredRecordReader r(fields, "DownloadedMedia");
    DownloadedMedia m;
    m.id = r.requiredText(0, "id");
    m.itemId = r.requiredText(1, "itemId");
    m.title = r.requiredText(2, "title");
    m.resolution = r.requiredText(3, "resolution");
    m.filePath = r.requiredText(4, "filePath");
    // The size is checked by hand and a missing one throws. Defaulting to zero would quietly lower
    // the total in getTotalStorageUsed().
    const auto size = r.integer(5, "fileSize");
    if (!size) throw std::invalid_argument("DownloadedMedia field fileSize is missing");
    m.fileSize = *size;
    m.mediaType = r.text(6, "mediaType").value_or(QStringLiteral("movie"));
    m.posterUrl = r.text(7, "posterUrl");
    m.downloadedAt = r.requiredDateTime(8, "downloadedAt");
    m.overview = r.text(9, "overview");
    m.durationMinutes = r.integer(10, "durationMinutes");
    // Here the genres are a plain list, so a missing field becomes an empty list; in a task it
    // stays unset.
    m.genres = r.textList(11, "genres").value_or(QStringList());
    m.rating = r.real(12, "rating");
    m.backdropUrl = r.text(13, "backdropUrl");
    m.year = r.integer(14, "year");
    m.contentRating = r.text(15, "contentRating");
    m.seasonNumber = r.integer(16, "seasonNumber");
    m.episodeNumber = r.integer(17, "episodeNumber");
    m.showId = r.text(18, "showId");
    m.showTitle = r.text(19, "showTitle");
    m.showPosterUrl = r.text(20, "showPosterUrl");
    m.thumbnailUrl = r.text(21, "thumbnailUrl");
    m.airDate = r.text(22, "airDate");
    m.sourceId = r.text(23, "sourceId");
    m.itemKind = r.text(24, "itemKind");
    m.posterPath = r.text(25, "posterPath");
    m.backdropPath = r.text(26, "backdropPath");
    m.thumbnailPath = r.text(27, "thumbnailPath");
    return m;
}

// The database over two boxes, which either come from the app's store through initialize() or are
// handed in ready. Both boxes are set and released together, and isOpen() reports whether they are
// there.
class BoxDownloadDatabase final : public DownloadDatabase {
public:
    // Starts closed: until initialize() has run, reads and writes throw.
    BoxDownloadDatabase() = default;
    // For boxes opened elsewhere. They must not be null, as the constructor subscribes to them at
    // once. inStore_ stays false, so close() closes them directly.
    BoxDownloadDatabase(std::shared_ptr<Box> tasks, std::shared_ptr<Box> media)
        : tasks_(std::move(tasks)), media_(std::move(media)) {
        subscribe();
    }

    // Brings up the app store, registers the adapters, opens the boxes and then starts watching.
    // The watch comes last because it needs both boxes.
    QCoro::Task<void> initialize() override {
        co_await initAppStore();
        BoxStore& store = appBoxStore();
        // Must come before the boxes are opened, so that stored records can be decoded from the
        // start.
        registerDownloadAdapters(store.adapters());
        tasks_ = store.open(QLatin1String(tasksBox));
        media_ = store.open(QLatin1String(mediaBox));
        inStore_ = true;
        subscribe();
    }

    // Closes the boxes by the route they came from, then drops the watches and the pointers.
    // Calling it on a closed database without store boxes does nothing.
    QCoro::Task<void> close() override {
        // If the store is no longer ready it cannot be asked to close by name, so the boxes are
        // closed directly instead.
        if (inStore_ && appStoreReady()) {
            appBoxStore().close(QLatin1String(tasksBox));
            appBoxStore().close(QLatin1String(mediaBox));
        } else {
            if (tasks_) tasks_->close();
            if (media_) media_->close();
        }
        // The watches end here, so no more changes are signalled for the boxes being released.
        tasksWatch_.reset();
        mediaWatch_.reset();
        tasks_.reset();
        media_.reset();
        co_return;
    }

    bool isOpen() const override { return tasks_ && media_; }

    // Gives nullopt for an unknown id but throws while the database is closed; the two cases are
    // not the same.
    std::optional<DownloadTask> getTask(const QString& id) const override { return tasks()->get<DownloadTask>(id); }
    std::optional<DownloadedMedia> getMedia(const QString& id) const override {
        return media()->get<DownloadedMedia>(id);
    }

    // Contains no suspension point, and a QCoro task starts running when called, so the write has
    // happened by the time the caller gets the task back. An existing record with the same id is
    // replaced.
    QCoro::Task<void> saveTask(DownloadTask task) override {
        tasks()->put(task.id, task);
        co_return;
    }
    QCoro::Task<void> saveMedia(DownloadedMedia m) override {
        media()->put(m.id, m);
        co_return;
    }
    QCoro::Task<void> deleteTask(QString id) override {
        tasks()->remove(id);
        co_return;
    }
    QCoro::Task<void> deleteMedia(QString id) override {
        media()->remove(id);
        co_return;
    }

    // The empty prefix matches every key. The result is a decoded copy, so callers may save or
    // delete records while looping over it.
    std::vector<DownloadTask> getAllTasks() const override {
        std::vector<DownloadTask> out;
        for (const BoxEntry& entry : tasks()->entriesWithPrefix({})) out.push_back(tasks()->decode<DownloadTask>(entry.value));
        return out;
    }

    // Newest download first. The sort is stable, so records with the same time keep their box
    // order.
    std::vector<DownloadedMedia> getAllMedia() const override {
        std::vector<DownloadedMedia> out = mediaInBoxOrder();
        std::stable_sort(out.begin(), out.end(),
                         [](const auto& a, const auto& b) { return a.downloadedAt > b.downloadedAt; });
        return out;
    }

    // Finds a finished download by source and item id, because its record id may be something
    // else. The item id alone would not do, as two accounts can use the same one. With several
    // matches the first in box order wins, not the newest.
    std::optional<DownloadedMedia> getMediaFor(const ItemRef& ref) const override {
        for (DownloadedMedia& m : mediaInBoxOrder()) {
            // Moving out is fine, because the list is a temporary copy that ends with the loop.
            if (m.source() == ref.sourceId && m.itemId == ref.id) return std::move(m);
        }
        return std::nullopt;
    }

private:
    // Forwards box changes as signals of this object. The callbacks hold a bare this, so the
    // subscriptions are kept as members and end with it. Both boxes must be set.
    void subscribe() {
        tasksWatch_ = tasks_->watch([this](const BoxChange& c) { Q_EMIT tasksChanged(c); });
        mediaWatch_ = media_->watch([this](const BoxChange& c) { Q_EMIT mediaChanged(c); });
    }
    // Kept apart from getAllMedia() so that a lookup does not pay for the sort.
    std::vector<DownloadedMedia> mediaInBoxOrder() const {
        std::vector<DownloadedMedia> out;
        for (const BoxEntry& entry : media()->entriesWithPrefix({}))
            out.push_back(media()->decode<DownloadedMedia>(entry.value));
        return out;
    }
    // The single way to the box for reads and writes, so that use before initialize() or after
    // close() gives a clear error instead of a null dereference.
    const std::shared_ptr<Box>& tasks() const {
        if (!tasks_) throw std::logic_error("the download database is not open");
        return tasks_;
    }
    const std::shared_ptr<Box>& media() const {
        if (!media_) throw std::logic_error("the download database is not open");
        return media_;
    }

    std::shared_ptr<Box> tasks_;
    std::shared_ptr<Box> media_;
    // Declared after the boxes and therefore destroyed before them.
    BoxSubscription tasksWatch_;
    BoxSubscription mediaWatch_;
    // Tells close() whether the boxes belong to the app store; initialize() sets it.
    bool inStore_ = false;
};

}  // namespace

// Joins the field mapping to the byte encoding. What taskOf() throws for a missing required field
// passes through the decoder to whoever reads the record.
BoxAdapter<DownloadTask> downloadTaskBoxAdapter() {
    return BoxAdapter<DownloadTask>{
        kDownloadTaskBoxTypeId,
        [](const DownloadTask& t) { return encodeRecord(taskFields(t)); },
        [](const QByteArray& bytes) { return taskOf(decodeRecord(bytes)); },
    };
}

BoxAdapter<DownloadedMedia> downloadedMediaBoxAdapter() {
    return BoxAdapter<DownloadedMedia>{
        kDownloadedMediaBoxTypeId,
        [](const DownloadedMedia& m) { return encodeRecord(mediaFields(m)); },
        [](const QByteArray& bytes) { return mediaOf(decodeRecord(bytes)); },
    };
}

// Each type is checked first, so repeated calls, such as from a second initialize(), do not
// register it twice. The two settings types are registered here as well.
void registerDownloadAdapters(BoxAdapterRegistry& adapters) {
    if (!adapters.isRegistered(kDownloadTaskBoxTypeId)) adapters.registerAdapter(downloadTaskBoxAdapter());
    if (!adapters.isRegistered(kDownloadedMediaBoxTypeId)) adapters.registerAdapter(downloadedMediaBoxAdapter());
    if (!adapters.isRegistered(kStorageSettingsBoxTypeId)) adapters.registerAdapter(storageSettingsBoxAdapter());
    if (!adapters.isRegistered(kDownloadSettingsBoxTypeId)) adapters.registerAdapter(downloadSettingsBoxAdapter());
}

// Filters a full read of the tasks on each call; the records are moved out of that temporary list,
// not copied again.
std::vector<DownloadTask> DownloadDatabase::getActiveTasks() const {
    std::vector<DownloadTask> out;
    for (DownloadTask& t : getAllTasks()) {
        if (download_status::isActive(t.status)) out.push_back(std::move(t));
    }
    return out;
}

// Adds up the sizes in the media records without looking at the disk. Artwork and unfinished
// downloads are not included: records of 5 and 7 bytes give 12.
qint64 DownloadDatabase::getTotalStorageUsed() const {
    qint64 total = 0;
    for (const DownloadedMedia& m : getAllMedia()) total += m.fileSize;
    return total;
}

// The result is still closed; the caller has to await initialize() before using it.
std::shared_ptr<DownloadDatabase> getDownloadDatabase() { return std::make_shared<BoxDownloadDatabase>(); }

// The result is open at once, and initialize() is not needed. Calling it anyway would replace
// these boxes with those of the app store.
std::shared_ptr<DownloadDatabase> downloadDatabaseOver(std::shared_ptr<Box> tasks, std::shared_ptr<Box> media) {
    return std::make_shared<BoxDownloadDatabase>(std::move(tasks), std::move(media));
}

}  // namespace tavro
