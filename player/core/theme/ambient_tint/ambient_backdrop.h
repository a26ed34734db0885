#pragma once

// The window-wide ambient backdrop behind every page: which artwork it shows
// (`AmbientBackdropModel`, following the controller), the blurred artwork
// layer itself (`AmbientArtworkLayer`) and the element screens use to name
// their backdrop (`BackdropPublisher`). AmbientBackdrop.qml puts them
// together with the scrim, the fallback gradient and the cross-fade.
#include "player/core/theme/ambient_tint/ambient_tint.h"
#include "player/foundation/image_cache/artwork_image.h"
#include "player/foundation/state/observed_value.h"

#include <QQmlParserStatus>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace tavro {

BackdropSource backdropSourceOf(const ArtworkSource& artwork);
ArtworkSource artworkOf(const BackdropSource& source);
// "ambient-" and the source's key (its url when it has none), or
// "ambient-fallback" without artwork: two sources with one key never
// cross-fade.
QString ambientLayerKey(const BackdropSource& source);

class AmbientBackdropModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString layerKey READ layerKey NOTIFY changed)
    Q_PROPERTY(bool hasArtwork READ hasArtwork NOTIFY changed)
    Q_PROPERTY(tavro::ArtworkSource source READ source NOTIFY changed)

public:
    using QObject::QObject;
    QString layerKey() const { return ambientLayerKey(source_.valueOr(BackdropSource())); }
    bool hasArtwork() const { return source_.valueOr(BackdropSource()).hasArtwork(); }
    ArtworkSource source() const { return artworkOf(source_.valueOr(BackdropSource())); }

    void classBegin() override;
    void componentComplete() override {}

Q_SIGNALS:
    void changed();

private:
    ObservedValue<BackdropSource> source_;
};

// Artwork blurred by `blurSigma` logical pixels, covering the item. The
// image is decoded at the viewport's width and blurred off the UI thread,
// once per artwork. While it loads or when it fails nothing is drawn.
class AmbientArtworkLayer : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tavro::ArtworkSource source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(double blurSigma READ blurSigma WRITE setBlurSigma NOTIFY blurSigmaChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

public:
    explicit AmbientArtworkLayer(QQuickItem* parent = nullptr);
    ~AmbientArtworkLayer() override;

    ArtworkSource source() const { return source_; }
    void setSource(const ArtworkSource& source);
    double blurSigma() const { return blurSigma_; }
    void setBlurSigma(double sigma);
    bool ready() const { return !image_.isNull(); }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void sourceChanged();
    void blurSigmaChanged();
    void readyChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void reload();

    ArtworkSource source_;
    double blurSigma_ = 40;
    QImage image_;
    QString loadedKey_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A screen's backdrop: `source` (an ArtworkSource; anything else counts as
// no artwork) is published as the default after the current event; `hover()` and `unhover()` put it over the default and take
// it away again (only if it is still the one shown).
class BackdropPublisher : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QVariant source READ sourceValue WRITE setSourceValue NOTIFY sourceChanged)
    Q_PROPERTY(bool publishes READ publishes WRITE setPublishes NOTIFY publishesChanged)

public:
    using QObject::QObject;
    ArtworkSource source() const { return source_; }
    void setSource(const ArtworkSource& source);
    QVariant sourceValue() const { return QVariant::fromValue(source_); }
    void setSourceValue(const QVariant& value) {
        setSource(value.canConvert<ArtworkSource>() ? value.value<ArtworkSource>() : ArtworkSource());
    }
    bool publishes() const { return publishes_; }
    void setPublishes(bool publishes);

    Q_INVOKABLE void hover();
    Q_INVOKABLE void unhover();

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void sourceChanged();
    void publishesChanged();

private:
    void publish();

    ProviderContainer* container_ = nullptr;
    ArtworkSource source_;
    bool publishes_ = true;
    bool complete_ = false;
};

}  // namespace tavro
