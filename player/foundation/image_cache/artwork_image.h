#pragma once

// Artwork on screen. Views never see an image's address or headers: view
// models hand them an opaque `ArtworkSource`, and `ArtworkImage` loads it
// through one of the image caches at the width it is shown at.
#include "player/foundation/image_cache/image_cache.h"

#include <QImage>
#include <QMetaType>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace tavro {

class ArtworkSource {
    Q_GADGET
    Q_PROPERTY(bool valid READ isValid)

public:
    ArtworkSource() = default;
    explicit ArtworkSource(ImageFetch fetch) : fetch_(std::make_shared<const ImageFetch>(std::move(fetch))) {}
    // A plain address without headers (episode stills).
    static ArtworkSource fromUrl(const QString& url);

    bool isValid() const { return fetch_ != nullptr; }
    const ImageFetch* fetch() const { return fetch_.get(); }

    friend bool operator==(const ArtworkSource& a, const ArtworkSource& b) {
        if (!a.fetch_ || !b.fetch_) return a.fetch_ == b.fetch_;
        return a.fetch_->url == b.fetch_->url && a.fetch_->cacheKey == b.fetch_->cacheKey &&
               a.fetch_->headers == b.fetch_->headers;
    }

private:
    std::shared_ptr<const ImageFetch> fetch_;
};

class ArtworkImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tavro::ArtworkSource source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(Cache cache READ cache WRITE setCache NOTIFY cacheChanged)
    Q_PROPERTY(int maxDecodeWidth READ maxDecodeWidth WRITE setMaxDecodeWidth NOTIFY maxDecodeWidthChanged)
    Q_PROPERTY(FillMode fillMode READ fillMode WRITE setFillMode NOTIFY fillModeChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)

public:
    enum class Cache { Poster, Backdrop, EpisodeThumbnail };
    Q_ENUM(Cache)
    enum class FillMode { Cover, Contain };
    Q_ENUM(FillMode)
    enum class Status { Null, Loading, Ready, Error };
    Q_ENUM(Status)

    explicit ArtworkImage(QQuickItem* parent = nullptr);
    ~ArtworkImage() override;

    ArtworkSource source() const { return source_; }
    void setSource(const ArtworkSource& source);
    Cache cache() const { return cache_; }
    void setCache(Cache cache);
    int maxDecodeWidth() const { return maxDecodeWidth_; }
    void setMaxDecodeWidth(int width);
    FillMode fillMode() const { return fillMode_; }
    void setFillMode(FillMode mode);
    Status status() const { return status_; }

    // Tests and benchmarks point the items at their own caches.
    static void setCacheOverride(ImageCache* cache);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void sourceChanged();
    void cacheChanged();
    void maxDecodeWidthChanged();
    void fillModeChanged();
    void statusChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void componentComplete() override;

private:
    void reload();
    void setStatus(Status status);

    ArtworkSource source_;
    Cache cache_ = Cache::Poster;
    int maxDecodeWidth_ = 500;
    FillMode fillMode_ = FillMode::Cover;
    Status status_ = Status::Null;
    QImage image_;
    std::optional<int> loadedWidth_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<bool> alive_;
};

// Registers ArtworkImage as "Tavro.Artwork" 1.0 for QML; called once at start-up.
void registerArtworkQmlTypes();

}  // namespace tavro

Q_DECLARE_METATYPE(tavro::ArtworkSource)
