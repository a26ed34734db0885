/*
 * Loads artwork through an image cache and paints it fitted to the item's box. Setters, a growing
 * width and the end of QML creation lead to reload(), which picks a decode width and starts a
 * coroutine on the cache. The result comes back into image_ and loadedWidth_, and paint() draws
 * it. generation_ marks the newest load and alive_ tells a finished load whether the item still
 * exists.
 */
#include "player/foundation/image_cache/artwork_image.h"

#include "player/foundation/async/spawn.h"
#include "player/foundation/image_cache/artwork_decode_width.h"

#include <QPainter>
#include <QQmlEngine>
#include <QQuickWindow>

namespace tavro {

namespace {

// Returns a reference to the static pointer, so the setter assigns through it; null means the
// shared caches are used.
ImageCache*& cacheOverride() {
    static ImageCache* cache = nullptr;
    return cache;
}

}  // namespace

ArtworkSource ArtworkSource::fromUrl(const QString& url) {
    if (url.isEmpty()) return {};
    return ArtworkSource(ImageFetch{QUrl(url), std::nullopt, {}});
}

ArtworkImage::ArtworkImage(QQuickItem* parent) : QQuickPaintedItem(parent), alive_(std::make_shared<bool>(true)) {
    setAcceptedMouseButtons(Qt::NoButton);
}

ArtworkImage::~ArtworkImage() {
    *alive_ = false;
}

void ArtworkImage::setCacheOverride(ImageCache* cache) {
    cacheOverride() = cache;
}

// Sources compare by content, so an equal source handed over again keeps the picture. Dropping
// image_ first makes reload() report Loading, and clearing loadedWidth_ keeps its "wide enough"
// test from holding on to the old picture.
void ArtworkImage::setSource(const ArtworkSource& source) {
    if (source_ == source) return;
    source_ = source;
    Q_EMIT sourceChanged();
    image_ = QImage();
    loadedWidth_.reset();
    reload();
}

void ArtworkImage::setCache(Cache cache) {
    if (cache_ == cache) return;
    cache_ = cache;
    Q_EMIT cacheChanged();
    reload();
}

void ArtworkImage::setMaxDecodeWidth(int width) {
    if (maxDecodeWidth_ == width) return;
    maxDecodeWidth_ = width;
    Q_EMIT maxDecodeWidthChanged();
    reload();
}

void ArtworkImage::setFillMode(FillMode mode) {
    if (fillMode_ == mode) return;
    fillMode_ = mode;
    Q_EMIT fillModeChanged();
    update();
}

void ArtworkImage::setStatus(Status status) {
    if (status_ == status) return;
    status_ = status;
    Q_EMIT statusChanged();
}

void ArtworkImage::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() > oldGeometry.width()) reload();  // a wider place may need more pixels
}

void ArtworkImage::componentComplete() {
    QQuickPaintedItem::componentComplete();
    reload();
}

void ArtworkImage::reload() {
    // QML sets properties one by one during creation; componentComplete() makes the first real
    // call, with all of them in place.
    if (!isComponentComplete()) return;
    const ImageFetch* fetch = source_.fetch();
    if (!fetch) {
        // Outdates a load still under way, which would otherwise bring back the picture of the
        // removed source.
        ++generation_;
        image_ = QImage();
        setStatus(Status::Null);
        update();
        return;
    }
    const double ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const auto width = artworkDecodeWidth(maxDecodeWidth_, this->width(), ratio);
    if (!width) return;  // not laid out yet
    // An image loaded at 512 also serves a place that needs 256, so shrinking loads nothing.
    if (status_ == Status::Ready && loadedWidth_ && *loadedWidth_ >= *width) return;
    const std::uint64_t generation = ++generation_;
    // While a picture is shown, the status stays as it is and the old picture remains until the
    // wider one arrives.
    setStatus(image_.isNull() ? Status::Loading : status_);
    ImageCache& cache = cacheOverride() ? *cacheOverride()
                                        : artworkCache(cache_ == Cache::Poster     ? ArtworkCacheKind::poster
                                                       : cache_ == Cache::Backdrop ? ArtworkCacheKind::backdrop
                                                                                   : ArtworkCacheKind::episodeThumbnail);
    std::weak_ptr<bool> alive = alive_;
    ImageFetch request = *fetch;
    spawnGuarded(QStringLiteral("artwork load"),
                 [this, alive, generation, &cache, request, width]() -> QCoro::Task<void> {
                     QImage loaded;
                     bool failed = false;
                     try {
                         loaded = co_await cache.image(request, width);
                     } catch (const ImageCacheError&) {
                         failed = true;
                     }
                     auto a = alive.lock();
                     // The alive test must come first: generation_ belongs to the item and can't
                     // be read once that is destroyed. A differing generation means a newer
                     // reload() has taken over.
                     if (!a || !*a || generation != generation_) co_return;
                     if (failed) {
                         setStatus(Status::Error);
                         co_return;
                     }
                     image_ = loaded;
                     // Records the width asked for, not the image's own: a picture narrower than
                     // that would otherwise be loaded again on each reload.
                     loadedWidth_ = width;
                     setStatus(Status::Ready);
                     update();
                 });
}

void ArtworkImage::paint(QPainter* painter) {
    if (image_.isNull() || width() <= 0 || height() <= 0) return;
    const QSizeF box = size();
    // A 200x300 image in a 100x100 box becomes 100x150 at y -25 with Cover, the overflow cut by
    // the clip below; with Contain it is about 67x100 at x 17.
    QSizeF drawn = QSizeF(image_.size()).scaled(
        box, fillMode_ == FillMode::Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    const QRectF target((box.width() - drawn.width()) / 2, (box.height() - drawn.height()) / 2, drawn.width(),
                        drawn.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipRect(QRectF(QPointF(0, 0), box));
    painter->drawImage(target, image_);
}

void registerArtworkQmlTypes() {
    static const bool registered = [] {
        qmlRegisterType<ArtworkImage>("Tavro.Artwork", 1, 0, "ArtworkImage");
        return true;
    }();
    Q_UNUSED(registered);
}

}  // namespace tavro
