/*
 * Turns the artwork behind the current screen into a dark colour pair. AmbientBackdropController
 * settles which source is shown; AmbientTintController listens to it, waits out the debounce and
 * asks tintForSourceProvider, which answers from the TintCache or runs the extractor: fetch the
 * bytes, decode them small, quantize, score. Decoding and quantizing run on worker threads, and a
 * failure there ends as an empty optional, which resolveAmbientTint replaces with the palette's
 * own colours.
 */
#include "player/core/theme/ambient_tint/ambient_tint.h"

#include "player/core/theme/color/hct.h"
#include "player/core/theme/color/score.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/async/timeout.h"
#include "player/foundation/image_cache/image_cache.h"
#include "player/foundation/state/clock_providers.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QImageReader>
#include <QtConcurrent>

#include <algorithm>

namespace tavro {

using namespace std::chrono_literals;

// Absent strings hash like empty ones and only the number of headers counts. Equal sources
// therefore hash alike, while two that differ only in a header's value share a hash and are told
// apart by operator==.
size_t qHash(const BackdropSource& s, size_t seed) {
    return ::qHashMulti(seed, s.url.value_or(QString()), s.layerKey.value_or(QString()), s.cacheKey.value_or(QString()),
                        s.headers.size());
}

AmbientTintColors AmbientTintColors::fromSeed(Argb seed) {
    const color::Hct hct = color::Hct::fromArgb(seed);
    // The limits keep the tint dark and muted whatever the artwork: a seed of chroma 60 and tone
    // 50 is solved at chroma 24 and tone 20, one of chroma 10 and tone 5 at chroma 10 and tone 14.
    const Argb colour = color::solveHct(hct.hue(), std::min(hct.chroma(), 24.0), std::clamp(hct.tone(), 14.0, 20.0));
    return {colour, colour};
}

AmbientTintColors AmbientTintColors::neutralFor(const TavroPalette& palette) {
    return {palette.background, palette.surface};
}

AmbientTintColors AmbientTintColors::lerp(const AmbientTintColors& a, const AmbientTintColors& b, double t) {
    if (t <= 0) return a;
    if (t >= 1) return b;
    return {lerpArgb(a.ground, b.ground, t), lerpArgb(a.surface, b.surface, t)};
}

AmbientTintColors resolveAmbientTint(const std::optional<AmbientTintColors>& tint, const TavroPalette& palette) {
    return tint && palette.ambientTint ? *tint : AmbientTintColors::neutralFor(palette);
}

std::optional<std::optional<AmbientTintColors>> TintCache::get(const QString& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    // Splicing relinks the node at the newest end without copying it, and list iterators survive
    // that, so the one in index_ stays valid.
    order_.splice(order_.end(), order_, it.value());
    return it.value()->second;
}

void TintCache::put(const QString& key, std::optional<AmbientTintColors> value) {
    // A key already present loses its old node first; otherwise order_ would hold it twice, and
    // evicting the older node would remove the index entry of the newer.
    if (auto it = index_.find(key); it != index_.end()) {
        order_.erase(it.value());
        index_.erase(it);
    }
    order_.emplace_back(key, value);
    index_.insert(key, std::prev(order_.end()));
    while (int(order_.size()) > capacity) {
        // The index goes first because its key is read from the node that pop_front destroys. With
        // 200 entries a new key makes 201, so one pass drops the oldest.
        index_.remove(order_.front().first);
        order_.pop_front();
    }
}

std::optional<Argb> tintFromPixelsNow(const std::vector<Argb>& pixels, const color::RandomSource& random) {
    if (pixels.empty()) return std::nullopt;
    const color::ColorPopulation colours = color::quantizeCelebi(pixels, 16, random);
    const std::vector<Argb> ranked = color::scoreColors(colours, {.desired = 1, .filter = true});
    if (ranked.empty()) return std::nullopt;
    if (color::Hct::fromArgb(ranked.front()).chroma() < 8) return std::nullopt;
    return ranked.front() | 0xFF000000u;
}

QCoro::Task<std::optional<Argb>> tintFromPixels(std::vector<Argb> pixels) {
    QFuture<std::optional<Argb>> work =
        QtConcurrent::run([pixels = std::move(pixels)] { return tintFromPixelsNow(pixels); });
    co_return co_await work;
}

std::optional<std::vector<Argb>> decodeArtworkPixels(const QByteArray& bytes) {
    if (bytes.isEmpty()) return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // A 64-pixel decode needs little; a hostile header announcing a huge
    // image is refused before anything is allocated.
    reader.setAllocationLimit(64);
    const QSize size = reader.size();
    if (size.isValid() && size.width() > 0 && size.height() > 0) {
        // The height follows the aspect ratio at width 64: 300 x 450 gives 64 x 96. A 1000 x 5
        // strip would round to 0 and is raised to 1, and a very tall image stops at 4096 rows.
        const int height = std::max(1, int(std::lround(64.0 * size.height() / size.width())));
        reader.setScaledSize(QSize(64, std::min(height, 4096)));
    }
    const QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    // This format stores bytes as red, green, blue, alpha on every platform and does not
    // premultiply, which the indexing of p below relies on.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    std::vector<Argb> pixels;
    pixels.reserve(size_t(rgba.width()) * size_t(rgba.height()));
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar* line = rgba.constScanLine(y);
        for (int x = 0; x < rgba.width(); ++x) {
            const uchar* p = line + 4 * x;
            // Mostly transparent pixels would bring in colours nobody sees. When every pixel is
            // skipped the result is an empty vector, not none.
            if (p[3] < 128) continue;
            // Packs 0xAARRGGBB with full alpha: red 20, green 60, blue 200 becomes 0xFF143CC8.
            pixels.push_back(0xFF000000u + Argb(p[0]) * 65536u + Argb(p[1]) * 256u + Argb(p[2]));
        }
    }
    return pixels;
}

QCoro::Task<std::optional<Argb>> extractTint(QByteArray bytes) {
    try {
        QFuture<std::optional<Argb>> work = QtConcurrent::run([bytes = std::move(bytes)]() -> std::optional<Argb> {
            // An empty result is thrown rather than returned, so the failure travels through the
            // future and is logged by the catch below.
            const auto pixels = decodeArtworkPixels(bytes);
            if (!pixels) throw std::runtime_error("the artwork does not decode");
            return tintFromPixelsNow(*pixels);
        });
        auto awaited = [](QFuture<std::optional<Argb>> f) -> QCoro::Task<std::optional<Argb>> { co_return co_await f; };
        co_return co_await withTimeout(awaited(work), 10s);
    } catch (const TimeoutError&) {
        qInfo().noquote() << QStringLiteral("[AmbientTint] extraction failed: artwork decode timed out after 10 s");
    } catch (const std::exception& e) {
        qInfo().noquote() << QStringLiteral("[AmbientTint] extraction failed: ") + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

const Provider<TintExtractor> tintExtractorProvider{"tintExtractorProvider", [](Ref) -> TintExtractor {
    return [](BackdropSource source) -> QCoro::Task<std::optional<Argb>> {
        if (!source.hasArtwork()) co_return std::nullopt;
        ImageFetch fetch;
        fetch.url = QUrl(*source.url);
        fetch.cacheKey = source.cacheKey;
        for (auto it = source.headers.cbegin(); it != source.headers.cend(); ++it)
            fetch.headers.add(it.key().toUtf8(), it.value().toUtf8());
        const QByteArray bytes = co_await backdropCache().bytes(fetch);
        co_return co_await extractTint(bytes);
    };
}};

const Provider<std::shared_ptr<TintCache>> tintCacheProvider{
    "tintCacheProvider", [](Ref) { return std::make_shared<TintCache>(); }};

const ProviderFamily<FutureProvider<std::optional<AmbientTintColors>>, BackdropSource> tintForSourceProvider{
    "tintForSourceProvider",
    [](Ref ref, BackdropSource source) -> QCoro::Task<std::optional<AmbientTintColors>> {
        if (!source.hasArtwork()) co_return std::nullopt;
        // cacheKey wins over the url, so one image served from two addresses is extracted once.
        const QString key = source.cacheKey.value_or(*source.url);
        auto cache = ref.read(tintCacheProvider);
        if (auto hit = cache->get(key)) co_return *hit;
        const TintExtractor extract = ref.read(tintExtractorProvider);
        std::optional<Argb> seed;
        try {
            seed = co_await extract(source);
        } catch (const std::exception& e) {
            qInfo().noquote() << QStringLiteral("[AmbientTint] ") + key + QStringLiteral(": ") +
                                     QString::fromUtf8(e.what());
        }
        std::optional<AmbientTintColors> colours;
        if (seed) colours = AmbientTintColors::fromSeed(*seed);
        cache->put(key, colours);
        co_return colours;
    },
    {.autoDispose = true}};

void AmbientBackdropController::setDefault(BackdropSource source) {
    default_ = std::move(source);
    apply();
}
void AmbientBackdropController::setHover(BackdropSource source) {
    hover_ = std::move(source);
    apply();
}
void AmbientBackdropController::clearHover() {
    if (!hover_) return;
    hover_.reset();
    apply();
}
void AmbientBackdropController::clearHoverIf(const BackdropSource& source) {
    if (hover_ && *hover_ == source) clearHover();
}
void AmbientBackdropController::apply() {
    BackdropSource shown = hover_ ? *hover_ : default_;
    // Publishing is skipped when the shown source does not change, for example when a default is
    // set under a hover.
    if (mounted() && state() == shown) return;
    setState(std::move(shown));
}

const NotifierProvider<AmbientBackdropController> ambientBackdropControllerProvider{
    "ambientBackdropControllerProvider"};

void publishBackdropSource(ProviderContainer& container, QObject* publisher, BackdropSource source) {
    auto controller = container.notifier(ambientBackdropControllerProvider);
    if (controller->defaultSource() == source) return;
    // The publisher lives inside the container's scope, so while it exists
    // the container does; a call queued on it is dropped with it.
    ProviderContainer* scope = &container;
    QMetaObject::invokeMethod(
        publisher,
        [scope, source = std::move(source)] { scope->notifier(ambientBackdropControllerProvider)->setDefault(source); },
        Qt::QueuedConnection);
}

void publishBackdropHover(ProviderContainer& container, BackdropSource source) {
    container.notifier(ambientBackdropControllerProvider)->setHover(std::move(source));
}

void clearBackdropHover(ProviderContainer& container) {
    container.notifier(ambientBackdropControllerProvider)->clearHover();
}

std::optional<AmbientTintColors> AmbientTintController::build() {
    // The disposer captures the timer's shared pointer and not this. Resetting it cancels a
    // pending callback, which holds the controller alive.
    auto timer = timer_;
    ref().onDispose([timer] { timer->reset(); });
    // Listening fires at once and so calls schedule() inside build(). With built_ still false
    // schedule() leaves the state alone, and the returned none stands as the first value.
    built_ = false;
    ref().listen(
        ambientBackdropControllerProvider,
        [this](const std::optional<BackdropSource>&, const BackdropSource& next) { schedule(next); },
        {.fireImmediately = true});
    built_ = true;
    return std::nullopt;
}

void AmbientTintController::schedule(const BackdropSource& source) {
    timer_->reset();
    // Resetting the timer stops a wait, raising the generation outdates an extraction already
    // running; both are needed, since an extraction can outlast the 150 ms.
    const int generation = ++generation_;
    if (source.hasArtwork()) {
        TimerFactory* timers = ref().read(timerFactoryProvider);
        auto self = shared<AmbientTintController>();
        *timer_ = timers->singleShot(150ms, [self, source, generation] { self->resolve(source, generation); });
    } else if (built_) {
        setState(std::nullopt);
    }
}

void AmbientTintController::resolve(BackdropSource source, int generation) {
    auto self = shared<AmbientTintController>();
    spawnGuarded(QStringLiteral("ambient tint"), [self, source, generation]() -> QCoro::Task<void> {
        if (!self->mounted()) co_return;
        ProviderContainer& container = self->ref().container();
        const auto colours = co_await container.future(tintForSourceProvider(source));
        // While this waited the controller may have been disposed or a newer source scheduled;
        // either way the colours no longer belong on screen.
        if (!self->mounted() || generation != self->generation_) co_return;
        self->setState(colours);
    });
}

const NotifierProvider<AmbientTintController> ambientTintControllerProvider{"ambientTintControllerProvider"};

}  // namespace tavro
