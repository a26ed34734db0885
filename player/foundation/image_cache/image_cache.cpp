/*
 * Keeps encoded images as files in one folder and gets missing or stale ones over HTTP. image()
 * decodes what bytes() returns; bytes() reads the disk or goes through joinFetch(), where callers
 * for one file share a flight, to fetchAndStore(). entries_ holds the fetch and use times that
 * decide staleness and eviction, and is saved to the index with a delay. File reads, image writes
 * and decoding of images run on worker threads, and alive_ tells a resumed coroutine whether the
 * cache still exists.
 */
#include "player/foundation/image_cache/image_cache.h"

#include "player/foundation/async/shared_future.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>

namespace tavro {

using namespace std::chrono_literals;

namespace {

const char* const indexFileName = "index.json";

bool isCredentialParameter(const QString& name) {
    static const QStringList names{QStringLiteral("token"), QStringLiteral("api_key"), QStringLiteral("apikey"),
                                   QStringLiteral("x-plex-token")};
    return names.contains(name.toLower());
}

// Makes a key independent of the login used: a query of "w=300&token=abc" becomes "w=300", so a
// new token still finds the same file. A key that is not an absolute URL is returned unchanged.
QString withoutCredentials(const QString& key) {
    QUrl url(key, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return key;
    url.setUserInfo(QString());
    if (url.hasQuery()) {
        QUrlQuery query(url);
        QUrlQuery kept;
        // Names are decoded before the test, so "%74oken" counts as "token"; the kept pairs stay
        // encoded as they came.
        for (const auto& [name, value] : query.queryItems(QUrl::FullyEncoded))
            if (!isCredentialParameter(QUrl::fromPercentEncoding(name.toUtf8()))) kept.addQueryItem(name, value);
        url.setQuery(kept.isEmpty() ? QString() : kept.query(QUrl::FullyEncoded), QUrl::StrictMode);
        if (kept.isEmpty()) url.setQuery(QString());
    }
    return url.toString(QUrl::FullyEncoded);
}

bool fetchableUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

// A missing or unreadable file gives the same empty result as an empty one; bytes() takes either
// as a lost image.
QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);  // a temporary file renamed over the target on commit
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QImage decode(const QByteArray& bytes, std::optional<int> width) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(256);  // MiB
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Scales down only. 2000x3000 at width 500 gives height 750; the product is taken in 64 bits,
    // and a very flat image keeps at least one row.
    if (width && size.isValid() && size.width() > *width) {
        const int height = std::max(1, int(qint64(size.height()) * *width / std::max(1, size.width())));
        reader.setScaledSize(QSize(*width, height));
    }
    return reader.read();
}

QString defaultDirectory(const QString& name) {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + u'/' + name;
}

}  // namespace

struct ImageCache::Flight {
    std::unique_ptr<SingleFlight<QByteArray>> run;
};

ImageCache::ImageCache(ImageCacheConfig config, QString directory, Clock& clock, TimerFactory& timers)
    : config_(std::move(config)),
      directory_(std::move(directory)),
      clock_(clock),
      timers_(timers),
      fetches_(std::max(1, config_.maxConcurrentFetches)),
      alive_(std::make_shared<bool>(true)) {
    // There are as many clients as fetch permits, so whoever holds a permit finds an idle client.
    // A configured count below 1 is raised to 1 in both places.
    for (int i = 0; i < std::max(1, config_.maxConcurrentFetches); ++i) {
        clients_.push_back(std::make_unique<HttpClient>(nullptr, timers_));
        idleClients_.push_back(clients_.back().get());
    }
    QDir().mkpath(directory_);
    loadIndex();
}

ImageCache::~ImageCache() {
    *alive_ = false;
    // A pending timer means changes not yet written; without this they would be lost.
    if (indexTimer_) flushIndex();
}

QString ImageCache::storageKey(const ImageFetch& fetch) {
    // An empty cache key counts as none; otherwise all images with an empty key would share one
    // file.
    if (fetch.cacheKey && !fetch.cacheKey->isEmpty()) return withoutCredentials(*fetch.cacheKey);
    return withoutCredentials(fetch.url.toString(QUrl::FullyEncoded));
}

QString ImageCache::fileNameFor(const QString& storageKey) {
    // The hash has a fixed length and only hex digits, so slashes or a very long key can't upset
    // the path.
    return QString::fromLatin1(QCryptographicHash::hash(storageKey.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// An unreadable or malformed index gives an empty object, so the cache starts with no entries.
// Files on disk that the index doesn't list are not picked up.
void ImageCache::loadIndex() {
    const QByteArray raw = readFile(directory_ + u'/' + QLatin1String(indexFileName));
    const QJsonObject index = QJsonDocument::fromJson(raw).object();
    for (auto it = index.begin(); it != index.end(); ++it) {
        const QJsonObject e = it.value().toObject();
        if (!QFile::exists(directory_ + u'/' + it.key())) continue;
        entries_.insert(it.key(), Entry{qint64(e.value(u"f").toDouble()), qint64(e.value(u"u").toDouble())});
    }
}

void ImageCache::flushIndex() {
    // An empty timer means no write is pending, so the next change can schedule one.
    indexTimer_.reset();
    QJsonObject index;
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it)
        index.insert(it.key(), QJsonObject{{QStringLiteral("f"), double(it->fetchedAtMs)},
                                           {QStringLiteral("u"), double(it->lastUsedMs)}});
    if (!writeFileAtomically(directory_ + u'/' + QLatin1String(indexFileName),
                             QJsonDocument(index).toJson(QJsonDocument::Compact)))
        qWarning().noquote() << QStringLiteral("[ImageCache] Could not write the index of ") + config_.name;
}

void ImageCache::scheduleIndexWrite() {
    // A pending write is not pushed back by further changes: a burst is saved once, about a second
    // after its first change.
    if (indexTimer_) return;
    std::weak_ptr<bool> alive = alive_;
    indexTimer_ = timers_.singleShot(1s, [this, alive] {
        auto a = alive.lock();
        if (a && *a) flushIndex();
    });
}

void ImageCache::dropFile(QString fileName) {
    entries_.remove(fileName);
    QFile::remove(directory_ + u'/' + fileName);
    scheduleIndexWrite();
}

void ImageCache::remove(const QString& storageKey) {
    dropFile(fileNameFor(storageKey));
}

void ImageCache::evict() {
    // Each round scans all entries for the smallest use time. With a limit of 500, storing image
    // 501 drops one.
    while (entries_.size() > config_.maxObjects) {
        auto oldest = entries_.cbegin();
        for (auto it = entries_.cbegin(); it != entries_.cend(); ++it)
            if (it->lastUsedMs < oldest->lastUsedMs) oldest = it;
        dropFile(oldest.key());
    }
}

QCoro::Task<QByteArray> ImageCache::bytes(ImageFetch fetch) {
    QUrl url = fetch.url;
    if (!fetchableUrl(url))
        throw ImageCacheError(ImageCacheFailure::unsupportedUrl,
                              QStringLiteral("only http and https images are fetched"));
    url.setUserInfo(QString());
    const QString fileName = fileNameFor(storageKey(fetch));
    const QString path = directory_ + u'/' + fileName;
    std::weak_ptr<bool> alive = alive_;

    auto found = entries_.find(fileName);
    if (found != entries_.end()) {
        // Marked as used before the read, so an eviction during the wait is less likely to pick
        // this image.
        found->lastUsedMs = clock_.nowMs();
        // Worked out before the first wait, since entries_ may change meanwhile and leave the
        // iterator dangling. An age equal to the period already counts as stale.
        const bool stale = clock_.nowMs() - found->fetchedAtMs >= qint64(config_.stalePeriod.count()) * 1000;
        scheduleIndexWrite();
        QByteArray kept = co_await QtConcurrent::run(readFile, path);
        auto a = alive.lock();
        if (!a || !*a) co_return kept;
        // The index lists the image but its file gives nothing; the entry goes and the image is
        // fetched below.
        if (kept.isEmpty()) {
            dropFile(fileName);
        } else if (!stale) {
            co_return kept;
        } else {
            try {
                co_return co_await joinFetch(url, fetch.headers, fileName);
            } catch (const ImageCacheError&) {
                co_return kept;  // a stale image beats none
            }
        }
    }
    co_return co_await joinFetch(url, fetch.headers, fileName);
}

// The first caller's address and headers serve everyone who joins the flight. The arguments are
// references and fileName is read after the wait, so the caller must keep them alive until the
// task ends, as bytes() does by awaiting it directly.
QCoro::Task<QByteArray> ImageCache::joinFetch(const QUrl& url, const HttpHeaders& headers, const QString& fileName) {
    auto flight = flights_.value(fileName);
    if (!flight) {
        flight = std::make_shared<Flight>();
        flight->run = std::make_unique<SingleFlight<QByteArray>>(
            [this, url, headers, fileName] { return fetchAndStore(url, headers, fileName); });
        flights_.insert(fileName, flight);
    }
    std::weak_ptr<bool> alive = alive_;
    std::exception_ptr failure;
    QByteArray result;
    try {
        result = co_await flight->run->run();
    } catch (...) {
        // Held back so that the flight is cleared from the map after a failure too, before the
        // error goes on to the caller.
        failure = std::current_exception();
    }
    auto a = alive.lock();
    // Several callers resume from one flight and the first may already have removed it. The
    // comparison keeps a later one from removing a newer flight for the same file.
    if (a && *a && flights_.value(fileName) == flight && !flight->run->isRunning()) flights_.remove(fileName);
    if (failure) std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<QByteArray> ImageCache::fetchAndStore(QUrl url, HttpHeaders headers, QString fileName) {
    std::weak_ptr<bool> alive = alive_;
    auto permit = co_await fetches_.acquire();
    HttpClientRequest request;
    request.url = url;
    request.headers = headers;
    request.timeout = config_.fetchTimeout;
    request.maxBodyBytes = config_.maxBodyBytes;
    HttpClient* client = idleClients_.back();
    idleClients_.pop_back();
    HttpClientResponse response;
    std::optional<QString> failure;
    try {
        response = co_await client->send(request);
    } catch (const std::exception& error) {
        // Kept instead of thrown on, so that the client and the permit are given back first.
        failure = QString::fromUtf8(error.what());
    }
    {
        auto a = alive.lock();
        if (!a || !*a) throw ImageCacheError(ImageCacheFailure::fetchFailed, QStringLiteral("the cache is gone"));
    }
    // The client goes back before the permit: a waiter let in by the release takes the last idle
    // client and must find one.
    idleClients_.push_back(client);
    // The permit covers the network part only; the disk write doesn't hold up other fetches.
    permit.release();
    if (failure) throw ImageCacheError(ImageCacheFailure::fetchFailed, *failure);
    if (response.body.isEmpty())
        throw ImageCacheError(ImageCacheFailure::fetchFailed, QStringLiteral("empty image body"));
    const QString path = directory_ + u'/' + fileName;
    const QByteArray body = response.body;
    const bool written = co_await QtConcurrent::run(writeFileAtomically, path, body);
    auto a = alive.lock();
    if (!a || !*a) co_return body;
    // The caller still gets the image; without a new entry, a later request tries to fetch it
    // again.
    if (!written) {
        qWarning().noquote() << QStringLiteral("[ImageCache] Could not store an image of ") + config_.name;
        co_return body;
    }
    const qint64 now = clock_.nowMs();
    // Both times start at now, which restarts the stale period and makes the new image the most
    // recently used when evict() runs.
    entries_.insert(fileName, Entry{now, now});
    evict();
    scheduleIndexWrite();
    co_return body;
}

QCoro::Task<QImage> ImageCache::image(ImageFetch fetch, std::optional<int> decodeWidth) {
    // Computed before fetch is moved away, as the name is needed again if decoding fails.
    const QString fileName = fileNameFor(storageKey(fetch));
    std::weak_ptr<bool> alive = alive_;
    const QByteArray encoded = co_await bytes(std::move(fetch));
    QImage decoded = co_await QtConcurrent::run(decode, encoded, decodeWidth);
    if (decoded.isNull()) {
        auto a = alive.lock();
        // Bytes that don't decode, such as an error page sent as an image, would otherwise be
        // served from disk until stale; dropping them makes the next request fetch again.
        if (a && *a) dropFile(fileName);
        throw ImageCacheError(ImageCacheFailure::undecodable, QStringLiteral("the image could not be decoded"));
    }
    co_return decoded;
}

namespace {

// Kept for the life of the process (never destroyed, so no network object
// outlives the application); the index is written when the application quits.
ImageCache& sharedCache(const QString& name, int maxObjects) {
    auto* cache = new ImageCache(ImageCacheConfig{name, maxObjects}, defaultDirectory(name));
    // These caches are never destroyed, so their destructor can't save a pending index. The first
    // use must come after the application object exists for this write to be hooked up.
    if (auto* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, [cache] { cache->flushIndex(); });
    return *cache;
}

}  // namespace

ImageCache& posterCache() {
    // The static reference is set once, so later calls return the same cache instead of building a
    // second one over the same folder.
    static ImageCache& cache = sharedCache(QStringLiteral("posterCache"), 500);
    return cache;
}

ImageCache& backdropCache() {
    static ImageCache& cache = sharedCache(QStringLiteral("backdropCache"), 200);
    return cache;
}

ImageCache& episodeThumbnailCache() {
    static ImageCache& cache = sharedCache(QStringLiteral("episodeThumbnailCache"), 1000);
    return cache;
}

ImageCache& artworkCache(ArtworkCacheKind kind) {
    switch (kind) {
    case ArtworkCacheKind::poster: return posterCache();
    case ArtworkCacheKind::backdrop: return backdropCache();
    case ArtworkCacheKind::episodeThumbnail: return episodeThumbnailCache();
    }
    // Reached only by a value outside the enumeration.
    return posterCache();
}

}  // namespace tavro
