/*
 * Lends a poster's artwork to the ambient backdrop while the poster is hovered. Hover changes
 * reach the controller at once, while artwork changes and destruction go through
 * runAfterFrameOf(). Those callbacks may outlive the item or the controller, so they hold weak
 * references and check them when they run.
 */
#include "player/presentation/widgets/browse/poster_backdrop_hover.h"

#include "player/core/navigation/route_stack_observer.h"
#include "player/foundation/state/observed_value.h"

#include <QPointer>

namespace tavro {

PosterBackdropHover::PosterBackdropHover(QQuickItem* parent) : QQuickItem(parent) {}

PosterBackdropHover::~PosterBackdropHover() {
    if (!hovered_) return;
    const auto lent = lendable(artwork_);
    // Takes the stored pointer instead of calling controller(), so no scope lookup starts from an
    // item being destroyed.
    std::weak_ptr<AmbientBackdropController> weak = controller_;
    if (!lent || weak.expired()) return;
    const BackdropSource mine = *lent;
    runAfterFrameOf(window(), [weak, mine] {
        // Names this item's own source, as another poster may have lent its artwork by the time
        // this runs.
        if (auto c = weak.lock()) c->clearHoverIf(mine);
    });
}

std::optional<BackdropSource> PosterBackdropHover::lendable(const ArtworkSource& artwork) {
    const ImageFetch* fetch = artwork.fetch();
    // Only the URL and cache key are passed on, so an image that needs request headers can't be
    // lent.
    if (!fetch || fetch->url.isEmpty() || !fetch->headers.isEmpty()) return std::nullopt;
    BackdropSource source;
    source.url = fetch->url.toString();
    source.cacheKey = fetch->cacheKey;
    return source;
}

std::shared_ptr<AmbientBackdropController> PosterBackdropHover::controller() {
    if (!looked_) {
        // Set even when no scope is found, so the lookup is never repeated. The first call has to
        // come once the item is inside its scope.
        looked_ = true;
        if (ProviderContainer* container = ProviderScope::of(this))
            controller_ = container->notifier(ambientBackdropControllerProvider);
    }
    return controller_.lock();
}

void PosterBackdropHover::setHovered(bool hovered) {
    if (hovered == hovered_) return;
    hovered_ = hovered;
    Q_EMIT hoveredChanged();
    auto c = controller();
    if (!c) return;
    if (!hovered) {
        c->clearHover();
        return;
    }
    if (const auto lent = lendable(artwork_)) c->setHover(*lent);
}

void PosterBackdropHover::setArtworkValue(const QVariant& artwork) {
    setArtwork(artwork.canConvert<ArtworkSource>() ? artwork.value<ArtworkSource>() : ArtworkSource());
}

void PosterBackdropHover::setArtwork(const ArtworkSource& artwork) {
    if (artwork == artwork_) return;
    // The old artwork is kept because the callback may have to withdraw it when the new one can't
    // be lent.
    const ArtworkSource old = std::exchange(artwork_, artwork);
    Q_EMIT artworkChanged();
    // Without hover, storing is enough: setHovered() reads artwork_ when the pointer arrives.
    if (!hovered_) return;
    QPointer<PosterBackdropHover> self(this);
    const auto before = lendable(old);
    runAfterFrameOf(window(), [self, before] {
        // Hover may have ended in the meantime, and lending now would bring the backdrop back.
        // artwork_ is read here too, so after several quick changes the latest one is lent.
        if (!self || !self->hovered_) return;
        auto c = self->controller();
        if (!c) return;
        if (const auto lent = lendable(self->artwork_)) c->setHover(*lent);
        else if (before) c->clearHoverIf(*before);
    });
}

}  // namespace tavro
