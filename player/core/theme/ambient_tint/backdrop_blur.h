#pragma once

// The heavy blur behind every page. A true Gaussian of sigma 40 over a
// window-sized image costs far too much in software, so the image is first
// shrunk until the blur's radius is a few pixels, blurred there with three
// box passes (close to a Gaussian) and drawn scaled up: the result is as
// smooth as the full blur, since everything it keeps is low frequency.
// Edges are "decal": outside the image counts as transparent, so the blurred
// rim fades out instead of smearing its last row.
#include "player/foundation/image_cache/image_cache.h"

#include <QHash>
#include <QImage>
#include <QString>

#include <QCoro/QCoroTask>

#include <list>

namespace tavro {

// `image` blurred by `sigma` pixels of its own size; the answer is smaller
// than the input (premultiplied ARGB) and meant to be drawn stretched over
// the input's box. A null or empty image gives a null image.
QImage blurBackdrop(const QImage& image, double sigma);

// Blurred images per layer key, the most recent few kept (each is small).
class BlurredBackdropCache {
public:
    static constexpr int capacity = 8;
    QImage get(const QString& key);
    void put(const QString& key, QImage image);
    int size() const { return int(order_.size()); }

private:
    using Entry = std::pair<QString, QImage>;
    std::list<Entry> order_;  // oldest first
    QHash<QString, std::list<Entry>::iterator> index_;
};

BlurredBackdropCache& blurredBackdropCache();

// The artwork of `fetch` from `cache` at `width`, blurred on a worker thread
// and kept under `key`. Throws ImageCacheError when the image cannot be had.
QCoro::Task<QImage> loadBlurredBackdrop(ImageCache& cache, ImageFetch fetch, int width, QString key, double sigma);

}  // namespace tavro
