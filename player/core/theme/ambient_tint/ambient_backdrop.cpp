/*
 * Carries artwork from the items that show it to a blurred picture behind the page.
 * BackdropPublisher turns its artwork into a BackdropSource and hands it to the provider
 * container, AmbientBackdropModel observes the controller there, and AmbientArtworkLayer loads,
 * blurs and paints an ArtworkSource. Setters, completion, width and window changes all lead to the
 * layer's one reload, which starts a coroutine. Because that coroutine can outlast the layer or be
 * overtaken by a newer request, it checks a shared alive flag and a generation number before it
 * stores its result.
 */
#include "player/core/theme/ambient_tint/ambient_backdrop.h"

#include "player/core/theme/ambient_tint/backdrop_blur.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/image_cache/artwork_decode_width.h"

#include <QPainter>

namespace tavro {

BackdropSource backdropSourceOf(const ArtworkSource& artwork) {
    BackdropSource source;
    const ImageFetch* fetch = artwork.fetch();
    if (!fetch) return source;
    source.url = fetch->url.toString();
    source.cacheKey = fetch->cacheKey;
    // The layer is identified by the cache key where there is one, else by the URL.
    source.layerKey = fetch->cacheKey.value_or(fetch->url.toString());
    for (const auto& [name, value] : fetch->headers.fields())
        source.headers.insert(QString::fromUtf8(name), QString::fromUtf8(value));
    return source;
}

ArtworkSource artworkOf(const BackdropSource& source) {
    // The URL is optional and is dereferenced below, so a source without artwork has to leave
    // here.
    if (!source.hasArtwork()) return {};
    ImageFetch fetch;
    fetch.url = QUrl(*source.url);
    fetch.cacheKey = source.cacheKey;
    for (auto it = source.headers.cbegin(); it != source.headers.cend(); ++it)
        fetch.headers.add(it.key().toUtf8(), it.value().toUtf8());
    return ArtworkSource(std::move(fetch));
}

QString ambientLayerKey(const BackdropSource& source) {
    if (!source.hasArtwork()) return QStringLiteral("ambient-fallback");
    return QStringLiteral("ambient-") + source.layerKey.value_or(*source.url);
}

void AmbientBackdropModel::classBegin() {
    ProviderContainer* container = ProviderScope::of(this);
    if (!container) return;
    source_.observe(*container, ambientBackdropControllerProvider, this, &AmbientBackdropModel::changed);
}

AmbientArtworkLayer::AmbientArtworkLayer(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAcceptedMouseButtons(Qt::NoButton);
}

// A load still waiting holds a raw pointer to this layer and reads the flag before using it.
AmbientArtworkLayer::~AmbientArtworkLayer() {
    *alive_ = false;
}

void AmbientArtworkLayer::setSource(const ArtworkSource& source) {
    if (source_ == source) return;
    source_ = source;
    Q_EMIT sourceChanged();
    reload();
}

void AmbientArtworkLayer::setBlurSigma(double sigma) {
    if (blurSigma_ == sigma) return;
    blurSigma_ = sigma;
    Q_EMIT blurSigmaChanged();
    reload();
}

void AmbientArtworkLayer::componentComplete() {
    QQuickPaintedItem::componentComplete();
    reload();
}

void AmbientArtworkLayer::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // Height alone does not enter the load key; paint fits the same image to the new box.
    if (newGeometry.width() != oldGeometry.width()) reload();
}

void AmbientArtworkLayer::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemSceneChange) reload();  // the decode width follows the window
}

void AmbientArtworkLayer::reload() {
    // Properties set while the item is being created load nothing; componentComplete then starts a
    // single load with all of them in place.
    if (!isComponentComplete()) return;
    const ImageFetch* fetch = source_.fetch();
    const std::optional<int> width = viewportDecodeWidth(this);
    if (!fetch || !width) {
        // Taking a new number makes a load still under way drop its result, so it cannot fill the
        // layer just emptied. Clearing the key lets the same artwork load again later.
        ++generation_;
        const bool had = !image_.isNull();
        image_ = QImage();
        loadedKey_.clear();
        if (had) Q_EMIT readyChanged();
        update();
        return;
    }
    // Width and blur are part of the key because the stored image depends on both: cache key "a1"
    // at width 640 and sigma 24 gives "a1@640/24".
    const QString key = fetch->cacheKey.value_or(fetch->url.toString()) + u'@' + QString::number(*width) + u'/' +
                        QString::number(blurSigma_);
    if (key == loadedKey_) return;
    const std::uint64_t generation = ++generation_;
    std::weak_ptr<bool> alive = alive_;
    ImageFetch request = *fetch;
    const int decodeWidth = *width;
    const double sigma = blurSigma_;
    spawnGuarded(QStringLiteral("ambient backdrop"), [this, alive, generation, request, decodeWidth, key,
                                                      sigma]() -> QCoro::Task<void> {
        QImage blurred;
        try {
            // Captures are const in a lambda that is not mutable, so only local copies can be
            // moved from.
            ImageFetch fetchCopy = request;
            QString keyCopy = key;
            blurred = co_await loadBlurredBackdrop(backdropCache(), std::move(fetchCopy), decodeWidth,
                                                   std::move(keyCopy), sigma);
        } catch (const ImageCacheError&) {
            // No artwork: the layer stays empty over the tinted ground.
        }
        // No member may be touched before this check, as the layer can have been destroyed during
        // the wait.
        auto a = alive.lock();
        if (!a || !*a || generation != generation_) co_return;
        const bool had = !image_.isNull();
        image_ = blurred;
        // Recorded after a failed load as well, so a reload with the same key does not ask again.
        loadedKey_ = key;
        if (had != !image_.isNull()) Q_EMIT readyChanged();
        update();
    });
}

void AmbientArtworkLayer::paint(QPainter* painter) {
    if (image_.isNull() || width() <= 0 || height() <= 0) return;
    const QSizeF box = size();
    // Covers the box and keeps the proportions: a 200x100 image in a 400x400 box is drawn 800x400
    // with its left edge at -200, and the clip cuts off the overhang on both sides.
    const QSizeF drawn = QSizeF(image_.size()).scaled(box, Qt::KeepAspectRatioByExpanding);
    const QRectF target((box.width() - drawn.width()) / 2, (box.height() - drawn.height()) / 2, drawn.width(),
                        drawn.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipRect(QRectF(QPointF(0, 0), box));
    painter->drawImage(target, image_);
}

void BackdropPublisher::setSource(const ArtworkSource& source) {
    if (source_ == source) return;
    source_ = source;
    Q_EMIT sourceChanged();
    publish();
}

void BackdropPublisher::setPublishes(bool publishes) {
    if (publishes_ == publishes) return;
    publishes_ = publishes;
    Q_EMIT publishesChanged();
    publish();
}

// Runs before the properties are set, so the container is known by the time componentComplete
// publishes.
void BackdropPublisher::classBegin() {
    container_ = ProviderScope::of(this);
}

void BackdropPublisher::componentComplete() {
    complete_ = true;
    publish();
}

void BackdropPublisher::publish() {
    // The setters call this in any state; until the item is complete, in a container and set to
    // publish, nothing goes out.
    if (!complete_ || !container_ || !publishes_) return;
    publishBackdropSource(*container_, this, backdropSourceOf(source_));
}

void BackdropPublisher::hover() {
    // Hovering does not depend on `publishes_`, so an item that publishes no source of its own can
    // still offer one under the pointer.
    if (container_ && source_.isValid()) publishBackdropHover(*container_, backdropSourceOf(source_));
}

void BackdropPublisher::unhover() {
    if (!container_) return;
    // Passes this item's own source along, so the request names the hover that is ending.
    container_->notifier(ambientBackdropControllerProvider)->clearHoverIf(backdropSourceOf(source_));
}

}  // namespace tavro
