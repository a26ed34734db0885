#pragma once

// The on-disk image caches of artwork (posters, backdrops, episode stills).
//
// One class, three process-wide instances:
//   posterCache()            "posterCache"            500 images
//   backdropCache()          "backdropCache"          200 images
//   episodeThumbnailCache()  "episodeThumbnailCache"  1000 images
// An image is stale 90 days after it was fetched; at most 10 fetches run at
// once per cache, and one per image.
//
// Files live in the XDG cache folder under the cache's name, each named by the
// SHA-256 of its cache key and written through a temporary file and a rename;
// the least recently used image goes first when a cache is full. A stale image
// is fetched again and kept when that fails. Only http and https are fetched,
// with the request's own headers and nothing else (no cookies, no user info);
// credential query parameters never become part of a key kept on disk.
// Decoding runs on a worker thread, at the asked width.
#include "player/foundation/async/async_semaphore.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/http/http_client.h"
#include "player/foundation/http/http_headers.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tavro {

struct ImageCacheConfig {
    QString name;
    int maxObjects = 500;
    std::chrono::seconds stalePeriod{7'776'000};  // 90 days
    int maxConcurrentFetches = 10;
    std::chrono::milliseconds fetchTimeout{30'000};
    qint64 maxBodyBytes = 32LL * 1024 * 1024;
};

// One image to get: its address, the identity it is kept under when that is
// not the address, and the headers its server demands.
struct ImageFetch {
    QUrl url;
    std::optional<QString> cacheKey;
    HttpHeaders headers;
};

enum class ImageCacheFailure { unsupportedUrl, fetchFailed, undecodable };

class ImageCacheError : public std::runtime_error {
public:
    ImageCacheError(ImageCacheFailure kind, const QString& message)
        : std::runtime_error(message.toStdString()), kind_(kind) {}
    ImageCacheFailure kind() const { return kind_; }

private:
    ImageCacheFailure kind_;
};

class ImageCache {
public:
    // Files go to `directory` (created when missing).
    ImageCache(ImageCacheConfig config, QString directory, Clock& clock = Clock::system(),
               TimerFactory& timers = TimerFactory::system());
    ~ImageCache();
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    const ImageCacheConfig& config() const { return config_; }
    const QString& directory() const { return directory_; }

    // The image's encoded bytes, from disk or fetched. Fails with
    // ImageCacheError.
    QCoro::Task<QByteArray> bytes(ImageFetch fetch);
    // The decoded image, `decodeWidth` physical pixels wide (height following
    // the aspect ratio) when given. An undecodable file is dropped and fails
    // with `undecodable`.
    QCoro::Task<QImage> image(ImageFetch fetch, std::optional<int> decodeWidth = std::nullopt);

    // The key an image is kept under: its cache key, else its address, with
    // user info and credential query parameters (token, api_key, apikey,
    // X-Plex-Token, any letter case) removed.
    static QString storageKey(const ImageFetch& fetch);
    static QString fileNameFor(const QString& storageKey);

    int entryCount() const { return int(entries_.size()); }
    bool contains(const QString& storageKey) const { return entries_.contains(fileNameFor(storageKey)); }
    // Drops an image from memory and disk.
    void remove(const QString& storageKey);
    // Writes the index of fetch and use times now (it is also written shortly
    // after every change).
    void flushIndex();

private:
    struct Entry {
        qint64 fetchedAtMs = 0;
        qint64 lastUsedMs = 0;
    };
    struct Flight;

    QCoro::Task<QByteArray> fetchAndStore(QUrl url, HttpHeaders headers, QString fileName);
    QCoro::Task<QByteArray> joinFetch(const QUrl& url, const HttpHeaders& headers, const QString& fileName);
    void loadIndex();
    void scheduleIndexWrite();
    void evict();
    // By value: eviction passes a key of entries_, which the removal destroys.
    void dropFile(QString fileName);

    ImageCacheConfig config_;
    QString directory_;
    Clock& clock_;
    TimerFactory& timers_;
    // One client per fetch slot: a network manager opens at most six
    // connections to a host, fewer than a cache's fetches at once.
    std::vector<std::unique_ptr<HttpClient>> clients_;
    std::vector<HttpClient*> idleClients_;
    AsyncSemaphore fetches_;
    QHash<QString, Entry> entries_;
    QHash<QString, std::shared_ptr<Flight>> flights_;
    std::unique_ptr<Timer> indexTimer_;
    std::shared_ptr<bool> alive_;
};

// The shared instances, created on first use and kept for the process.
ImageCache& posterCache();
ImageCache& backdropCache();
ImageCache& episodeThumbnailCache();

enum class ArtworkCacheKind { poster, backdrop, episodeThumbnail };
ImageCache& artworkCache(ArtworkCacheKind kind);

}  // namespace tavro
