#pragma once

// A poster lends its artwork to the ambient backdrop while the pointer is
// over it. Artwork that needs request headers is never lent (its address
// alone cannot be fetched, and its headers must not travel further). Leaving
// clears whatever hover backdrop is shown; a change of artwork while hovered,
// and the poster's end while hovered, are handled after the frame and clear
// only this poster's own artwork, so a poster that takes its place under the
// pointer keeps its backdrop.
//
//   PosterBackdropHover { artwork: frame.artwork; hovered: hover.hovered }
#include "player/core/theme/ambient_tint/ambient_tint.h"
#include "player/foundation/image_cache/artwork_image.h"

#include <QQuickItem>

#include <memory>
#include <optional>

namespace tavro {

class PosterBackdropHover : public QQuickItem {
    Q_OBJECT
    // An ArtworkSource, or nothing (no artwork).
    Q_PROPERTY(QVariant artwork READ artworkValue WRITE setArtworkValue NOTIFY artworkChanged)
    Q_PROPERTY(bool hovered READ hovered WRITE setHovered NOTIFY hoveredChanged)

public:
    explicit PosterBackdropHover(QQuickItem* parent = nullptr);
    ~PosterBackdropHover() override;

    ArtworkSource artwork() const { return artwork_; }
    void setArtwork(const ArtworkSource& artwork);
    QVariant artworkValue() const { return QVariant::fromValue(artwork_); }
    void setArtworkValue(const QVariant& artwork);
    bool hovered() const { return hovered_; }
    void setHovered(bool hovered);

    // The backdrop an artwork may lend: none without an address, or when
    // fetching it needs request headers.
    static std::optional<BackdropSource> lendable(const ArtworkSource& artwork);

Q_SIGNALS:
    void artworkChanged();
    void hoveredChanged();

private:
    // The controller, read once.
    std::shared_ptr<AmbientBackdropController> controller();

    std::weak_ptr<AmbientBackdropController> controller_;
    bool looked_ = false;
    ArtworkSource artwork_;
    bool hovered_ = false;
};

}  // namespace tavro
