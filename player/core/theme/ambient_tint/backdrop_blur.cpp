/*
 * Shrinks an image, blurs it with box passes and keeps the results in a least-recently-used cache.
 * loadBlurredBackdrop ties the parts together: it asks the shared cache first, awaits the decoded
 * image on a miss, blurs on a pool thread and stores the answer. The cache has no lock; the worker
 * lambda touches just its own captures, and both cache calls stay in the coroutine body.
 */
#include "player/core/theme/ambient_tint/backdrop_blur.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace tavro {

namespace {

// The shrunk image is blurred by about this many of its own pixels.
constexpr double kSmallSigma = 3.0;

// Widths of three box passes whose sum approximates a Gaussian of `sigma`.
std::array<int, 3> boxWidths(double sigma) {
    constexpr int n = 3;
    // For sigma 3 the ideal width is sqrt(37), about 6.08; 6 is even, so lower becomes 5 and upper
    // 7. m is then 1.5, which rounds to 2 and gives 5, 5, 7. Widths stay odd so that a window has
    // a centre pixel.
    const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1.0);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    lower = std::max(lower, 1);
    const int upper = lower + 2;
    const double m = (12.0 * sigma * sigma - n * lower * lower - 4.0 * n * lower - 3.0 * n) / (-4.0 * lower - 4.0);
    const int lowerCount = int(std::lround(m));
    std::array<int, 3> out{};
    for (int i = 0; i < n; ++i) out[i] = i < lowerCount ? lower : upper;
    return out;
}

// One box pass along rows (`horizontal`) or columns of premultiplied ARGB,
// with transparent pixels beyond the edges.
void boxPass(const QImage& from, QImage& to, int radius, bool horizontal) {
    const int w = from.width();
    const int h = from.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    const int window = 2 * radius + 1;
    const auto at = [&](const QImage& image, int line, int i) -> const QRgb& {
        return horizontal ? reinterpret_cast<const QRgb*>(image.constScanLine(line))[i]
                          : reinterpret_cast<const QRgb*>(image.constScanLine(i))[line];
    };
    for (int line = 0; line < lines; ++line) {
        int a = 0, r = 0, g = 0, b = 0;
        const auto add = [&](int i, int sign) {
            if (i < 0 || i >= length) return;
            const QRgb p = at(from, line, i);
            a += sign * qAlpha(p);
            r += sign * qRed(p);
            g += sign * qGreen(p);
            b += sign * qBlue(p);
        };
        for (int i = -radius; i <= radius; ++i) add(i, 1);
        for (int i = 0; i < length; ++i) {
            QRgb& out = horizontal ? reinterpret_cast<QRgb*>(to.scanLine(line))[i]
                                   : reinterpret_cast<QRgb*>(to.scanLine(i))[line];
            // The divisor stays the full window at the rim, which is what makes the outside
            // transparent: with radius 2, the first pixel of an opaque row gets alpha 3 * 255 / 5
            // = 153.
            out = qRgba(r / window, g / window, b / window, a / window);
            // Sliding the sums keeps the cost per pixel independent of the radius. Source pixels
            // are still read after output has been written, so from and to must be different
            // images.
            add(i - radius, -1);
            add(i + radius + 1, 1);
        }
    }
}

}  // namespace

QImage blurBackdrop(const QImage& image, double sigma) {
    if (image.isNull() || image.width() < 1 || image.height() < 1) return {};
    const double shrink = std::max(1.0, sigma / kSmallSigma);
    // An 800x600 image at sigma 40 shrinks by 13.33 to 60x45 and is blurred there at sigma 3. The
    // minimum of 1 keeps a very thin image from losing a dimension.
    const QSize small(std::max(1, int(std::lround(image.width() / shrink))),
                      std::max(1, int(std::lround(image.height() / shrink))));
    QImage a = image.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                   .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage b(a.size(), QImage::Format_ARGB32_Premultiplied);
    const double smallSigma = sigma / shrink;
    if (smallSigma < 0.5) return a;
    for (const int width : boxWidths(smallSigma)) {
        const int radius = (width - 1) / 2;
        if (radius < 1) continue;
        boxPass(a, b, radius, true);
        boxPass(b, a, radius, false);
    }
    return a;
}

QImage BlurredBackdropCache::get(const QString& key) {
    const auto it = index_.find(key);
    if (it == index_.end()) return {};
    // Splicing relinks the node without invalidating its iterator, so the index needs no update.
    order_.splice(order_.end(), order_, it.value());
    return order_.back().second;
}

void BlurredBackdropCache::put(const QString& key, QImage image) {
    if (const auto it = index_.find(key); it != index_.end()) {
        order_.erase(it.value());
        index_.erase(it);
    }
    order_.emplace_back(key, std::move(image));
    index_.insert(key, std::prev(order_.end()));
    while (int(order_.size()) > capacity) {
        const QString oldest = order_.front().first;  // a copy: the entry goes next
        index_.remove(oldest);
        order_.pop_front();
    }
}

BlurredBackdropCache& blurredBackdropCache() {
    static BlurredBackdropCache cache;
    return cache;
}

QCoro::Task<QImage> loadBlurredBackdrop(ImageCache& cache, ImageFetch fetch, int width, QString key, double sigma) {
    // A null image counts as a miss. The lookup compares the key alone, so it has to differ
    // wherever width or sigma should give a different picture.
    if (QImage hit = blurredBackdropCache().get(key); !hit.isNull()) co_return hit;
    const QImage decoded = co_await cache.image(std::move(fetch), width);
    QFuture<QImage> work = QtConcurrent::run([decoded, sigma] { return blurBackdrop(decoded, sigma); });
    QImage blurred = co_await work;
    blurredBackdropCache().put(key, blurred);
    co_return blurred;
}

}  // namespace tavro
