#pragma once

// The background tint drawn from the artwork behind the current screen: a
// seed colour quantized out of the artwork (decoded 64 pixels wide), turned
// into a dark ground/surface pair, cached per image, following the artwork
// the screens publish with a short debounce.
#include "player/core/theme/color/quantizer.h"
#include "player/foundation/async/clock.h"
#include "player/core/theme/tavro_palette.h"
#include "player/foundation/state/notifier.h"
#include "player/foundation/state/provider.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>

#include <list>
#include <optional>
#include <unordered_map>

namespace tavro {

// The artwork a screen shows behind itself.
struct BackdropSource {
    std::optional<QString> url;
    std::optional<QString> layerKey;
    QMap<QString, QString> headers;
    std::optional<QString> cacheKey;

    bool hasArtwork() const { return url && !url->isEmpty(); }
    friend bool operator==(const BackdropSource&, const BackdropSource&) = default;
};
size_t qHash(const BackdropSource& source, size_t seed = 0);

struct AmbientTintColors {
    Argb ground;
    Argb surface;

    // The seed's hue at tone 14..20 and chroma at most 24, as both colours.
    static AmbientTintColors fromSeed(Argb seed);
    static AmbientTintColors neutralFor(const TavroPalette& palette);
    static AmbientTintColors lerp(const AmbientTintColors& a, const AmbientTintColors& b, double t);
    friend bool operator==(const AmbientTintColors&, const AmbientTintColors&) = default;
};

// The tint when present and the palette lets artwork tint, else the
// palette's neutral pair.
AmbientTintColors resolveAmbientTint(const std::optional<AmbientTintColors>& tint, const TavroPalette& palette);

// Least-recently-used map of key to tint (none records an artwork without a
// usable colour), at most 200 entries.
class TintCache {
public:
    static constexpr int capacity = 200;
    std::optional<std::optional<AmbientTintColors>> get(const QString& key);
    void put(const QString& key, std::optional<AmbientTintColors> value);
    bool contains(const QString& key) const { return index_.contains(key); }
    int size() const { return int(order_.size()); }

private:
    using Entry = std::pair<QString, std::optional<AmbientTintColors>>;
    std::list<Entry> order_;  // oldest first
    QHash<QString, std::list<Entry>::iterator> index_;
};

// The seed colour of a set of opaque ARGB pixels: quantized to 16 colours,
// scored, the winner kept when its chroma reaches 8.
std::optional<Argb> tintFromPixelsNow(const std::vector<Argb>& pixels,
                                      const color::RandomSource& random = color::seededRandom(42));
// The same on a worker thread.
QCoro::Task<std::optional<Argb>> tintFromPixels(std::vector<Argb> pixels);

// The opaque pixels (alpha 128 and above) of encoded image bytes decoded 64
// pixels wide under an allocation limit; none for bytes that do not decode
// (truncated, hostile, empty or fully transparent images).
std::optional<std::vector<Argb>> decodeArtworkPixels(const QByteArray& bytes);

// Decode and quantize off the UI thread; none on any failure (logged as
// "[AmbientTint] extraction failed: ..."), never longer than 10 s.
QCoro::Task<std::optional<Argb>> extractTint(QByteArray bytes);

using TintExtractor = std::function<QCoro::Task<std::optional<Argb>>(BackdropSource)>;

// The extraction function: the artwork's bytes from the backdrop image cache,
// then extractTint. Replaceable (tests).
extern const Provider<TintExtractor> tintExtractorProvider;
extern const Provider<std::shared_ptr<TintCache>> tintCacheProvider;
extern const ProviderFamily<FutureProvider<std::optional<AmbientTintColors>>, BackdropSource> tintForSourceProvider;

// The artwork behind the current screen: the hovered source when one is set,
// else the screen's default. An equal source never republishes, so resting
// on the same poster again does not restart the fade.
class AmbientBackdropController : public Notifier<BackdropSource> {
public:
    BackdropSource build() override { return {}; }
    void setDefault(BackdropSource source);
    void setHover(BackdropSource source);
    void clearHover();
    // Clears the hover only when it is `source` (a poster going away never
    // clears a newer poster's hover).
    void clearHoverIf(const BackdropSource& source);
    const BackdropSource& defaultSource() const { return default_; }

private:
    void apply();
    BackdropSource default_;
    std::optional<BackdropSource> hover_;
};
extern const NotifierProvider<AmbientBackdropController> ambientBackdropControllerProvider;

// A screen's default backdrop. Safe while a view is being built: the change
// is made on the next turn of the event loop, and only while `publisher`
// still exists; a source equal to the current default does nothing.
void publishBackdropSource(ProviderContainer& container, QObject* publisher, BackdropSource source);
// The hover override, set or dropped at once.
void publishBackdropHover(ProviderContainer& container, BackdropSource source);
void clearBackdropHover(ProviderContainer& container);

// The tint of the artwork behind the screen: follows the backdrop source
// after 150 ms of rest; a result for an older source is dropped.
class AmbientTintController : public Notifier<std::optional<AmbientTintColors>> {
public:
    std::optional<AmbientTintColors> build() override;

private:
    void schedule(const BackdropSource& source);
    void resolve(BackdropSource source, int generation);
    std::shared_ptr<std::unique_ptr<Timer>> timer_ = std::make_shared<std::unique_ptr<Timer>>();
    int generation_ = 0;
    bool built_ = false;
};
extern const NotifierProvider<AmbientTintController> ambientTintControllerProvider;

}  // namespace tavro
